#include "GLWidget.h"

#include <QDebug>
#include <QtEndian>
#include <QPainter>

GLWidget::GLWidget(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  zezTimer.setInterval(66);
  galleryTimer.setInterval(33);
  zav2Timer.setInterval(33);
  connect(&zezTimer, &QTimer::timeout, this, &GLWidget::zezTick);
  connect(&galleryTimer, &QTimer::timeout, this, &GLWidget::galleryTick);
  connect(&zav2Timer, &QTimer::timeout, this, &GLWidget::zav2Tick);
}

void GLWidget::setZezTimerRunning(bool on) { on ? zezTimer.start() : zezTimer.stop(); }
void GLWidget::setGalleryTimerRunning(bool on) { on ? galleryTimer.start() : galleryTimer.stop(); }
void GLWidget::setZav2TimerRunning(bool on) { on ? zav2Timer.start() : zav2Timer.stop(); }

void GLWidget::setZav2Mode(int mode) {
  if (zav2LayoutMode != 0 && zav2LayoutMode != mode)
    startTransition(true);
  zav2LayoutMode = mode;
}

void GLWidget::startTransition(bool) {
  // Only the first transition of the widget's life is noted.
  if (transitionStarted)
    return;
  qDebug() << "Start transition...";
  transitionStarted = true;
}

void GLWidget::setFrame(int width, int height, int newFormat, int size, const uchar *data) {
  // A second placeholder in a row has nothing new to show.
  if (format == NoVideo && newFormat == NoVideo)
    return;
  format = newFormat == Frame ? Frame : NoVideo;
  QImage next;
  if (newFormat == Frame && data && size > 0) {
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
  if (next.isNull() && width > 0 && height > 0) {
    next = QImage(width, height, QImage::Format_ARGB32);
    next.fill(Qt::black);
  }
  image = next;
  update();
}

void GLWidget::paintEvent(QPaintEvent *event) {
  QWidget::paintEvent(event);
  if (image.isNull())
    return;
  QPainter painter(this);
  painter.drawImage(rect(), image);
}

void GLWidget::setZezVertices(const QList<QPoint> &vertices, bool autoMode) {
  vzudProcess.setVertices(vertices, autoMode ? 1 : 0);
}

int GLWidget::setDetectorRunning(bool on) {
  if (on) {
    qDebug() << "*************************** start run detector!";
    return vzudProcess.startDetector();
  }
  qDebug() << "*************************** stop run detector!";
  vzudProcess.stopDetector();
  return 0;
}

int GLWidget::checkAutoscanVertices(const QString &stage) { return vzudProcess.checkAutoscanVertices(stage); }
