#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <mutex>
#include <opencv2/core/mat.hpp>

// The keystone perspective warp: turns the quadrilateral of a whiteboard or
// screen in a camera frame into an upright rectangle, centred in the same
// frame with black bands. One shared instance keeps the last warped picture
// so the next warp of the same size needs no allocation.
class MacOpenCVWrapper {
public:
  static MacOpenCVWrapper *sharedInstance();

  // Corrects the width x height frame of 4-byte pixels (rows of width x 4
  // bytes) in place and returns the same pointer. Vertices are P0..P3 =
  // top-left, top-right, bottom-right, bottom-left; anything but four, or a
  // P0-P2 extent outside 1..1920 x 1..1080, leaves the frame unchanged.
  uchar *doCorrectionWithFrameBuffer(uchar *frame, int width, int height, QList<QPoint> vertices);
  void doSomething() {}
  void closeSomething() {}

  // The last call left the frame unchanged because its quadrilateral was out
  // of range.
  bool isSkipbuffer() const { return skipBuffer; }
  // A correction was asked for at least once.
  bool isOpened() const { return opened; }

  // Where the corrected picture lands in a width x height frame for the
  // P0-P2 extent qw x qh (the extent's aspect is kept).
  static QRect placement(int width, int height, int qw, int qh);

private:
  MacOpenCVWrapper() = default;
  std::mutex lock;
  cv::Mat rub_img;
  bool skipBuffer = false;
  bool opened = false;
};

// The bridge the whiteboard-detection client corrects its frames through.
uchar *macOpenCVCorrect(uchar *frame, int width, int height, QList<QPoint> vertices);
