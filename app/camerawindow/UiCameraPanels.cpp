// The page area and the tool-bar strip around the video: which page shows,
// the strip colour of each, the camera test mode, the remote-control
// background of the PTZ page, screen changes, style and language refresh,
// the help page and the still picture sent while a camera has no frame.
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QComboBox>
#include <cstring>

#include "GLWidget.h"
#include "IfIniSettings.h"
#include "ProcessRunner.h"
#include "WindowHelpers.h"
#include "UiCamera.h"
#include "UiCameraForm.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticZivuForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiFloatingPtzForm.h"
#include "UiPtzForm.h"
#include "UiSettingDongleForm.h"
#include "UiSettingForm.h"
#include "UiSettingListForm.h"
#include "UiSettingZivuForm.h"
#include "UiToolBars.h"

namespace {

// The product's help pages on the maker's site.
const char *const kHelpPage = "https://www.vuri.com/support/razoza";

bool containsNoCase(const QString &text, const char *word) {
  return text.contains(QLatin1String(word), Qt::CaseInsensitive);
}

void setChecked(UiToolButton *button, bool checked) { button->toolButton->setChecked(checked); }

} // namespace

void UiCamera::setToolbarStrip(const char *image) { ui->showToolbarStrip(image); }

QString UiCamera::readRemoteRemind() {
  const QString file = QStringLiteral("voda_ptz_info");
  if (!iniSettings.exists(file))
    iniSettings.setValue(file, QStringLiteral("CONFIG"), QStringLiteral("remoteRemind"), QStringLiteral("Yes"));
  remoteRemind = iniSettings.value(file, QStringLiteral("CONFIG"), QStringLiteral("remoteRemind"), 0).toString();
  return remoteRemind;
}

void UiCamera::applyRemoteRemindBackground() {
  const QString name = ui->comboDevice->currentText();
  if (remoteRemind != QLatin1String("No")) {
    if (!containsNoCase(name, "ZIVU61"))
      QTimer::singleShot(10, this, &UiCamera::onOpenRemoteControl);
  } else if (!containsNoCase(name, "RHZ57")) {
    ui->showSettingBackground("rcClose");
  }
}

void UiCamera::openPtzPanel() {
  setToolbarStrip("PTZ");
  readRemoteRemind();
  applyRemoteRemindBackground();
  ptzForm->checkRemoteRemind();
  showPage(ptzForm);
  setChecked(ordinaryToolBar->ptzButton, true);
  setChecked(ordinaryToolBar->settingsButton, false);
  setChecked(ordinaryToolBar->diagnosisButton, false);
}

void UiCamera::openSettingPanel() {
  setToolbarStrip("Settings");
  ui->showSettingBackground("white");
  const QString name = ui->comboDevice->currentText();
  if (containsNoCase(name, "ZIVU"))
    showPage(settingZivuForm);
  else if (containsNoCase(name, "Varerevi"))
    showPage(settingDongleForm);
  else
    showPage(settingForm);
  setChecked(ordinaryToolBar->ptzButton, false);
  setChecked(ordinaryToolBar->settingsButton, true);
  setChecked(ordinaryToolBar->diagnosisButton, false);
}

void UiCamera::openDiagnosisPanel() {
  setToolbarStrip("Diagnostic Utility");
  ui->showSettingBackground("white");
  const QString name = ui->comboDevice->currentText();
  if (containsNoCase(name, "Expansion ZIVU")) {
    emit updateExpansionZivuDiagnostic();
    showPage(diagnosticZivuForm);
  } else if (containsNoCase(name, "ZIVU")) {
    showPage(diagnosticZivuForm);
  } else {
    showPage(diagnosticForm);
  }
  setChecked(ordinaryToolBar->ptzButton, false);
  setChecked(ordinaryToolBar->settingsButton, false);
  setChecked(ordinaryToolBar->diagnosisButton, true);
  if (containsNoCase(name, "ZIVU"))
    emit updateDiagnosticZivuForm();
  else
    emit updateDiagnosticForm();
}

void UiCamera::onSwitchToSettings() {
  openSettingPanel();
  setToolbarStrip(nullptr);
}

void UiCamera::onSwitchToPtz() {
  openPtzPanel();
  setToolbarStrip(nullptr);
}

// ---- camera test ------------------------------------------------------------------

void UiCamera::onTestCamera() {
  testMode = true;
  setToolbarStrip(nullptr);
  readRemoteRemind();
  ui->showSettingBackground(remoteRemind != QLatin1String("No") ? "rcOpen" : "rcClose");
  ordinaryToolBar->hide();
  testToolBar->show();
  ptzForm->show();
  diagnosticForm->hide();
}

