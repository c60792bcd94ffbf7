// The camera window's full-screen view with its overlay button and the
// floating PTZ pad over the live video.
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "GLWidget.h"
#include "WindowHelpers.h"
#include "UiCamera.h"
#include "UiCameraForm.h"
#include "UiFloatingPtzForm.h"
#include "UiMsgForm.h"

namespace {

constexpr double kLargeScreen = 1.35;
constexpr int kNoMaximum = 16777214;

double overlayScale() { return UVCZudManager::getInstance()->largeScreen ? kLargeScreen : 1.0; }

} // namespace

QRect UiCamera::screenOfWindow() const {
  const QScreen *screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, width(), height());
}

void UiCamera::placeFullScreenOverlay(const QRect &screen) {
  const double s = overlayScale();
  ui->fullScreenButton->setStyleSheet(
      QStringLiteral("QPushButton#fullScreenButton{border-image:url(:/images/bin/images/shrinkScreen.png);}"));
  ui->fullScreenButton->setGeometry(QRect(QPoint(screen.x() + screen.width() - 124, screen.y() + screen.height() - 109),
                                          QPoint(screen.x() + screen.width() - 51, screen.y() + screen.height() - 51)));
  floatingPtzForm->setGeometry(screen.x() + int(50 * s), screen.y() + screen.height() - int(275 * s), int(311 * s),
                               int(225 * s));
}

void UiCamera::on_fullScreenButton_clicked() {
  const QRect screen = screenOfWindow();
  const double s = overlayScale();
  if (!fullScreen) {
    previewLimits = {ui->widgetLive->minimumSize(), ui->widgetLive->maximumSize()};
    ui->widgetSetting->hide();
    ui->widgetToolbar->hide();
    ui->widgetHeader->setMinimumSize(screen.width(), 1);
    ui->widgetHeader->setMaximumSize(screen.width(), 1);
    ui->widgetHeader->setStyleSheet(QStringLiteral("background-color:black;"));
    ui->widgetLive->setMaximumSize(screen.width(), screen.height());
    emit openLiveFullScreen(true, screen.height());
    emit openLiveCamera(true, ui->widgetLive->height());
    resize(screen.width(), screen.height());
    ui->widgetLive->resize(screen.width(), screen.height());
    fullScreen = true;
    waitTimer.start();
    if (!floatingPtzForm) {
      floatingPtzForm = new UiFloatingPtzForm(ui->widgetLive);
      floatingPtzForm->installEventFilter(this);
      scaleFloatingPtzForm();
      connect(floatingPtzForm, &UiFloatingPtzForm::setFloatingPtzFormShow, this,
              &UiCamera::onSetFloatingPtzFormShow);
    }
    placeFullScreenOverlay(screen);
    ui->fullScreenButton->show();
    if (msgForm->isVisible()) {
      msgForm->setMessage(tr("Remote access now!"));
      msgForm->resize(200, 30);
    }
    return;
  }
  // The preview gets its own size back, before the main window sizes itself
  // by it; left at the screen's width it would stretch the picture.
  ui->widgetLive->setMinimumSize(previewLimits.first);
  ui->widgetLive->setMaximumSize(previewLimits.second);
  ui->widgetLive->resize(previewLimits.first.expandedTo(ui->widgetLive->size()).boundedTo(previewLimits.second));
  ui->widgetSetting->show();
  ui->widgetToolbar->show();
  ui->widgetHeader->setMinimumSize(int(500 * s), int(40 * s));
  ui->widgetHeader->setMaximumSize(int(500 * s), int(40 * s));
  ui->widgetHeader->setStyleSheet(QStringLiteral("QWidget#widgetHeader{background-color:rgb(255,255,255);}"));
  emit openLiveFullScreen(false, screen.height());
  emit openLiveCamera(true, ui->widgetLive->height());
  fullScreen = false;
  ui->fullScreenButton->setStyleSheet(
      QStringLiteral("QPushButton#fullScreenButton{border-image:url(:/images/bin/images/enterFullScreen.png);}"));
  const QPoint p = ui->widgetLive->mapToGlobal(QPoint(0, 0));
  ui->fullScreenButton->setGeometry(p.x() + int(430 * s), p.y() + int(224 * s), int(46 * s), int(37 * s));
  floatingPtzForm->hide();
  msgForm->setMessage(tr("Remote access now!"));
  msgForm->resize(200, 30);
}

void UiCamera::exitFullScreen() {
  if (fullScreen)
    on_fullScreenButton_clicked();
}

void UiCamera::hidePopups() {
  ui->fullScreenButton->hide();
  if (floatingPtzForm)
    floatingPtzForm->hide();
}

// The overlay goes after a while unless the pointer rests on the pad.
void UiCamera::onWaitTimerTick() {
  waitTimer.stop();
  if (!floatingPtzHovered) {
    ui->fullScreenButton->hide();
    if (floatingPtzForm)
      floatingPtzForm->hide();
  }
}

