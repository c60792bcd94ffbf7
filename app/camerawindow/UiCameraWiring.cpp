// The camera window's pages, tool bars and the connections between the
// window, its pages, the firmware objects, the executor, the media objects
// and the talker links.
#include <QApplication>
#include <QDebug>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "AudioInput.h"
#include "DBTool.h"
#include "IfCamera.h"
#include "IfIpDeviceScanner.h"
#include "IfStream.h"
#include "PTZLink.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiCameraForm.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticZivuForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiPtzForm.h"
#include "UiSettingDongleForm.h"
#include "UiSettingForm.h"
#include "UiSettingListForm.h"
#include "UiSettingZivuForm.h"
#include "UiToolBars.h"
#include "ZudAgent.h"
#include "vuriQUIC.h"

void UiCamera::createToolBars() {
  ordinaryToolBar = new UiOrdinaryToolBar(ui->widgetToolbar);
  ordinaryToolBar->setObjectName(QStringLiteral("ordinaryToolBar"));
  testToolBar = new UiTestToolBar(ui->widgetToolbar);
  ui->widgetToolbarLayout->addWidget(ordinaryToolBar);
  ui->widgetToolbarLayout->addWidget(testToolBar);
  testToolBar->hide();
}

void UiCamera::connectPages() {
  QWidget *area = ui->widgetSetting;
  ptzForm = new UiPtzForm(area);
  settingForm = new UiSettingForm(area, this);
  settingZivuForm = new UiSettingZivuForm(area);
  settingDongleForm = new UiSettingDongleForm(area);
  settingListForm = new UiSettingListForm(area);
  diagnosticForm = new UiDiagnosticForm(area);
  diagnosticZivuForm = new UiDiagnosticZivuForm(area);
  for (QWidget *page : {static_cast<QWidget *>(ptzForm), static_cast<QWidget *>(settingForm),
                        static_cast<QWidget *>(settingZivuForm), static_cast<QWidget *>(settingDongleForm),
                        static_cast<QWidget *>(settingListForm), static_cast<QWidget *>(diagnosticForm),
                        static_cast<QWidget *>(diagnosticZivuForm)})
    ui->widgetSettingLayout->addWidget(page);
  showPage(ptzForm);

  connect(diagnosticForm, &UiDiagnosticForm::changeCameraState, this, &UiCamera::onChangeCameraState,
          Qt::DirectConnection);
  connect(diagnosticForm, &UiDiagnosticForm::captureCamera, this, &UiCamera::onCaptureCamera,
          Qt::DirectConnection);
  connect(diagnosticForm, &UiDiagnosticForm::ispReboot, this, &UiCamera::onIspReboot);
  connect(diagnosticForm, &UiDiagnosticForm::ispReboot, settingForm, &UiSettingForm::onIspReboot);
  connect(this, &UiCamera::updateDiagnosticForm, diagnosticForm, &UiDiagnosticForm::onUpdateUiContent);
  connect(this, &UiCamera::removeDevice, settingForm, &UiSettingForm::onRemoveDevie);
  connect(diagnosticZivuForm, &UiDiagnosticZivuForm::captureCamera, this, &UiCamera::onCaptureCamera);
  connect(diagnosticZivuForm, &UiDiagnosticZivuForm::ispReboot, this, &UiCamera::onIspReboot);
  connect(this, &UiCamera::updateDiagnosticZivuForm, diagnosticZivuForm,
          &UiDiagnosticZivuForm::onUpdateUiContent);
  connect(this, &UiCamera::updateExpansionZivuDiagnostic, diagnosticZivuForm,
          &UiDiagnosticZivuForm::onUpdateExpansionZivuDiagnostic);
}

void UiCamera::connectToolBarButtons() {
  connect(ordinaryToolBar->ptzButton, &UiToolButton::clicked, this, &UiCamera::openPtzPanel);
  connect(ordinaryToolBar->settingsButton, &UiToolButton::clicked, this, &UiCamera::openSettingPanel);
  connect(ordinaryToolBar->diagnosisButton, &UiToolButton::clicked, this, &UiCamera::openDiagnosisPanel);
}

void UiCamera::connectTestToolBar() {
  connect(testToolBar, &UiTestToolBar::switchToSettings, this, &UiCamera::onSwitchToSettings);
  connect(testToolBar, &UiTestToolBar::switchToPtz, this, &UiCamera::onSwitchToPtz);
  connect(testToolBar, &UiTestToolBar::abortDiagnostic, ptzForm, &UiPtzForm::onAbortDiagnostic);
  connect(this, &UiCamera::resetStyleSheet, testToolBar, &UiTestToolBar::onResetStyleSheet);
  connect(this, &UiCamera::signalLanguage, testToolBar, &UiTestToolBar::onSignalLanguage);
}