// Whichever way the test ended, the next one starts as the first did.
void UiCamera::onFinishDiagnostic() {
  testMode = false;
  testToolBar->showPtzControls();
  testToolBar->hide();
  ordinaryToolBar->show();
  openDiagnosisPanel();
}

// ---- remote-control background ---------------------------------------------------

void UiCamera::onOpenRemoteControl() {
  if (!ptzForm->isHidden())
    ui->showSettingBackground("rcOpen");
}

void UiCamera::onCloseRemoteControl() { ui->showSettingBackground("rcClose"); }

void UiCamera::onPressRemoteControl(QString remind) {
  ui->showSettingBackground(remind != QLatin1String("No") ? "rcOpenDown" : "rcCloseDown");
}

void UiCamera::onRefreshRemoteControlBackground() { applyRemoteRemindBackground(); }

// ---- screens, position, style and language -------------------------------------------

void UiCamera::onScreenResized(int screenNumber) {
  qDebug() << "onScreenResized" << screenNumber;
  onAdjustFullScreen();
}

void UiCamera::onScreenCountChanged(int count) {
  qDebug() << "onScreenCountChanged" << count;
  if (count == 1)
    QTimer::singleShot(1000, this, &UiCamera::onAdjustFullScreen);
}

void UiCamera::onAdjustFullScreen() {
  if (!fullScreen || !floatingPtzForm)
    return;
  const QRect screen = screenOfWindow();
  ui->widgetHeader->setMinimumSize(screen.width(), 1);
  ui->widgetHeader->setMaximumSize(screen.width(), 1);
  ui->widgetLive->setMaximumSize(screen.width(), screen.height());
  emit openLiveCamera(true, ui->widgetLive->height());
  resize(screen.width(), screen.height());
  ui->widgetLive->resize(screen.width(), screen.height());
  placeFullScreenOverlay(screen);
  ui->fullScreenButton->show();
  floatingPtzForm->show();
}

void UiCamera::onChangePosition(int x, int y) {
  if (fullScreen && floatingPtzForm) {
    placeFullScreenOverlay(screenOfWindow());
  } else {
    const double s = UVCZudManager::getInstance()->largeScreen ? 1.35 : 1.0;
    const QPoint p = ui->widgetLive->mapToGlobal(QPoint(0, 0));
    ui->fullScreenButton->move(p.x() + int(430 * s), p.y() + int(224 * s));
  }
  emit changePosition(x, y);
}

void UiCamera::onResetStyleSheet(int language) {
  if (language == 0 || language == 1) {
    ui->labelNoVideoText->setStyleSheet(
        QStringLiteral("QWidget#labelNoVideoText{background-color: rgb(0, 0, 0); color : white;}"));
    ui->labelMessage->setStyleSheet(QStringLiteral("QWidget{background-color: rgb(0, 0, 0); color : white;}"));
  }
  if (getDpiScale() != 1.0f) {
    QFont font = ui->labelMessage->font();
    font.setPointSize(int(font.pointSize() * 0.9));
    ui->labelMessage->setFont(font);
  }
  if (iniSettings.value(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"), QStringLiteral("remind"), 0)
          .toString() == QLatin1String("Yes")) {
    firmwareUpdateDialog->onResetStyleSheet();
    firmwareUpdateDialog->applyCompactGeometry();
  }
  emit resetStyleSheet();
  emit signalLanguage(language);
}

void UiCamera::onSignalLanguage(int language) { emit signalLanguage(language); }

void UiCamera::on_questionButton_clicked() { vuri::sys::startDetached(vuri::sys::desktopOpener(), {QLatin1String(kHelpPage)}); }

// ---- still picture for the central manager ----------------------------------------------

void UiCamera::sendNoFrameImage(int index) {
  if (index < 0 || index >= UVCZudManager::MaxDevices)
    return;
  QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/noframe.jpg"));
  if (!file.open(QIODevice::ReadOnly))
    return;
  // The picture is small; a file larger than a frame is not the placeholder.
  const QByteArray jpeg = file.read(1920 * 1080 * 4 + 1);
  if (jpeg.isEmpty() || jpeg.size() > 1920 * 1080 * 4)
    return;
  static QByteArray shared;
  shared = jpeg;
  {
    QMutexLocker lock(&channelLock[index]);
    if (channelBuffer[index].size() < jpeg.size())
      channelBuffer[index].resize(jpeg.size());
    memcpy(channelBuffer[index].data(), jpeg.constData(), size_t(jpeg.size()));
  }
  emit sendVideoFrame(reinterpret_cast<unsigned char *>(shared.data()), shared.size(), 320, 180, -1, QString());
}
