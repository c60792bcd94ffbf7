#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

// The live preview of the camera window: shows the last frame handed to it,
// stretched over the whole widget. The keystone, gallery and dual-camera
// drawing and the virtual-camera output it feeds are not built yet.
class GLWidget : public QWidget {
  Q_OBJECT
public:
  explicit GLWidget(QWidget *parent = nullptr);

  // The frame formats the camera window hands in.
  enum Format { NoVideo = 0, Frame = 5 };
  // A Frame is a JPEG, or width x height 32-bit pixels; anything else (and a
  // frame without data) shows the black "no video" picture. The bytes are
  // copied before the call returns.
  void setFrame(int width, int height, int format, int size, const uchar *data);
  // The picture shown now; null before the first frame.
  QImage currentImage() const { return image; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage image;
};