void UiCamera::connectPageSignals() {
  connect(diagnosticForm, &UiDiagnosticForm::testCamera, this, &UiCamera::onTestCamera);
  connect(diagnosticForm, &UiDiagnosticForm::testCamera, ptzForm, &UiPtzForm::onTestCamera);
  connect(this, &UiCamera::abortDiagnostic, ptzForm, &UiPtzForm::onAbortDiagnostic);
  connect(ptzForm, &UiPtzForm::finishDiagnostic, this, &UiCamera::onFinishDiagnostic);
  connect(&firmwareDownloader, &IfFirmwareDownloader::saveFileToDisk, this, &UiCamera::onSaveFileToDisk);
  connect(settingForm, &UiSettingForm::setFactoryDefault, ptzForm, &UiPtzForm::onSetFactoryDefault);
  connect(settingZivuForm, &UiSettingZivuForm::setFactoryDefault, ptzForm, &UiPtzForm::onSetFactoryDefault);

  connect(this, &UiCamera::changeDevice, diagnosticForm, &UiDiagnosticForm::onChangeDevice);
  // The speakerphone's page shown while another speakerphone is chosen reads
  // the one chosen (a hidden page reads it when it is shown).
  connect(this, &UiCamera::changeDevice, diagnosticZivuForm, &UiDiagnosticZivuForm::followCurrentDevice);
  // The dongle page sends each exchange to the dongle it was told of: without
  // the device change its buttons and its watch would reach no device.
  connect(this, &UiCamera::changeDevice, settingDongleForm, &UiSettingDongleForm::onChangeDevice);
  // The main window sets the flag before it creates the window: with it,
  // only the diagnostic and dongle pages follow the current device.
  if (!UVCZudManager::getInstance()->legacyPagesDisabled) {
    connect(this, &UiCamera::changeDevice, settingForm, &UiSettingForm::onChangeDevice);
    connect(this, &UiCamera::changeDevice, settingZivuForm, &UiSettingZivuForm::onChangeDevice);
    connect(this, &UiCamera::changeDevice, ptzForm, &UiPtzForm::onChangeDevice);
    connect(this, &UiCamera::changeDevice, settingForm, &UiSettingForm::onDeviceAdd);
    connect(this, &UiCamera::changeDevice, settingZivuForm, &UiSettingZivuForm::onDeviceAdd);
  }

  connect(this, &UiCamera::resetStyleSheet, ptzForm, &UiPtzForm::onResetStyleSheet);
  connect(this, &UiCamera::resetStyleSheet, settingForm, &UiSettingForm::onResetStyleSheet);
  connect(this, &UiCamera::resetStyleSheet, settingZivuForm, &UiSettingZivuForm::onResetStyleSheet);
  connect(this, &UiCamera::resetStyleSheet, diagnosticZivuForm, &UiDiagnosticZivuForm::onResetStyleSheet);
  connect(this, &UiCamera::resetStyleSheet, diagnosticForm, &UiDiagnosticForm::onResetStyleSheet);
  connect(this, &UiCamera::signalLanguage, ptzForm, &UiPtzForm::onSignalLanguage);
  connect(this, &UiCamera::signalLanguage, diagnosticZivuForm, &UiDiagnosticZivuForm::onSignalLanguage);
  connect(this, &UiCamera::signalLanguage, diagnosticForm, &UiDiagnosticForm::onSignalLanguage);
  connect(this, &UiCamera::changePosition, ptzForm, &UiPtzForm::onChangePosition);
  connect(this, &UiCamera::changePosition, diagnosticForm, &UiDiagnosticForm::onChangePosition);
  connect(this, &UiCamera::enableCameraSelect, ptzForm, &UiPtzForm::onEnableCameraSelect);
  connect(this, &UiCamera::getOpenGLEnable, settingForm, &UiSettingForm::onGetOpenGLEnable);

  connect(settingForm, &UiSettingForm::changeCameraState, this, &UiCamera::onChangeCameraState);
  connect(settingForm, &UiSettingForm::setStreamURL, this, &UiCamera::onSetStreamURL);
  connect(settingForm, &UiSettingForm::setRebooting, diagnosticForm, &UiDiagnosticForm::onSetRebooting);
  connect(settingForm, &UiSettingForm::setRebooting, this, &UiCamera::onIspReboot);
  connect(ptzForm, &UiPtzForm::openRemoteControl, this, &UiCamera::onOpenRemoteControl);
  connect(ptzForm, &UiPtzForm::closeRemotecontrol, this, &UiCamera::onCloseRemoteControl);
  connect(ptzForm, &UiPtzForm::pressRemoteControl, this, &UiCamera::onPressRemoteControl);
  connect(settingForm, &UiSettingForm::switchToDiagnostic, this, &UiCamera::onSwitchToDiagnostic);
  connect(diagnosticForm, &UiDiagnosticForm::switchToSettings, this, &UiCamera::onSwitchToSettings);
  connect(diagnosticForm, &UiDiagnosticForm::saveSettings, settingForm, &UiSettingForm::onSaveSettings);
  connect(ptzForm, &UiPtzForm::switchWDR, settingForm, &UiSettingForm::onSwitchWDR);

  connect(settingDongleForm, &UiSettingDongleForm::switchToDeviceList, this, &UiCamera::onSwitchToDeviceList);
  connect(settingListForm, &UiSettingListForm::switchToUnpairedStatus, this, &UiCamera::onSwitchToDongleForm);
  connect(settingListForm, &UiSettingListForm::switchToUnpairedStatus, settingDongleForm,
          &UiSettingDongleForm::onSwitchToUnScanStatus);
  connect(this, &UiCamera::switchToUnScanStatus, settingDongleForm, &UiSettingDongleForm::onSwitchToUnScanStatus);
  connect(settingListForm, &UiSettingListForm::pairDevice, settingDongleForm, &UiSettingDongleForm::onPairDevice);
  connect(settingDongleForm, &UiSettingDongleForm::switchToPairingStatus, this, &UiCamera::onSwitchToDongleForm);
  connect(settingDongleForm, &UiSettingDongleForm::updateDeviceSuffix, this, &UiCamera::onUpdateDeviceSuffix);
  connect(settingDongleForm, &UiSettingDongleForm::updateDeviceSuffix, diagnosticForm,
          &UiDiagnosticForm::onUpdateDeviceSuffix);
  connect(settingDongleForm, &UiSettingDongleForm::sendScanDevice, settingListForm,
          &UiSettingListForm::onSendScanDevice);
  connect(settingDongleForm, &UiSettingDongleForm::clearBtDeviceList, settingListForm,
          &UiSettingListForm::onClearBtDeviceList);
  connect(diagnosticForm, &UiDiagnosticForm::ispCompleted, settingForm, &UiSettingForm::onIspCompleted);

  // The window's requests the settings and diagnostic pages answer.
  connect(this, &UiCamera::genSettings, settingForm, &UiSettingForm::onGenerateSettingHtml);
  connect(this, &UiCamera::importSettings, settingForm, &UiSettingForm::onImportSettings);
  // factoryDefault() tells of a reset the window has the page run on the
  // device's worker (runFactoryDefault), which answers when it has ended.
  connect(this, &UiCamera::getDeviceStatus, diagnosticForm, &UiDiagnosticForm::onGetDeviceStatus);
  connect(this, &UiCamera::getDeviceCount, diagnosticForm, &UiDiagnosticForm::onGetDeviceCount);
}