void UiCamera::onSetFloatingPtzFormShow(bool mouseHover) { floatingPtzHovered = mouseHover; }

void UiCamera::scaleFloatingPtzForm() {
  if (!floatingPtzForm || !UVCZudManager::getInstance()->largeScreen)
    return;
  const float dpi = getDpiScale();
  floatingPtzForm->resize(int(floatingPtzForm->width() * kLargeScreen), int(floatingPtzForm->height() * kLargeScreen));
  for (QWidget *widget : floatingPtzForm->findChildren<QWidget *>()) {
    if (dpi != 1.0f) {
      QFont font = widget->font();
      const int size = int(font.pointSize() * 0.9 * 1.45 * kLargeScreen * (1.0 / dpi));
      if (size < font.pointSize()) {
        font.setPointSize(size);
        widget->setFont(font);
      }
    }
    const QRect g = widget->geometry();
    widget->setGeometry(int(g.x() * kLargeScreen), int(g.y() * kLargeScreen), int(g.width() * kLargeScreen),
                        int(g.height() * kLargeScreen));
    widget->setMinimumSize(int(widget->minimumWidth() * kLargeScreen), int(widget->minimumHeight() * kLargeScreen));
    if (widget->maximumWidth() <= kNoMaximum)
      widget->setMaximumWidth(int(widget->maximumWidth() * kLargeScreen));
    if (widget->maximumHeight() <= kNoMaximum)
      widget->setMaximumHeight(int(widget->maximumHeight() * kLargeScreen));
  }
}

namespace {

// The pointer over the preview's buttons is an application override of our
// own; the arrow is the normal cursor again. Only our override is taken back,
// so a wait cursor a page shows meanwhile stays.
bool pointerOverride = false;

void setOverrideCursor(const QCursor &cursor) {
  if (pointerOverride) {
    QApplication::changeOverrideCursor(cursor);
    return;
  }
  QApplication::setOverrideCursor(cursor);
  pointerOverride = true;
}

void restoreArrow() {
  if (!pointerOverride)
    return;
  QApplication::restoreOverrideCursor();
  pointerOverride = false;
}

} // namespace

// The full-screen button and, in full screen, the floating PTZ pad follow
// the pointer over the preview; Escape leaves full screen; activating the
// window brings the remote-access note back. No event is consumed.
bool UiCamera::eventFilter(QObject *watched, QEvent *event) {
  QPushButton *button = ui->fullScreenButton;
  GLWidget *preview = ui->widgetLive;
  if (!button || !preview)
    return QWidget::eventFilter(watched, event);
  const QPoint cursor = QCursor::pos();
  if (preview->isHidden()) {
    if (!button->isHidden())
      button->hide();
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
  case QEvent::MouseButtonRelease:
    if (watched == button && !fullScreen && !preview->geometry().contains(mapFromGlobal(cursor)))
      button->hide();
    break;
  case QEvent::MouseMove:
    if (watched == preview && fullScreen && floatingPtzForm && !waitTimer.isActive()) {
      const int line = screenOfWindow().height() / 3 * 2;
      if (floatingPtzForm->isVisible() && cursor.y() < line) {
        button->hide();
        floatingPtzForm->hide();
      } else if (!floatingPtzForm->isVisible() && cursor.y() > line) {
        button->show();
        floatingPtzForm->show();
      }
    }
    break;
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && fullScreen)
      on_fullScreenButton_clicked();
    break;
  case QEvent::Enter:
    if (watched == preview) {
      if (!fullScreen && button->isHidden())
        button->show();
    } else if (watched == button) {
      QApplication::setActiveWindow(button->window());
      setOverrideCursor(pointerCursor.pixmap().isNull() ? QCursor(Qt::PointingHandCursor) : pointerCursor);
    } else if (floatingPtzForm && watched == floatingPtzForm) {
      restoreArrow();
    }
    break;
  case QEvent::Leave:
    if (watched == preview) {
      if (!button->geometry().contains(cursor) && !fullScreen)
        button->hide();
    } else if (watched == button) {
      restoreArrow();
      if (fullScreen && floatingPtzForm) {
        floatingPtzForm->hide();
        floatingPtzForm->show();
      }
    }
    break;
  case QEvent::Paint:
    if (watched == button) {
      // A faint translucent ground under the button's picture.
      QPainter painter(button);
      painter.setCompositionMode(QPainter::CompositionMode_Clear);
      painter.fillRect(rect(), Qt::transparent);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      QColor light = palette().color(QPalette::Light);
      light.setAlpha(20);
      painter.fillRect(rect(), light);
    }
    break;
  case QEvent::Hide:
    // A button that goes under the pointer gets no leave: the arrow comes back
    // now, in full screen and out of it.
    if (watched == button)
      restoreArrow();
    break;
  case QEvent::WindowActivate:
    if (watched == this && msgForm) {
      if (remoteAccess) {
        msgForm->show();
        msgForm->raise();
      } else {
        msgForm->hide();
      }
    }
    break;
  default:
    break;
  }
  return QWidget::eventFilter(watched, event);
}
