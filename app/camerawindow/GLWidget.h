#pragma once

#include <QByteArray>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "IfVZudProcess.h"

// The live preview of the camera window: shows the last frame handed to it,
// stretched over the whole widget. The keystone, gallery and dual-camera
// drawing and the virtual-camera output it feeds are not built yet.
class GLWidget : public QWidget {
  Q_OBJECT
public:
  explicit GLWidget(QWidget *parent = nullptr);

  // The frame formats the camera window hands in.
  enum Format { NoVideo = 0, Frame = 5 };
  // A Frame is a JPEG, or width x height 32-bit pixels of the bytes A, R, G,
  // B as the cameras deliver them; anything else (and a
  // frame without data) shows the black "no video" picture. The bytes are
  // copied before the call returns.
  void setFrame(int width, int height, int format, int size, const uchar *data);
  // The picture shown now; null before the first frame.
  QImage currentImage() const { return image; }
  Format currentFormat() const { return format; }

  // The producers of the virtual camera's frames; each runs only while its
  // mode does.
  void setZezTimerRunning(bool on);
  void setGalleryTimerRunning(bool on);
  void setZav2TimerRunning(bool on);
  bool zezTimerRunning() const { return zezTimer.isActive(); }
  bool galleryTimerRunning() const { return galleryTimer.isActive(); }
  bool zav2TimerRunning() const { return zav2Timer.isActive(); }
  // The dual-camera layout; the first change of layout starts the transition.
  void setZav2Mode(int mode);
  void startTransition(bool start);
  int zav2Mode() const { return zav2LayoutMode; }

  // The keystone vertices and the auto-scan, kept by the detection client.
  void setZezVertices(const QList<QPoint> &vertices, bool autoMode);
  // 3072 when started, 0 when stopped.
  int setDetectorRunning(bool on);
  int checkAutoscanVertices(const QString &stage);
  IfVZudProcess &detector() { return vzudProcess; }

signals:
  // One tick of a producer (keystone, gallery, dual-camera).
  void zezTick();
  void galleryTick();
  void zav2Tick();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage image;
  Format format = Frame;
  QTimer zezTimer;
  QTimer galleryTimer;
  QTimer zav2Timer;
  int zav2LayoutMode = 0;
  bool transitionStarted = false;
  IfVZudProcess vzudProcess;
};