void UiCamera::connectMediaAndLinks() {
  connect(audioInput, &AudioInput::dataReadyQBAry, quicClient, &vuriQUIC::updateClientSenderBuffer);
  connect(this, &UiCamera::startWASAPI, audioInput, &AudioInput::onStartWASAPI);
  connectVirtualSpeaker();
  connect(ipScanner, &IfIpDeviceScanner::changeIPNotify, this, &UiCamera::NotifyVideoChangeEvent);

  ptzLink->setCameraPort(this);
  connect(ptzLink, &PTZLink::PTZLinkTriggerGoPreset, this,
          qOverload<int, QString>(&UiCamera::onPTZLinkTriggerGoPreset));
  connect(ptzLink, &PTZLink::PTZLinkTriggerGoPTZ, this, &UiCamera::onPTZLinkTriggerGoPTZ);
  connect(ptzLink, &PTZLink::updateAudioXYZ, this, &UiCamera::setCoordinate);
  connect(ptzLink, &PTZLink::updatePTZNotify, this, &UiCamera::setPTZNotify);
  connect(dbTool, &DBTool::DatabaseModified, this, &UiCamera::onReloadPTZLink);
}

void UiCamera::connectScreens() {
  auto countChanged = [this] { onScreenCountChanged(QGuiApplication::screens().size()); };
  connect(qApp, &QGuiApplication::screenAdded, this, countChanged);
  connect(qApp, &QGuiApplication::screenRemoved, this, countChanged);
  const QList<QScreen *> screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i)
    connect(screens[i], &QScreen::geometryChanged, this, [this, i] { onScreenResized(i); });
}

