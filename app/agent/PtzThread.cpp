#include "PtzThread.h"

#include "ZudAgent.h"

#include <algorithm>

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

bool PtzThread::sameMotion(Kind a, Kind b) { return (a == ZoomIn || a == ZoomOut) == (b == ZoomIn || b == ZoomOut); }

void PtzThread::stopAll(std::vector<Running> &running, Kind lastStarted, const QString &camera) {
  if (running.empty())
    emitStop(lastStarted, camera);
  for (const Running &r : running)
    emitStop(r.kind, r.cameraId);
  running.clear();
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
  std::vector<Running> running; // in the order started, one per motion and camera
  Kind lastStarted = None;
  bool work = false; // the pending flag as read at the end of the previous pass

  for (;;) {
    // Each motion counts down its own time; one whose time has run out stops.
    for (auto it = running.begin(); it != running.end();) {
      it->remainingMs -= kPassMs;
      if (it->remainingMs <= 0) {
        emitStop(it->kind, it->cameraId);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    if (work) {
      recordLock.lock();
      if (stopOwed) {
        // The replaced release, as if it had been read on its own pass.
        stopOwed = false;
        const QString owedCamera = owedCameraId;
        recordLock.unlock();
        stopAll(running, lastStarted, owedCamera);
        recordLock.lock();
      }
      pending = false;
      const QString camera = cameraId;
      if (zoomValue >= 1) {
        const int zoom = zoomValue;
        zoomValue = 0;
        recordLock.unlock();
        emit doZoomValue(camera, zoom);
      } else if (stopRequested) {
        recordLock.unlock();
        stopAll(running, lastStarted, camera);
      } else {
        Kind kind = None;
        int duration = 0;
        for (int k = 0; k < KindCount && kind == None; ++k) {
          if (durations[k] > 0) {
            kind = static_cast<Kind>(k);
            duration = durations[k];
          }
        }
        std::fill(std::begin(durations), std::end(durations), 0);
        recordLock.unlock();
        if (kind != None) {
          auto it = std::find_if(running.begin(), running.end(), [&](const Running &r) {
            return r.cameraId == camera && sameMotion(r.kind, kind);
          });
          const int remaining = duration;
          if (it == running.end()) {
            running.push_back({kind, camera, remaining});
            emitStart(kind, camera);
          } else if (it->kind != kind) {
            // The camera's motion changes direction: the new start replaces the old.
            *it = {kind, camera, remaining};
            emitStart(kind, camera);
          } else {
            it->remainingMs = remaining; // the same move sends nothing again
          }
          lastStarted = kind;
        }
      }
    }
    msleep(kPassMs);
    QMutexLocker lock(&recordLock);
    if (quit)
      return;
    work = pending;
  }
}
