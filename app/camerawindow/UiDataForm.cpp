#include "UiDataForm.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "IfCamera.h"
#include "WindowHelpers.h"
#include "PageSupport.h"

namespace {

using pagesupport::place;

QLabel *label(QWidget *form, const char *name, int x, int y, int width, int height, int points, bool bold) {
  auto *text = place<QLabel>(form, name, x, y, width, height);
  QFont font(QStringLiteral("Arial"), points);
  if (bold)
    font.setWeight(75);
  text->setFont(font);
  return text;
}

} // namespace

UiDataForm::UiDataForm(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("UiDataForm"));
  resize(588, 86);
  setWindowTitle(tr("Form"));
  labelCount = label(this, "labelCount", 120, 8, 291, 31, 18, true);
  labelInterval = label(this, "labelInterval", 120, 45, 291, 31, 18, true);
  label(this, "label", 10, 8, 111, 31, 18, true)->setText(tr("Audio :"));
  label(this, "label_2", 10, 45, 121, 31, 18, true)->setText(tr("Go PTZ:"));
  labelMic = label(this, "labelMic", 410, 8, 171, 31, 14, false);
  QMetaObject::connectSlotsByName(this);

  setStyleSheet(QStringLiteral("background:transparent;"));
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::ToolTip);
  labelCount->setStyleSheet(QStringLiteral("QLabel#labelCount{color: rgb(0, 0, 255);}"));
  labelInterval->setStyleSheet(QStringLiteral("QLabel#labelInterval{color: rgb(0, 0, 255);}"));
  labelMic->setStyleSheet(QStringLiteral("QLabel#labelMic{color: rgb(0, 0, 255);}"));
  scaleToScreen();

  // A quiet talker's texts go after six seconds.
  clearTimer.setSingleShot(true);
  connect(&clearTimer, &QTimer::timeout, this, &UiDataForm::onClearTimerTick);
  keySource = new IfCamera(nullptr);
  connect(keySource, &IfCamera::keyPressed, this, &UiDataForm::keyPressed);
  hide();
}

void UiDataForm::scaleToScreen() {
  const float s = getDpiScale();
  const QList<QWidget *> widgets = findChildren<QWidget *>();
  const QScreen *screen = QGuiApplication::primaryScreen();
  const bool wide = screen && screen->geometry().width() > 1920;
  if (wide)
    resize(int(width() * 1.35), int(height() * 1.35));
  for (QWidget *widget : widgets) {
    if (s != 1.0f) {
      QFont font = widget->font();
      const int size = int(font.pointSize() * 0.9 * 1.45 / s);
      if (size < font.pointSize()) {
        font.setPointSize(size);
        widget->setFont(font);
      }
    }
    if (!wide)
      continue;
    const QRect g = widget->geometry();
    widget->setGeometry(int(g.x() * 1.35), int(g.y() * 1.35), int(g.width() * 1.35), int(g.height() * 1.35));
    widget->setMinimumSize(int(widget->minimumWidth() * 1.35), int(widget->minimumHeight() * 1.35));
    if (widget->maximumWidth() < QWIDGETSIZE_MAX)
      widget->setMaximumWidth(int(widget->maximumWidth() * 1.35));
    if (widget->maximumHeight() < QWIDGETSIZE_MAX)
      widget->setMaximumHeight(int(widget->maximumHeight() * 1.35));
  }
}

void UiDataForm::onChangePosition(int x, int y) { move(x + 100, y + 250); }

void UiDataForm::onSetCoordinate(int id, int x, int y, int z) {
  clearTimer.start(6000);
  coordinateText = QStringLiteral("Id: %1 X: %2 Y: %3 Z: %4").arg(id).arg(x).arg(y).arg(z);
  labelCount->setText(coordinateText);
  qDebug().noquote() << "[remote]" << coordinateText;
}

void UiDataForm::onSetPTZ(float pan, float tilt, float zoomRatio) {
  if (pan == 0 && tilt == 0 && zoomRatio == 0)
    ptzText = QStringLiteral("Framing now, don't PTZ !");
  else if (pan == -1 && tilt == -1 && zoomRatio == -1)
    ptzText = QStringLiteral("Go Preset 0 !");
  else
    ptzText = QStringLiteral("P: %1 T: %2 Zratio: %3")
                  .arg(double(pan), 0, 'g')
                  .arg(double(tilt), 0, 'g')
                  .arg(double(zoomRatio), 0, 'g');
  labelInterval->setText(ptzText);
  qDebug().noquote() << "[remote]" << ptzText;
}

void UiDataForm::onSetMicPos(int m, int x, int y, int z) {
  micText = QStringLiteral("M:%1 (%2,%3,%4)").arg(m).arg(x).arg(y).arg(z);
  labelMic->setText(micText);
}

void UiDataForm::onRefreshTimerTick() {
  if (!isVisible())
    return;
  labelCount->setText(coordinateText);
  labelInterval->setText(ptzText);
}

void UiDataForm::onClearTimerTick() {
  coordinateText.clear();
  ptzText.clear();
  if (isVisible()) {
    labelCount->setText(coordinateText);
    labelInterval->setText(ptzText);
  }
}

void UiDataForm::paintEvent(QPaintEvent *) {
  const QPixmap ground(QStringLiteral(":/images/bin/images/buttonWidth101.png"));
  setWindowOpacity(0.8);
  QPainter painter(this);
  painter.drawPixmap(rect(), ground);
}

void UiDataForm::mousePressEvent(QMouseEvent *event) { dragOffset = event->localPos().toPoint(); }

void UiDataForm::mouseMoveEvent(QMouseEvent *event) {
  if (event->buttons() == Qt::NoButton)
    return;
  move(pos() + event->pos() - dragOffset);
}