void UiCamera::connectExecutor() {
  ZudAgent *agent = ZudAgent::getInstance();
  connect(agent, &ZudAgent::sendCmdToManager, cmsManager,
          qOverload<int, QString>(&UiCMSManager::onCmdProcedure));
  connect(cmsManager, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), agent,
          &ZudAgent::receiveCmdFromManager);
  connect(cmsManager, qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent), agent,
          &ZudAgent::receiveStreamFromManager);
  connect(cmsManager, &UiCMSManager::sendImageToAgent, agent, &ZudAgent::receiveImageFromManager);
  connect(cmsManager, &UiCMSManager::silentUpdate, this, &UiCamera::onSilentUpdate);
  connect(cmsManager, &UiCMSManager::appUpdate, this, &UiCamera::onAppUpdate);
  connect(cmsManager, &UiCMSManager::cancelUpdate, this, &UiCamera::onCancelUpdate);
  connect(&firmwareDownloader, &IfFirmwareDownloader::sendPercentage, cmsManager,
          &UiCMSManager::onUpdateAppPercentage);
  connect(this, &UiCamera::UpdateZEZPercentage, cmsManager, &UiCMSManager::onUpdateZEZPercentage);
  connect(this, &UiCamera::appUpdateFailed, cmsManager, &UiCMSManager::onAppUpdateFailed);
  connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::updateMsg, cmsManager, &UiCMSManager::onUpdateMsg);
  connect(cmsManager, &UiCMSManager::switchToSettings, this, &UiCamera::onSwitchToSettings);
  connect(cmsManager, &UiCMSManager::captureCamera, this, &UiCamera::onCaptureCamera, Qt::QueuedConnection);
  connect(cmsManager, &UiCMSManager::closeOtherWindow, this, &UiCamera::onCloseOtherWindow);
  connect(cmsManager, &UiCMSManager::saveLog, diagnosticForm, &UiDiagnosticForm::onSaveLog, Qt::DirectConnection);
  connect(cmsManager, &UiCMSManager::ReloadPTZLink, this, &UiCamera::onReloadPTZLink);
  connect(cmsManager, &UiCMSManager::remoteISP, diagnosticForm, &UiDiagnosticForm::onRemoteISP);
  connect(cmsManager, &UiCMSManager::remoteISP, this, &UiCamera::onRemoteIsp);
  connect(masterStream, &IfStream::deviceChange, cmsManager, &UiCMSManager::onDeviceChange);
  connect(camera, &IfCamera::setRebooting, cmsManager, &UiCMSManager::onIspReboot);
  connect(camera, &IfCamera::resumeGetZIVU81Coord, this, &UiCamera::onResumeGetZIVU81Coord);
  connect(settingForm, &UiSettingForm::setRebooting, cmsManager, &UiCMSManager::onIspReboot);
  // The picture comes from the facade's worker thread.
  connect(camera, &IfCamera::sigGetPresetImage, cmsManager, &UiCMSManager::onGetPresetImage,
          Qt::QueuedConnection);
  connect(this, &UiCamera::NotifyVideoChangeEvent, cmsManager, &UiCMSManager::onNotifyVideoChangeEvent);
  connect(this, &UiCamera::sendVideoStop, cmsManager, &UiCMSManager::onVideoStop);
  connect(this, &UiCamera::sendWideVideoStop, cmsManager, &UiCMSManager::onWideVideoStop);

  // The dialog's restart is that of the camera it updates, which need not
  // be the current one.
  connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::ispReboot, this, [this](bool nowRebooting) {
    const int index = firmwareUpdateDialog->deviceIndex;
    onCameraRestart(nowRebooting, index >= 0 && index < deviceList.size() ? deviceList[index].serialNumber : QString());
  });
  connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::ispReboot, settingForm, &UiSettingForm::onIspReboot);
  connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::ispReboot, cmsManager, &UiCMSManager::onIspReboot);
  connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::updateStarted, cmsManager, &UiCMSManager::onUpdateStarted);
  connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::updateFWing, cmsManager, &UiCMSManager::onUpdateFWing);
  connect(firmwareUpdateDialog, &UiFirmwareUpdateDialog::NotifyVideoChangeEvent, cmsManager,
          &UiCMSManager::onNotifyVideoChangeEvent);
  connect(this, &UiCamera::silentUpdate, firmwareUpdateDialog, &UiFirmwareUpdateDialog::onSilentUpdate);
  diagnosticForm->cmsManager = cmsManager;
  diagnosticZivuForm->cmsManager = cmsManager;
}

// ---- pages --------------------------------------------------------------------

void UiCamera::showPage(QWidget *page) {
  for (QWidget *each : ui->widgetSetting->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    each->setVisible(each == page);
}

void UiCamera::onSwitchToDeviceList() {
  settingDongleForm->hide();
  settingListForm->show();
}
void UiCamera::onSwitchToDongleForm() {
  settingListForm->hide();
  settingDongleForm->show();
}

void UiCamera::onCloseOtherWindow() {
  // A dialog that refuses to close must not keep this loop going.
  QWidget *last = nullptr;
  while (QWidget *dialog = QApplication::activeModalWidget()) {
    if (dialog == last)
      break;
    last = dialog;
    dialog->close();
  }
}
