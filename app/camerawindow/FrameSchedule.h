#pragma once

#include <QtGlobal>

// Which camera frames are passed on at a given rate. A steady schedule of one
// frame per period, where a frame up to a quarter period early still counts:
// a camera running at exactly the rate keeps every frame despite the jitter of
// its callbacks, and a faster one is thinned to the rate. A frame more than a
// period late starts the schedule afresh from itself.
class FrameSchedule {
public:
  // nowUs: a monotonic clock in microseconds; rate: frames per second (> 0).
  bool take(qint64 nowUs, int rate) {
    const qint64 period = 1000000 / qMax(rate, 1);
    if (started && nowUs < due - period / 4)
      return false;
    due = started && nowUs - due < period ? due + period : nowUs + period;
    started = true;
    return true;
  }

private:
  bool started = false;
  qint64 due = 0;
};
