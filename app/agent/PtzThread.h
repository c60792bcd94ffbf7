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
class PtzThread : public QThread {
  Q_OBJECT
public:
  PtzThread();

  // Replaces the pending record. A press: stop clear and one duration set;
  // a release: stop set and every value 0. zoomValue >= 1 asks for an
  // absolute zoom position. A release that the loop has not read yet still
  // sends its stop when the next record replaces it.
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

  // A motion under way on one camera: the kind last started in it.
  struct Running {
    Kind kind;
    QString cameraId;
    int remainingMs;
  };

  static bool sameMotion(Kind a, Kind b);
  void emitStart(Kind kind, const QString &cameraId);
  void emitStop(Kind lastStarted, const QString &cameraId);
  // Stops every motion under way; with none, the stop of the kind last
  // started goes to `cameraId`.
  void stopAll(std::vector<Running> &running, Kind lastStarted, const QString &cameraId);

  QMutex recordLock;
  bool pending = false;
  bool stopRequested = false;
  int durations[KindCount] = {};
  int zoomValue = 0;
  QString cameraId;
  bool stopOwed = false; // a release was replaced before the loop read it
  QString owedCameraId;
  bool quit = false;
};
