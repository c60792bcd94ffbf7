// The PTZ panel: the layout per model, the backlight control, the camera
// test of the diagnostic page, the styles and Bluetooth pairing.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "IfBluetooth.h"
#include "IfCamera.h"
#include "PageSupport.h"
#include "UVCZudManager.h"
#include "UiPtzForm.h"
#include "UiPtzFormUi.h"

using pagesupport::nameHasAny;
using pagesupport::scaledRect;

namespace {

const QStringList kSplitZoomModels = {"RH63", "TL46+", "TL47", "RH61 Pro", "KD61 Pro"};
const QStringList kCombinedModels = {"TL46+", "TL47", "RH61 Pro", "KD61 Pro"};
const QStringList kRemoteTypeModels = {"KD61", "RH61", "RH61 Pro", "RH62", "RH63"};
const QStringList kNoRemoteChoiceModels = {"RH63", "RH61 Pro", "KD61 Pro"};
const QStringList kFixedBindingModels = {"RH45", "KD42", "RH63", "KD41", "TL46", "TL47", "RH61 Pro", "KD61 Pro"};
const QStringList kDiagnosticButtonModels = {"KD41", "TL46", "TL47"};
const QStringList kAttentionWords = {"KD61 Pro", "KD61", "RH61 Pro", "RH61", "RH62", "RH45+", "RH45", "RH63"};

constexpr int kBluetoothChannel = 1;
constexpr int kBluetoothDevice = 0;
constexpr int kPairingWindowMs = 120000;
constexpr int kPairingPollMs = 1000;
constexpr int kPairingInProgress = 2;
// A speakerphone that does not answer the support read is asked again every
// half second, for ten seconds at most.
constexpr int kSupportRetryMs = 500;
constexpr int kMaxSupportRetries = 20;
constexpr int kFactoryReloadMs = 2000;

} // namespace

// ---- backlight -------------------------------------------------------------

void UiPtzForm::fillBacklightCombo() {
  backlightItems = QStringList{tr("Off"), tr("Auto"), tr("On")};
  QComboBox *combo = ui->backLightControlCombo;
  combo->clear();
  disconnect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
             &UiPtzForm::on_backLightControlCombo_currentIndexChanged);
  for (int i = 0; i < backlightItems.size(); ++i) {
    combo->addItem(backlightItems[i], i);
    combo->setItemData(i, backlightItems[i], Qt::ToolTipRole);
  }
  connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &UiPtzForm::on_backLightControlCombo_currentIndexChanged, Qt::UniqueConnection);
}

void UiPtzForm::on_backLightCheck_toggled(bool checked) {
  if (camera)
    camera->setBacklight(checked ? 1 : 0, UVCZudManager::getInstance()->currentDeviceId);
}

void UiPtzForm::on_backLightControlCombo_currentIndexChanged(int index) {
  if (camera && index >= 0)
    camera->setBacklight(index, IfCamera::Master);
}

void UiPtzForm::onloadCameraSetting() {
  if (UVCZudManager::getInstance()->legacyPagesDisabled || !camera)
    return;
  if (nameHasAny(deviceName, kCombinedModels)) {
    ui->backLightCheck->hide();
    ui->backLightControlLabel->hide();
    ui->backLightControlCombo->hide();
    if (!bluetooth || !deviceName.contains(QLatin1String("TL46+"), Qt::CaseInsensitive)) {
      ui->bluetoothButton->hide();
      return;
    }
    bluetooth->reOpenHid(kBluetoothChannel, kBluetoothDevice);
    bluetooth->setMode(kBluetoothChannel);
    int support = 0;
    if (bluetooth->getBluetoothSupport(&support, kBluetoothDevice) != 0) {
      if (bluetoothSupportRetries++ < kMaxSupportRetries)
        QTimer::singleShot(kSupportRetryMs, this, &UiPtzForm::onloadCameraSetting);
      return;
    }
    bluetoothSupportRetries = 0;
    ui->bluetoothButton->setVisible(support == 0);
    return;
  }

  ui->bluetoothButton->hide();
  int value = 0;
  const int threeValues = camera->getBacklightById(&value, IfCamera::Master);
  camera->getBacklight(&value, IfCamera::Master);
  if (threeValues == 0) {
    ui->backLightControlCombo->setCurrentIndex(value);
    ui->backLightCheck->hide();
    if (!testMode) {
      ui->backLightControlLabel->show();
      ui->backLightControlCombo->show();
    }
  } else {
    if (value == 1)
      ui->backLightCheck->setChecked(true);
    else if (value == 0)
      ui->backLightCheck->setChecked(false);
    if (!testMode)
      ui->backLightCheck->show();
    ui->backLightControlLabel->hide();
    ui->backLightControlCombo->hide();
  }
}

