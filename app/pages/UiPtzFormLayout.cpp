// The PTZ panel: the layout per model, the backlight control, the camera
// test of the diagnostic page, the styles and Bluetooth pairing.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "IfBluetooth.h"
#include "DeviceWork.h"
#include "IfCamera.h"
#include "PageSupport.h"
#include "UVCZud.h"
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

// The combo's change handler stays its only connection (made by name);
// filling it is the page's own doing and writes nothing.
void UiPtzForm::fillBacklightCombo() {
  backlightItems = QStringList{tr("Off"), tr("Auto"), tr("On")};
  QComboBox *combo = ui->backLightControlCombo;
  {
    const QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < backlightItems.size(); ++i) {
      combo->addItem(backlightItems[i], i);
      combo->setItemData(i, backlightItems[i], Qt::ToolTipRole);
    }
  }
  deviceValues.take(combo);
  deviceValues.take(ui->backLightCheck);
}

void UiPtzForm::on_backLightCheck_toggled(bool checked) {
  writeOrTell(ui->backLightCheck, hotKeyDevice(), tr("Back Light Control"),
              [checked](IfCamera &c) { return c.setBacklight(checked ? 1 : 0, IfCamera::Master); });
}

void UiPtzForm::on_backLightControlCombo_currentIndexChanged(int index) {
  if (index >= 0)
    writeOrTell(ui->backLightControlCombo, ptzpad::currentUniqueId(), tr("Back Light Control"),
                [index](IfCamera &c) { return c.setBacklight(index, IfCamera::Master); });
}

namespace {
// The speakerphone function's Bluetooth is asked of the device listed
// first: its unique id, under which that index is pinned on its worker.
QString bluetoothDevice() {
  UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(kBluetoothDevice);
  return zud ? zud->getDeviceInfo().uniqueId : QString();
}
} // namespace

void UiPtzForm::onloadCameraSetting() {
  if (UVCZudManager::getInstance()->legacyPagesDisabled || !camera)
    return;
  const quint64 asked = ++settingAsked;
  if (nameHasAny(deviceName, kCombinedModels)) {
    const bool pairing = bluetooth && deviceName.contains(QLatin1String("TL46+"), Qt::CaseInsensitive);
    arrange([this, pairing] {
      ui->backLightCheck->hide();
      ui->backLightControlLabel->hide();
      ui->backLightControlCombo->hide();
      if (!pairing)
        ui->bluetoothButton->hide();
    });
    if (!pairing)
      return;
    struct Support {
      bool read = false;
      int support = 0;
    };
    const auto show = [this, asked](const Support &s) {
      if (asked != settingAsked)
        return;
      if (!s.read) {
        if (bluetoothSupportRetries++ < kMaxSupportRetries)
          QTimer::singleShot(kSupportRetryMs, this, &UiPtzForm::onloadCameraSetting);
        return;
      }
      bluetoothSupportRetries = 0;
      arrange([this, shown = s.support == 0] { ui->bluetoothButton->setVisible(shown); });
    };
    const bool posted = devicework::run(
        bluetoothDevice(), this,
        [facade = bluetooth](UVCZud *) {
          facade->reOpenHid(kBluetoothChannel, kBluetoothDevice);
          facade->setMode(kBluetoothChannel);
          Support s;
          s.read = facade->getBluetoothSupport(&s.support, kBluetoothDevice) == 0;
          return s;
        },
        show);
    if (!posted)
      show(Support());
    return;
  }

  arrange([this] { ui->bluetoothButton->hide(); });
  const QString device = ptzpad::currentUniqueId();
  struct Backlight {
    bool threeValues = false;
    int value = 0;
  };
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  devicework::run(
      device, this,
      [facade](UVCZud *) {
        Backlight b;
        b.threeValues = facade->getBacklightById(&b.value, IfCamera::Master) == 0;
        facade->getBacklight(&b.value, IfCamera::Master);
        return b;
      },
      [this, asked, device](const Backlight &b) {
        if (asked == settingAsked && device == ptzpad::currentUniqueId())
          showBacklight(b.threeValues, b.value);
      });
}

// The value read is the device's: showing it writes nothing back.
void UiPtzForm::showBacklight(bool threeValues, int value) {
  if (threeValues) {
    {
      const QSignalBlocker block(ui->backLightControlCombo);
      ui->backLightControlCombo->setCurrentIndex(value);
    }
    deviceValues.take(ui->backLightControlCombo);
  } else if (value == 0 || value == 1) {
    {
      const QSignalBlocker block(ui->backLightCheck);
      ui->backLightCheck->setChecked(value == 1);
    }
    deviceValues.take(ui->backLightCheck);
  }
  arrange([this, threeValues] {
    ui->backLightCheck->setVisible(!threeValues);
    ui->backLightControlLabel->setVisible(threeValues);
    ui->backLightControlCombo->setVisible(threeValues);
  });
}

// ---- layout per model ---------------------------------------------------------

void UiPtzForm::showZoomLayout(bool split) {
  if (split) {
    ui->zoomInButton->setGeometry(scaledRect(273, 32, 105, 35));
    ui->zoomOutButton->setGeometry(scaledRect(380, 32, 105, 35));
    ui->smartFrameButton->show();
  } else {
    ui->zoomInButton->setGeometry(scaledRect(273, 32, 212, 35));
    ui->zoomOutButton->setGeometry(scaledRect(273, 75, 212, 35));
    ui->smartFrameButton->hide();
  }
}

