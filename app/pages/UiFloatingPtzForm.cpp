#include "UiFloatingPtzForm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "PageSupport.h"

using ptzpad::Move;

namespace {

using pagesupport::place;

QPushButton *padButton(QWidget *parent, const char *name, int x, int y, int w, int h, const char *file) {
  auto *button = place<QPushButton>(parent, name, x, y, w, h);
  button->setFlat(true);
  const QString base = QLatin1String(file);
  button->setStyleSheet(pagesupport::pictureSheet("QPushButton", QLatin1String(name), base + QStringLiteral(".png"),
                                                  base + QStringLiteral("-dn.png")));
  return button;
}

} // namespace

UiFloatingPtzForm::UiFloatingPtzForm(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("UiFloatingPtzForm"));
  resize(311, 225);
  auto *background = place<QLabel>(this, "bgImgLabel", 0, 0, 311, 225);
  background->setStyleSheet(QStringLiteral("border-image:url(%1);")
                                .arg(pagesupport::picture(QStringLiteral("ptzBackground.png"))));
  auto *panel = place<QLabel>(this, "controlLabel", 25, 23, 177, 175);
  panel->setStyleSheet(pagesupport::pictureSheet("QLabel", QStringLiteral("controlLabel"),
                                                 QStringLiteral("floatingControlPanel.png")));
  QPushButton *buttons[] = {
      padButton(this, "controlUpButton", 89, 23, 50, 50, "floatingControlTop"),
      padButton(this, "controlDownButton", 89, 148, 50, 50, "floatingControlBottom"),
      padButton(this, "controlLeftButton", 25, 86, 50, 50, "floatingControlLeft"),
      padButton(this, "controlRightButton", 152, 86, 50, 50, "floatingControlRight"),
      padButton(this, "zoomInButton", 227, 26, 61, 85, "floatingZoomIn"),
      padButton(this, "zoomOutButton", 227, 110, 61, 84, "floatingZoomOut"),
  };
  setWindowTitle(QCoreApplication::translate("UiFloatingPtzForm", "Form"));
  QMetaObject::connectSlotsByName(this);

  // Shared with the moves on the camera's worker.
  camera = devicework::sharedWithWork(new IfCamera(nullptr));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  for (QPushButton *button : buttons)
    button->installEventFilter(this);
  for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    child->setMouseTracking(true);
  setMouseTracking(true);

  pad = std::make_unique<ptzpad::Pad>(
      camera, this, panel, buttons[4], buttons[5],
      ptzpad::Pictures{QStringLiteral("floatingControlPanel"), QStringLiteral("floatingZoomIn.png"),
                       QStringLiteral("floatingZoomIn-dn.png"), QStringLiteral("floatingZoomOut.png"),
                       QStringLiteral("floatingZoomOut-dn.png")});
}

UiFloatingPtzForm::~UiFloatingPtzForm() = default;

void UiFloatingPtzForm::on_controlUpButton_pressed() { pad->press(Move::Up); }
void UiFloatingPtzForm::on_controlRightButton_pressed() { pad->press(Move::Right); }
void UiFloatingPtzForm::on_controlDownButton_pressed() { pad->press(Move::Down); }
void UiFloatingPtzForm::on_controlLeftButton_pressed() { pad->press(Move::Left); }
void UiFloatingPtzForm::on_controlUpButton_released() { pad->release(Move::Up); }
void UiFloatingPtzForm::on_controlRightButton_released() { pad->release(Move::Right); }
void UiFloatingPtzForm::on_controlDownButton_released() { pad->release(Move::Down); }
void UiFloatingPtzForm::on_controlLeftButton_released() { pad->release(Move::Left); }
void UiFloatingPtzForm::on_zoomInButton_pressed() { pad->press(Move::ZoomIn); }
void UiFloatingPtzForm::on_zoomOutButton_pressed() { pad->press(Move::ZoomOut); }
void UiFloatingPtzForm::on_zoomInButton_released() { pad->release(Move::ZoomIn); }
void UiFloatingPtzForm::on_zoomOutButton_released() { pad->release(Move::ZoomOut); }

bool UiFloatingPtzForm::eventFilter(QObject *watched, QEvent *event) {
  pagesupport::followHoverCursor(event);
  return QWidget::eventFilter(watched, event);
}

void UiFloatingPtzForm::enterEvent(QEvent *event) {
  emit setFloatingPtzFormShow(true);
  QWidget::enterEvent(event);
}

void UiFloatingPtzForm::leaveEvent(QEvent *event) {
  emit setFloatingPtzFormShow(false);
  QWidget::leaveEvent(event);
}
