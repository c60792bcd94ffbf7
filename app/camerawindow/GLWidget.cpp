#include "GLWidget.h"

#include <QPainter>

GLWidget::GLWidget(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
}

void GLWidget::setFrame(int width, int height, int format, int size, const uchar *data) {
  QImage next;
  if (format == Frame && data && size > 0) {
    // Pictures of the normal preview come as JPEG, those of the modes as pixels.
    next = QImage::fromData(data, size, "JPG");
    if (next.isNull() && width > 0 && height > 0 && static_cast<qint64>(width) * height * 4 <= size)
      next = QImage(data, width, height, width * 4, QImage::Format_ARGB32).copy();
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
