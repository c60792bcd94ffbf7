// The largest pause between two pictures of a stream, for the tests that
// show a device wait on the GUI thread as a pause of seconds.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// The largest pause between two pictures since restart(), in ms.
class Gap {
public:
  Gap() { clock.start(); }
  void restart() {
    last = clock.elapsed();
    largest = 0;
  }
  void picture() {
    const qint64 now = clock.elapsed();
    largest = qMax(largest, now - last);
    last = now;
  }
  qint64 sinceRestart() const { return qMax(largest, clock.elapsed() - last); }

private:
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 largest = 0;
};
