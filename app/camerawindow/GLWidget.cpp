#include "GLWidget.h"

GLWidget::GLWidget(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
}
