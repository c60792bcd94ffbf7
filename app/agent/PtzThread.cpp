#include "PtzThread.h"

#include "ZudAgent.h"

PtzThread::PtzThread() : QThread(nullptr) {}

void PtzThread::setAction(const QString &camera, bool stop, int panLeftMs, int panRightMs, int tiltUpMs,
                          int tiltDownMs, int zoomInMs, int zoomOutMs, int zoom, int upLeftMs,
                          int downRightMs, int upRightMs, int downLeftMs) {
  QMutexLocker lock(&recordLock);
  // A release the loop has not read yet would be lost with the record it is
  // in, and the move it ends would run on to its limit.
  if (pending && stopRequested && !stop) {
    stopOwed = true;
    owedCameraId = cameraId;
  }
  pending = true;
  cameraId = camera;
  stopRequested = stop;
  const int values[KindCount] = {panLeftMs, panRightMs, tiltUpMs,  tiltDownMs, zoomInMs,
                                 zoomOutMs, upLeftMs,   downRightMs, upRightMs, downLeftMs};
  std::copy(std::begin(values), std::end(values), durations);
  zoomValue = zoom;
}

void PtzThread::requestStop() {
  QMutexLocker lock(&recordLock);
  quit = true;
}

void PtzThread::emitStart(Kind kind, const QString &camera) {
  switch (kind) {
  case PanLeft: emit doPanAction(camera, -1); break;
  case PanRight: emit doPanAction(camera, 1); break;
  case TiltUp: emit doTiltAction(camera, 1); break;
  case TiltDown: emit doTiltAction(camera, -1); break;
  case ZoomIn: emit doZoomAction(camera, 1); break;
  case ZoomOut: emit doZoomAction(camera, -1); break;
  case UpLeft: emit doLeftDiagonalAction(camera, 1); break;
  case DownRight: emit doLeftDiagonalAction(camera, -1); break;
  case UpRight: emit doRightDiagonalAction(camera, 1); break;
  case DownLeft: emit doRightDiagonalAction(camera, -1); break;
  default: break;
  }
}

void PtzThread::emitStop(Kind lastStarted, const QString &camera) {
  switch (lastStarted) {
  case PanLeft:
  case PanRight: emit doPanAction(camera, 0); break;
  case TiltUp:
  case TiltDown:
  case UpLeft:
  case DownRight:
  case UpRight:
  case DownLeft: emit doTiltAction(camera, 0); break;
  default: emit doZoomAction(camera, 0); break;
  }
}

void PtzThread::run() {
  if (ZudAgent *agent = ZudAgent::getInstance()) {
    connect(this, &PtzThread::doPanAction, agent, &ZudAgent::RunPanAction);
    connect(this, &PtzThread::doTiltAction, agent, &ZudAgent::RunTiltAction);
    connect(this, &PtzThread::doLeftDiagonalAction, agent, &ZudAgent::RunLeftDiagonalAction);
    connect(this, &PtzThread::doRightDiagonalAction, agent, &ZudAgent::RunRightDiagonalAction);
    connect(this, &PtzThread::doZoomAction, agent, &ZudAgent::RunZoomAction);
    connect(this, &PtzThread::doZoomValue, agent, &ZudAgent::RunZoomValue);
  }
  Kind current = None;
  Kind lastStarted = None;
  int remaining = 0;
  bool fresh = false;
  bool work = false; // the pending flag as read at the end of the previous pass

  for (;;) {
    if (work) {
      recordLock.lock();
      if (stopOwed) {
        // The replaced release, as if it had been read on its own pass.
        stopOwed = false;
        const QString owedCamera = owedCameraId;
        recordLock.unlock();
        emitStop(lastStarted, owedCamera);
        current = None;
        remaining = 0;
        fresh = false;
        recordLock.lock();
      }
      const QString camera = cameraId;
      bool stopNow = false;
      if (zoomValue >= 1) {
        const int zoom = zoomValue;
        zoomValue = 0;
        // A running move keeps counting down, so it still stops in time.
        pending = current != None;
        recordLock.unlock();
        emit doZoomValue(camera, zoom);
      } else {
        if (stopRequested) {
          remaining = 0;
          stopNow = true;
        } else {
          for (int k = 0; k < KindCount; ++k) {
            if (durations[k] > 0) {
              const Kind kind = static_cast<Kind>(k);
              if (kind != current) {
                fresh = true;
                lastStarted = kind;
              }
              current = kind;
              remaining = durations[k];
              durations[k] = 0;
              break;
            }
          }
        }
        if (stopNow)
          pending = false;
        recordLock.unlock();
        if (stopNow) {
          emitStop(lastStarted, camera);
          current = None;
        } else if (fresh) {
          if (current == None) {
            {
              QMutexLocker lock(&recordLock);
              pending = false;
            }
            emitStop(lastStarted, camera);
          } else {
            emitStart(current, camera);
          }
        }
      }
      fresh = false;
      if (remaining <= kPassMs) {
        remaining = 0;
        current = None;
        fresh = true;
      } else {
        remaining -= kPassMs;
      }
    }
    msleep(kPassMs);
    QMutexLocker lock(&recordLock);
    if (quit)
      return;
    work = pending;
  }
}
