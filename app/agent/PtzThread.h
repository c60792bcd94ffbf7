#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

// Turns press and release requests for camera moves into timed moves: the
// start of a move is sent once, and its stop on release or when the press
// duration has run out, so a move whose release is lost still stops.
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

  void emitStart(Kind kind, const QString &cameraId);
  void emitStop(Kind lastStarted, const QString &cameraId);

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
