#include "PtzThread.h"

#include "ZudAgent.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

PtzThread::PtzThread() : QThread(nullptr) {}

void PtzThread::setAction(const QString &camera, bool stop, int panLeftMs, int panRightMs, int tiltUpMs,
                          int tiltDownMs, int zoomInMs, int zoomOutMs, int zoom, int upLeftMs,
                          int downRightMs, int upRightMs, int downLeftMs) {
  const int values[KindCount] = {panLeftMs, panRightMs, tiltUpMs,  tiltDownMs, zoomInMs,
                                 zoomOutMs, upLeftMs,   downRightMs, upRightMs, downLeftMs};
  QMutexLocker lock(&recordLock);
  if (zoom >= 1) {
    zoomTo = {++askedCount, camera, None, zoom};
  } else if (stop) {
    // A press the loop has not read yet ends here: it starts nothing, and
    // the release's stop goes out.
    release = {++askedCount, camera, None, 0};
    for (Asked &press : presses)
      press = Asked();
  } else {
    const int *first = std::find_if(std::begin(values), std::end(values), [](int ms) { return ms > 0; });
    if (first == std::end(values))
      return;
    const Kind kind = static_cast<Kind>(first - std::begin(values));
    // Only a press of the same motion takes this one's place: a pan and a
    // zoom asked together both start.
    presses[motionOf(kind)] = {++askedCount, camera, kind, *first};
  }
  pending = true;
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

PtzThread::Motion PtzThread::motionOf(Kind kind) { return kind == ZoomIn || kind == ZoomOut ? Zoom : PanTilt; }

bool PtzThread::sameMotion(Kind a, Kind b) { return motionOf(a) == motionOf(b); }

void PtzThread::stopAll(std::vector<Running> &running, Kind lastStarted, const QString &camera) {
  if (running.empty())
    emitStop(lastStarted, camera);
  for (const Running &r : running)
    emitStop(r.kind, r.cameraId);
  running.clear();
}

void PtzThread::startPress(std::vector<Running> &running, const Asked &asked) {
  auto it = std::find_if(running.begin(), running.end(), [&](const Running &r) {
    return r.cameraId == asked.cameraId && sameMotion(r.kind, asked.kind);
  });
  if (it == running.end()) {
    running.push_back({asked.kind, asked.cameraId, asked.value});
    emitStart(asked.kind, asked.cameraId);
  } else if (it->kind != asked.kind) {
    // The camera's motion changes direction: the new start replaces the old.
    *it = {asked.kind, asked.cameraId, asked.value};
    emitStart(asked.kind, asked.cameraId);
  } else {
    it->remainingMs = asked.value; // the same move sends nothing again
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
      std::vector<Asked> asked;
      {
        QMutexLocker lock(&recordLock);
        pending = false;
        for (Asked *one : {&release, &zoomTo, &presses[PanTilt], &presses[Zoom]}) {
          if (one->order != 0)
            asked.push_back(std::exchange(*one, Asked()));
        }
      }
      std::sort(asked.begin(), asked.end(), [](const Asked &a, const Asked &b) { return a.order < b.order; });
      for (const Asked &one : asked) {
        if (one.kind != None) {
          startPress(running, one);
          lastStarted = one.kind;
        } else if (one.value >= 1) {
          emit doZoomValue(one.cameraId, one.value);
        } else {
          stopAll(running, lastStarted, one.cameraId);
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