void UiPtzForm::onChangeDevice(QString name, QString) {
  deviceName = name;
  const bool split = nameHasAny(deviceName, kSplitZoomModels);
  showZoomLayout(split);
  // An RH45+ splits the zoom buttons when it answers the smart-framing
  // read; until then, and when it does not, they stay whole.
  if (!split && deviceName.contains(QLatin1String("RH45+"), Qt::CaseInsensitive)) {
    const QString device = ptzpad::currentUniqueId();
    devicework::run(
        device, this,
        [facade = cameraOwner](UVCZud *) {
          int value = 0;
          return facade->getSmartFraming(&value) == 0;
        },
        [this, device, name](bool framing) {
          if (framing && device == ptzpad::currentUniqueId() && name == deviceName)
            showZoomLayout(true);
        });
  }

  const bool remoteTypeModel = nameHasAny(deviceName, kRemoteTypeModels);
  arrange([this, remoteTypeModel] {
    if (remoteTypeModel) {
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
    hideSectionIfClosed();
  });
  // The label shows the binding known until the device's own comes.
  reloadBinding((remoteTypeModel ? BindingLabel : 0) |
                (nameHasAny(deviceName, kFixedBindingModels) ? FixedBinding : RemoteButtons));
}

// ---- test mode -------------------------------------------------------------------

void UiPtzForm::hideBacklightAndBluetooth() {
  ui->backLightCheck->hide();
  ui->backLightControlLabel->hide();
  ui->backLightControlCombo->hide();
  ui->bluetoothButton->hide();
}

void UiPtzForm::applyTestLayout() {
  hideBacklightAndBluetooth();
  ui->diagnosticButton->show();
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
  hideSectionIfClosed();
}

void UiPtzForm::keepPlacesOutsideTest() {
  placesOutsideTest.clear();
  const QList<QWidget *> rearranged = {ui->backLightCheck,     ui->backLightControlLabel, ui->backLightControlCombo,
                                       ui->bluetoothButton,    ui->diagnosticButton,      ui->cameraSelectLabel,
                                       ui->bindingButton,      ui->remoteControlLabel,    ui->newRemoteControlButton,
                                       ui->oldRemoteControlButton};
  for (QWidget *widget : rearranged)
    placesOutsideTest.push_back({widget, widget->isHidden(), widget->geometry()});
}

void UiPtzForm::restorePlacesOutsideTest() {
  for (const Place &place : placesOutsideTest) {
    place.widget->setGeometry(place.geometry);
    place.widget->setHidden(place.hidden);
  }
}

void UiPtzForm::arrange(const std::function<void()> &change) {
  if (!testMode || arranging) {
    change();
    return;
  }
  // All at once on the GUI thread: nothing is painted in between.
  arranging = true;
  restorePlacesOutsideTest();
  change();
  keepPlacesOutsideTest();
  applyTestLayout();
  arranging = false;
}

void UiPtzForm::onTestCamera() {
  if (!testMode) {
    keepPlacesOutsideTest();
    testMode = true;
  }
  applyTestLayout();
}

// The page is as it was before the test, with what changed of it meanwhile.
void UiPtzForm::leaveTestMode() {
  emit finishDiagnostic();
  if (testMode) {
    testMode = false;
    restorePlacesOutsideTest();
  }
  onloadCameraSetting();
}

void UiPtzForm::onAbortDiagnostic() { leaveTestMode(); }
void UiPtzForm::on_diagnosticButton_clicked() { leaveTestMode(); }

void UiPtzForm::onSetFactoryDefault() {
  onloadCameraSetting();
  QTimer::singleShot(kFactoryReloadMs, this, &UiPtzForm::onloadCameraSetting);
  reloadBinding(BindingLabel | (nameHasAny(deviceName, kFixedBindingModels) ? FixedBinding : RemoteButtons));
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
  if (nameHasAny(deviceName, {"RH63", "TL46+", "RH61 Pro", "KD61 Pro", "TL47"}))
    writeOrTell(nullptr, ptzpad::currentUniqueId(), tr("Smart Framing"),
                [](IfCamera &c) { return c.setSmartFraming(1, IfCamera::Master); });
}

void UiPtzForm::on_bluetoothButton_clicked() {
  if (!bluetooth)
    return;
  const auto failed = [this, ticket = asked.ask(tr("Bluetooth Pairing"))] { asked.fail(this, ticket); };
  const bool posted = devicework::run(
      bluetoothDevice(), this,
      [facade = bluetooth](UVCZud *) {
        facade->reOpenHid(kBluetoothChannel, kBluetoothDevice);
        facade->setMode(kBluetoothChannel);
        int scratch = 0;
        facade->getPairingState(&scratch, kBluetoothDevice);
        return facade->enablePairing(kBluetoothDevice) == 0 && facade->startManualPairing(kBluetoothDevice) == 0;
      },
      [this, failed](bool started) {
        if (!started) {
          failed();
          return;
        }
        pairTimer.start(kPairingWindowMs);
        checkTimer.start(kPairingPollMs);
      });
  if (!posted)
    failed();
}

// The pairing window is over: the poll ends with it, so a speakerphone that
// keeps reporting "pairing" is not asked forever.
void UiPtzForm::onPairTimerTick() {
  pairTimer.stop();
  checkTimer.stop();
}

// One poll at a time: a speakerphone slower than the poll is asked again
// once it has answered.
void UiPtzForm::onCheckTimerTick() {
  if (!bluetooth || pairingPollPending)
    return;
  struct State {
    bool read = false;
    int state = -1;
  };
  pairingPollPending = devicework::run(
      bluetoothDevice(), this,
      [facade = bluetooth](UVCZud *) {
        State s;
        s.read = facade->getPairingState(&s.state, kBluetoothDevice) == 0;
        return s;
      },
      [this](const State &s) {
        pairingPollPending = false;
        if (!s.read)
          return;
        pairingState = s.state;
        if (pairingState != kPairingInProgress) {
          checkTimer.stop();
          pairTimer.stop();
        }
      });
}
