#include "GLWidget.h"

#include "DevicePictures.h"

#include <QtEndian>

#include <QEvent>
#include <QMutexLocker>
#include <algorithm>
#include <QPainter>
#include <cstring>

GLWidget::GLWidget(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  // The store starts zero-filled, which the keystone sender takes as "no
  // frame yet".
  mTmpBuf = QByteArray(100, '\0');
  mZezTimer.setInterval(66);
  mGalleryTimer.setInterval(33);
  mZav2Timer.setInterval(33);
  connect(&mZezTimer, &QTimer::timeout, this, &GLWidget::onUpdateImage);
  connect(&mGalleryTimer, &QTimer::timeout, this, &GLWidget::handleSmartGalleryImage);
  connect(&mZav2Timer, &QTimer::timeout, this, &GLWidget::handleZAV2Image);
  installEventFilter(this);
}

const QImage &GLWidget::noVideoPixels() {
  // Rendered once for every preview: 32 bits a pixel, the first byte unused.
  static const QImage pixels = [] {
    return QImage(devicepictures::noVideoPicturePath()).convertToFormat(QImage::Format_RGB32);
  }();
  return pixels;
}

GLWidget::~GLWidget() {
  mZezTimer.stop();
  mGalleryTimer.stop();
  mZav2Timer.stop();
}

void GLWidget::setFrame(int width, int height, int format, int size, const uchar *data) {
  {
    QMutexLocker lock(&mFrameLock);
    if (mFrameFormat == NoVideo && format == NoVideo)
      return;
    mNewFrame = true;
    mVideoWidth = width;
    mVideoHeight = height;
    mFrameFormat = format;
    mFrameSize = size;
    if (format == Frame && data && size > 0) {
      mTmpBuf = QByteArray(reinterpret_cast<const char *>(data), size);
    } else {
      // The "no video" picture: the bytes of the rendered placeholder for the
      // size asked for, black past its end.
      const qint64 bytes = qMax<qint64>(0, static_cast<qint64>(width) * height * 4);
      mTmpBuf = QByteArray(static_cast<int>(qMin<qint64>(bytes, ModeFrameBytes)), '\0');
      const QImage &picture = noVideoPixels();
      memcpy(mTmpBuf.data(), picture.constBits(), size_t(qMin<qint64>(mTmpBuf.size(), picture.sizeInBytes())));
    }
  }
  displayCurrentImage();
}

void GLWidget::displayCurrentImage() {
  {
    QMutexLocker lock(&mFrameLock);
    if (!mNewFrame)
      return;
    mPaintBuf = mTmpBuf;
    mPaintWidth = mVideoWidth;
    mPaintHeight = mVideoHeight;
    mPaintFormat = mFrameFormat;
    mPaintSize = mFrameSize;
    mNewFrame = false;
  }
  mPaintDirty = true;
  update();
}

QImage GLWidget::currentImage() const {
  if (!mPaintDirty)
    return mPainted;
  mPaintDirty = false;
  const int width = mPaintWidth;
  const int height = mPaintHeight;
  const auto *data = reinterpret_cast<const uchar *>(mPaintBuf.constData());
  const int size = std::min(mPaintSize, static_cast<int>(mPaintBuf.size()));
  QImage next;
  if (mPaintFormat == Frame && size > 0) {
    // Pictures of the normal preview come as JPEG, those of the modes as pixels.
    next = QImage::fromData(data, size, "JPG");
    if (next.isNull() && width > 0 && height > 0 && static_cast<qint64>(width) * height * 4 <= size) {
      // The cameras deliver the bytes A, R, G, B of each pixel.
      next = QImage(width, height, QImage::Format_ARGB32);
      for (int y = 0; y < height; ++y) {
        const uchar *row = data + static_cast<qint64>(y) * width * 4;
        auto *out = reinterpret_cast<quint32 *>(next.scanLine(y));
        for (int x = 0; x < width; ++x)
          out[x] = qFromBigEndian<quint32>(row + 4 * x);
      }
    }
  }
  if (mPaintFormat == NoVideo && width > 0 && height > 0 && static_cast<qint64>(width) * height * 4 <= mPaintBuf.size())
    next = QImage(data, width, height, width * 4, QImage::Format_RGB32).copy();
  if (next.isNull() && width > 0 && height > 0) {
    next = QImage(width, height, QImage::Format_ARGB32);
    next.fill(Qt::black);
  }
  mPainted = next;
  return mPainted;
}

bool GLWidget::eventFilter(QObject *watched, QEvent *event) {
  if (watched == this && event->type() == QEvent::Paint) {
    const QImage picture = currentImage();
    if (!picture.isNull()) {
      QPainter painter(this);
      painter.drawImage(rect(), picture);
    }
  }
  return QWidget::eventFilter(watched, event);
}
