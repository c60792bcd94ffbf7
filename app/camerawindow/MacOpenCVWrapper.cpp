#include "MacOpenCVWrapper.h"

#include <QRect>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kMaxExtentWidth = 1920;
constexpr int kMaxExtentHeight = 1080;

} // namespace

MacOpenCVWrapper *MacOpenCVWrapper::sharedInstance() {
  static MacOpenCVWrapper instance;
  return &instance;
}

QRect MacOpenCVWrapper::placement(int width, int height, int qw, int qh) {
  const double W = width, H = height;
  double outW, outH, offX, offY;
  if (static_cast<double>(qw) / qh > W / H) {
    outW = W;
    outH = W / qw * qh;
    offX = 0;
    offY = (H - outH) / 2;
  } else {
    outH = H;
    outW = H / qh * qw;
    offX = (W - outW) / 2;
    offY = 0;
  }
  return QRect(static_cast<int>(offX), static_cast<int>(offY), static_cast<int>(outW),
               static_cast<int>(outH));
}

uchar *MacOpenCVWrapper::doCorrectionWithFrameBuffer(uchar *frame, int width, int height,
                                                     QList<QPoint> vertices) {
  std::lock_guard<std::mutex> guard(lock);
  opened = true;
  if (vertices.size() != 4)
    return frame;
  const int qw = vertices[2].x() - vertices[0].x();
  const int qh = vertices[2].y() - vertices[0].y();
  if (qw < 1 || qw > kMaxExtentWidth || qh < 1 || qh > kMaxExtentHeight) {
    skipBuffer = true;
    return frame;
  }
  skipBuffer = false;
  if (!frame || width <= 0 || height <= 0)
    return frame;
  const QRect target = placement(width, height, qw, qh);
  // A frame far smaller than the extent leaves no picture to place.
  if (target.width() < 1 || target.height() < 1)
    return frame;

  const cv::Point2f source[4] = {
      {float(vertices[0].x()), float(vertices[0].y())}, {float(vertices[1].x()), float(vertices[1].y())},
      {float(vertices[2].x()), float(vertices[2].y())}, {float(vertices[3].x()), float(vertices[3].y())}};
  const cv::Point2f corners[4] = {{0.f, 0.f},
                                  {float(target.width()), 0.f},
                                  {float(target.width()), float(target.height())},
                                  {0.f, float(target.height())}};
  cv::Mat picture(height, width, CV_8UC4, frame);
  const cv::Mat transform = cv::getPerspectiveTransform(source, corners, cv::DECOMP_LU);
  cv::warpPerspective(picture, rub_img, transform, cv::Size(target.width(), target.height()),
                      cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
  // Opaque black: the frames carry their alpha byte first.
  picture.setTo(cv::Scalar(255, 0, 0, 0));
  rub_img.copyTo(picture(cv::Rect(target.x(), target.y(), target.width(), target.height())));
  return frame;
}

uchar *macOpenCVCorrect(uchar *frame, int width, int height, QList<QPoint> vertices) {
  return MacOpenCVWrapper::sharedInstance()->doCorrectionWithFrameBuffer(frame, width, height, vertices);
}
