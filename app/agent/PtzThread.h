#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <vector>

// Turns press and release requests for camera moves into timed moves: the
// start of a move is sent once, and its stop on release or when the press
// duration has run out, so a move whose release is lost still stops.
// Pan and tilt (with the diagonals) share one motion of a camera, the zoom
// is another; a motion runs on each camera it was started on until its own
// time runs out or a release comes. A release stops every motion under way,
// each on the camera it was started on, whichever camera the release names:
// presses overlap on a touch screen or from a second client, and the
// current camera may change between a press and its release.
//
// What is asked between two passes of the loop is kept by sort: the newest
// press of each motion, the newest release and the newest zoom position,
// read on the next pass in the order they were asked. So a pan and a zoom
// pressed together both start; a press that a release follows before the
// pass starts nothing (the release's stop still goes out); a press that
// follows a release is started after that release's stop.
class PtzThread : public QThread {
  Q_OBJECT
public:
  PtzThread();

  // Records a press or a release for the next pass. A press: stop clear
  // and one duration set; it replaces a press of the same motion not read
  // yet. A release: stop set and every value 0; a press not read yet is
  // dropped by it. zoomValue >= 1 asks for an absolute zoom position (the
  // rest of the record is then ignored).
  void setAction(const QString &cameraId, bool stop, int panLeftMs, int panRightMs, int tiltUpMs,
                 int tiltDownMs, int zoomInMs, int zoomOutMs, int zoomValue, int upLeftMs,
                 int downRightMs, int upRightMs, int downLeftMs);

  // Ends run() after its current pass (the program's thread runs for ever).
  void requestStop();

  static constexpr int kPassMs = 100;

signals:
  void doPanAction(QString cameraId, int value);
  void doTiltAction(QString cameraId, int value);
  void doLeftDiagonalAction(QString cameraId, int value);
  void doRightDiagonalAction(QString cameraId, int value);
  void doZoomAction(QString cameraId, int value);
  void doZoomValue(QString cameraId, int value);

protected:
  void run() override;

private:
  enum Kind { None = -1, PanLeft, PanRight, TiltUp, TiltDown, ZoomIn, ZoomOut, UpLeft, DownRight,
              UpRight, DownLeft, KindCount };

  enum Motion { PanTilt, Zoom, MotionCount };

  // A motion under way on one camera: the kind last started in it.
  struct Running {
    Kind kind;
    QString cameraId;
    int remainingMs;
  };

  // One thing asked since the loop's last read; `order` counts from 1 in
  // the order asked, 0 when nothing of its sort was asked.
  struct Asked {
    quint64 order = 0;
    QString cameraId;
    Kind kind = None;
    int value = 0; // a press's duration, or the zoom position
  };

  static Motion motionOf(Kind kind);
  static bool sameMotion(Kind a, Kind b);
  void emitStart(Kind kind, const QString &cameraId);
  void emitStop(Kind lastStarted, const QString &cameraId);
  // Stops every motion under way; with none, the stop of the kind last
  // started goes to `cameraId`.
  void stopAll(std::vector<Running> &running, Kind lastStarted, const QString &cameraId);
  // Starts the press `asked` unless the same move runs on its camera.
  void startPress(std::vector<Running> &running, const Asked &asked);

  QMutex recordLock;
  bool pending = false; // something was asked since the loop's last read
  quint64 askedCount = 0;
  Asked presses[MotionCount];
  Asked release;
  Asked zoomTo;
  bool quit = false;
};