// ---- layout per model ---------------------------------------------------------

void UiPtzForm::onChangeDevice(QString name, QString) {
  deviceName = name;
  bool split = nameHasAny(deviceName, kSplitZoomModels);
  if (!split && deviceName.contains(QLatin1String("RH45+"), Qt::CaseInsensitive) && camera) {
    int value = 0;
    split = camera->getSmartFraming(&value) == 0;
  }
  if (split) {
    ui->zoomInButton->setGeometry(scaledRect(273, 32, 105, 35));
    ui->zoomOutButton->setGeometry(scaledRect(380, 32, 105, 35));
    ui->smartFrameButton->show();
  } else {
    ui->zoomInButton->setGeometry(scaledRect(273, 32, 212, 35));
    ui->zoomOutButton->setGeometry(scaledRect(273, 75, 212, 35));
    ui->smartFrameButton->hide();
  }

  if (nameHasAny(deviceName, kRemoteTypeModels)) {
    readBinding();
    emit setCurrentDevice(pagesupport::firstModelWord(deviceName, kAttentionWords, deviceName));
    ui->cameraSelectLabel->setText(bindingText);
    ui->cameraSelectLabel->show();
    ui->cameraSelectLabel->setGeometry(scaledRect(273, 255, 211, 20));
    ui->bindingButton->show();
    ui->bindingButton->setGeometry(scaledRect(273, 273, 212, 35));
    ui->remoteControlLabel->show();
    ui->newRemoteControlButton->show();
    ui->oldRemoteControlButton->show();
    if (nameHasAny(deviceName, kNoRemoteChoiceModels)) {
      ui->cameraSelectLabel->setGeometry(scaledRect(143, 245, 211, 20));
      ui->bindingButton->setGeometry(scaledRect(143, 273, 212, 35));
      hideRemoteTypeWidgets();
    }
  } else {
    emit setCurrentDevice(deviceName);
    ui->cameraSelectLabel->setGeometry(scaledRect(143, 245, 211, 20));
    ui->bindingButton->setGeometry(scaledRect(143, 273, 212, 35));
    ui->cameraSelectLabel->show();
    ui->bindingButton->show();
    hideRemoteTypeWidgets();
  }

  onloadCameraSetting();
  if (testMode) {
    hideBacklightAndBluetooth();
    applyTestLayout();
  }
  hideSectionIfClosed();
  if (nameHasAny(deviceName, kFixedBindingModels))
    refreshBinding();
  else
    updateRemoteControlButtons();
}

// ---- test mode -------------------------------------------------------------------

void UiPtzForm::hideBacklightAndBluetooth() {
  ui->backLightCheck->hide();
  ui->backLightControlLabel->hide();
  ui->backLightControlCombo->hide();
  ui->bluetoothButton->hide();
}

void UiPtzForm::applyTestLayout() {
  ui->cameraSelectLabel->show();
  if (nameHasAny(deviceName, kFixedBindingModels)) {
    ui->cameraSelectLabel->setGeometry(scaledRect(143, 245, 211, 31));
    ui->bindingButton->show();
    ui->bindingButton->setGeometry(scaledRect(143, 273, 212, 35));
    if (nameHasAny(deviceName, kDiagnosticButtonModels))
      ui->diagnosticButton->setGeometry(scaledRect(273, 141, 212, 35));
  } else {
    ui->cameraSelectLabel->setGeometry(scaledRect(273, 255, 211, 20));
    ui->bindingButton->show();
    ui->bindingButton->setGeometry(scaledRect(273, 273, 212, 35));
    ui->diagnosticButton->setGeometry(scaledRect(273, 141, 212, 35));
  }
}

void UiPtzForm::onTestCamera() {
  testMode = true;
  hideBacklightAndBluetooth();
  ui->diagnosticButton->show();
  applyTestLayout();
  hideSectionIfClosed();
}

void UiPtzForm::leaveTestMode() {
  emit finishDiagnostic();
  testMode = false;
  onloadCameraSetting();
  ui->diagnosticButton->hide();
  hideBindingControls();
}

void UiPtzForm::onAbortDiagnostic() { leaveTestMode(); }
void UiPtzForm::on_diagnosticButton_clicked() { leaveTestMode(); }

void UiPtzForm::onSetFactoryDefault() {
  onloadCameraSetting();
  QTimer::singleShot(kFactoryReloadMs, this, &UiPtzForm::onloadCameraSetting);
  if (camera) {
    readBinding();
    ui->cameraSelectLabel->setText(bindingText);
  }
  if (nameHasAny(deviceName, kFixedBindingModels))
    refreshBinding();
  else
    updateRemoteControlButtons();
  if (testMode)
    hideBacklightAndBluetooth();
}

