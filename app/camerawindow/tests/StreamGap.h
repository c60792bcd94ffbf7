// The largest pause between two pictures of a stream, for the tests that
// show a device wait on the GUI thread as a pause of seconds.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include "UiCamera.h"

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

// Counts the pictures of stream 0 of the camera with this serial into
// `frames` and `gap`, for as long as the window lives.
inline void watchStreamZero(UiCamera *window, const QString &serial, int &frames, Gap &gap) {
  QObject::connect(window, &UiCamera::sendVideoFrame,
                   [serial, &frames, &gap](unsigned char *, int, int, int, int stream, const QString &from) {
                     if (stream == 0 && from == serial) {
                       ++frames;
                       gap.picture();
                     }
                   });
}