// ---- styles ------------------------------------------------------------------------

void UiPtzForm::onResetStyleSheet() {
  const QString button212 = pagesupport::picture(QStringLiteral("buttonWidth212.png"));
  ui->zoomInButton->setStyleSheet(
      QStringLiteral("QPushButton#zoomInButton{color:rgb(33, 33, 33);border-image:url(%1);}").arg(button212));
  ui->zoomOutButton->setStyleSheet(
      QStringLiteral("QPushButton#zoomOutButton{color:rgb(33, 33, 33);border-image:url(%1); font-size: 8pt;}")
          .arg(button212));
  ui->backLightCheck->setStyleSheet(QStringLiteral("QCheckBox#backLightCheck{color:rgb(33,33,33); }"));
  ui->diagnosticButton->setStyleSheet(
      QStringLiteral("QPushButton#diagnosticButton{color:rgb(33, 33, 33);border-image:url(%1); }").arg(button212));
  ui->backLightControlLabel->setStyleSheet(QStringLiteral("QLabel#backLightControlLabel{color:rgb(33,33,33); }"));
  ui->remoteControlLabel->setStyleSheet(QStringLiteral("QLabel#remoteControlLabel{color:rgb(33,33,33); }"));
  ui->cameraSelectLabel->setStyleSheet(QStringLiteral("QLabel#cameraSelectLabel{color:rgb(33,33,33); }"));
  ui->bindingButton->setStyleSheet(QStringLiteral("QPushButton#bindingButton{border-image:url(%1); }").arg(button212));
  styleApplied = true;
}

void UiPtzForm::onSignalLanguage(int lang) {
  language = lang;
  const QString button212 = pagesupport::picture(QStringLiteral("buttonWidth212.png"));
  if (lang == 0) {
    ui->backLightControlLabel->setStyleSheet(QStringLiteral("QLabel#backLightControlLabel{color:rgb(33,33,33);}"));
    ui->remoteControlLabel->setStyleSheet(QStringLiteral("QLabel#remoteControlLabel{color:rgb(33,33,33);}"));
    ui->cameraSelectLabel->setStyleSheet(QStringLiteral("QLabel#cameraSelectLabel{color:rgb(33,33,33);}"));
  } else if (lang == 1) {
    ui->zoomInButton->setStyleSheet(
        QStringLiteral("QPushButton#zoomInButton{color:rgb(33, 33, 33);border-image:url(%1);}").arg(button212));
    ui->zoomOutButton->setStyleSheet(
        QStringLiteral("QPushButton#zoomOutButton{color:rgb(33, 33, 33);border-image:url(%1);}").arg(button212));
    ui->backLightCheck->setStyleSheet(QStringLiteral("QCheckBox#backLightCheck{color:rgb(33, 33, 33); }"));
    ui->diagnosticButton->setStyleSheet(
        QStringLiteral("QPushButton#diagnosticButton{color:rgb(33, 33, 33);border-image:url(%1);}").arg(button212));
    ui->cameraSelectLabel->setStyleSheet(QStringLiteral("QLabel#cameraSelectLabel{color:rgb(33,33,33);}"));
  }
}

// ---- smart framing and Bluetooth ----------------------------------------------------

void UiPtzForm::on_smartFrameButton_clicked() {
  if (camera && nameHasAny(deviceName, {"RH63", "TL46+", "RH61 Pro", "KD61 Pro", "TL47"}))
    camera->setSmartFraming(1, IfCamera::Master);
}

void UiPtzForm::on_bluetoothButton_clicked() {
  if (!bluetooth)
    return;
  bluetooth->reOpenHid(kBluetoothChannel, kBluetoothDevice);
  bluetooth->setMode(kBluetoothChannel);
  int scratch = 0;
  bluetooth->getPairingState(&scratch, kBluetoothDevice);
  if (bluetooth->enablePairing(kBluetoothDevice) != 0)
    return;
  if (bluetooth->startManualPairing(kBluetoothDevice) != 0)
    return;
  pairTimer.start(kPairingWindowMs);
  checkTimer.start(kPairingPollMs);
}

// The pairing window is over: the poll ends with it, so a speakerphone that
// keeps reporting "pairing" is not asked forever.
void UiPtzForm::onPairTimerTick() {
  pairTimer.stop();
  checkTimer.stop();
}

void UiPtzForm::onCheckTimerTick() {
  if (!bluetooth)
    return;
  if (bluetooth->getPairingState(&pairingState, kBluetoothDevice) == 0 && pairingState != kPairingInProgress) {
    checkTimer.stop();
    pairTimer.stop();
  }
}
