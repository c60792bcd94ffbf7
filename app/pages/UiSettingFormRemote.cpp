// The settings page's whole-page actions: Cancel, Save, Factory Default, the
// USB-mode and H.264 restarts, and what the remote side and the
// troubleshooting archive ask of the page (export, import, HTML, factory
// default, microphone mute).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextStream>
#include <QThread>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "IfFirmwareDownloader.h"
#include "IfPhone.h"
#include "MacAppService.h"
#include "PageSupport.h"
#include "SettingHtml.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiSettingForm.h"
#include "UiSettingFormUi.h"

namespace {

const char kSettingFile[] = "voda_setting_info";
const char kSettingGroup[] = "SETTING";

// audioCombo index -> (audio, audio processing).
const int kAudioPairs[3][2] = {{1, 1}, {1, 0}, {0, 0}};

} // namespace

// ---- button pictures ---------------------------------------------------------------

void UiSettingForm::on_defaultButton_pressed() {
  ui->defaultButton->setStyleSheet(
      QStringLiteral("QPushButton#defaultButton{border-image:url(:/images/bin/images/buttonWidth212-dn.png);}"));
}
void UiSettingForm::on_cancelButton_pressed() {
  ui->cancelButton->setStyleSheet(
      QStringLiteral("QPushButton#cancelButton{border-image:url(:/images/bin/images/buttonWidth101-dn.png);}"));
}
void UiSettingForm::on_saveButton_pressed() {
  ui->saveButton->setStyleSheet(
      QStringLiteral("QPushButton#saveButton{border-image:url(:/images/bin/images/buttonWidth101-dn.png);}"));
}
void UiSettingForm::on_defaultButton_released() {
  ui->defaultButton->setStyleSheet(
      QStringLiteral("QPushButton#defaultButton{border-image:url(:/images/bin/images/buttonWidth212.png);}"));
}
void UiSettingForm::on_cancelButton_released() {
  ui->cancelButton->setStyleSheet(
      QStringLiteral("QPushButton#cancelButton{border-image:url(:/images/bin/images/buttonWidth101.png);}"));
}
void UiSettingForm::on_saveButton_released() {
  ui->saveButton->setStyleSheet(
      QStringLiteral("QPushButton#saveButton{border-image:url(:/images/bin/images/buttonWidth101.png);}"));
}

// ---- Cancel ----------------------------------------------------------------------------

void UiSettingForm::on_cancelButton_clicked() {
  if (UVCZudManager::getInstance()->legacyPagesDisabled)
    return;
  const SavedSettingValues &s = savedValues;
  if (camera) {
    int scratch = 0;
    if (camera->getWhiteBalance(&scratch) == 0) {
      ui->autoWhiteBalanceCheck->setChecked(s.autoWhiteBalance != 0);
      ui->whiteBalanceHorizontalSlider->setValue(s.whiteBalance);
    } else {
      ui->whiteBalanceCombo->setCurrentIndex(s.whiteBalance);
    }
  }
  ui->fovCombo->setCurrentIndex(s.fov);
  ui->noiseFilterCombo->setCurrentIndex(s.noiseFilter);
  ui->frequencyCombo->setCurrentIndex(nameHas({"RH63", "RH61 Pro", "KD61 Pro"}) ? s.powerLineFrequency - 1
                                                                                 : s.powerLineFrequency);
  const QList<QPair<QComboBox *, int>> plain = {
      {ui->brightnessCombo, s.brightness}, {ui->aspectRatioCombo, s.aspectRatio},
      {ui->sharpnessCombo, s.sharpness},   {ui->saturationCombo, s.saturation},
      {ui->lowLightCompensationCombo, s.lowLightCompensation},
      {ui->tiltAngleCompensationCombo, s.tiltAngleCompensation},
      {ui->wdrCombo, s.wdr},               {ui->flipCombo, s.flip},
      {ui->mirrorCombo, s.mirror},         {ui->addrCombo, s.cameraAddress},
      {ui->miracastCombo, s.miracast},     {ui->rs485Combo, s.rs485},
      {ui->protocolCombo, s.controlProtocol}, {ui->viscaOverIpCombo, s.viscaOverIp},
      {ui->baudRateCombo, s.baudRate}};
  for (const auto &p : plain)
    p.first->setCurrentIndex(p.second);
  ui->H264Combo->setCurrentIndex(1 - s.h264Stream);
  const QList<QPair<QComboBox *, int>> more = {
      {ui->allowRemoteAccessCombo, s.allowRemoteAccess}, {ui->onScreenMenuCombo, s.onScreenMenu},
      {ui->autoFocusCombo, s.autoFocusMode},             {ui->autoFrameCombo, s.trackingMode},
      {ui->frameTrackingSpeedCombo, s.frameTrackingSpeed}, {ui->autoFramePosCombo, s.smartFramePreset},
      {ui->numericKeyControlCombo, s.numericKeyControl}};
  for (const auto &p : more)
    p.first->setCurrentIndex(p.second);
  ui->focusHorizontalSlider->setValue(s.focus);
  ui->autoFocusCheckBox->setChecked(s.autoFocus != 0);
  if (nameHas({"RH63", "TL46", "TL47", "RH61 Pro", "KD61 Pro"}))
    ui->homePositionCombo->setCurrentIndex(s.homePosition == 0 ? 2 : s.homePosition == 10 ? 1 : 0);
  else
    ui->homePositionCombo->setCurrentIndex(s.homePosition);
  ui->openGLCombo->setCurrentIndex(s.openGL);
  if (nameHas({"RH63HI"}))
    ui->sleepPositionCombo->setCurrentIndex(s.sleepPosition);
  else if (nameHas({"RH63"}))
    ui->sleepPositionCombo->setCurrentIndex(s.sleepPosition == 9 ? 1 : 0);
  else
    ui->sleepPositionCombo->setCurrentIndex(s.sleepPosition);
  ui->phoneInJackCombo->setCurrentIndex(s.phoneInJack);
  ui->fastZoomTrackingCombo->setCurrentIndex(s.fastZoomTracking);
  ui->usbDataTransferModeCombo->setCurrentIndex(s.usbDataTransferMode);
  ui->usbAudioCombo->setCurrentIndex(s.usbAudio);
  ui->noiseReductionHorizontalSlider->setValue(s.noiseReduction);
  int audioIndex = -1;
  for (int i = 0; i < 3; ++i)
    if (kAudioPairs[i][0] == s.audio && kAudioPairs[i][1] == s.audioProcessing)
      audioIndex = i;
  ui->audioCombo->setCurrentIndex(audioIndex);
  if (nameHas({"RH61", "KD61+", "RH63", "KD61 Pro"})) {
    ui->wallPowerSleepCombo->setCurrentIndex(s.wallPowerSleep);
    return;
  }
  if (!nameHas({"TL46", "TL47"}))
    return;
  ui->gainCombo->setCurrentIndex(s.gainControl);
  ui->beamformingCombo->setCurrentIndex(s.beamforming);
  ui->audioFenceCombo->setCurrentIndex(s.audioFence);
  ui->aecCombo->setCurrentIndex(s.echoCancellation);
  ui->noiseHorizontalSlider->setValue(s.noiseSuppression);
  ui->kbPaperCombo->setCurrentIndex(s.keyboardNoiseSuppression);
  ui->phoneInJackSpeakerphoneCombo->setCurrentIndex(s.speakerphonePhoneInJack);
  ui->expansionMicMuteCombo->setCurrentIndex(s.expansionMicMute);
  ui->wallPowerSleepCombo->setCurrentIndex(s.wallPowerSleep);
  ui->autoPowerOnCombo->setCurrentIndex(s.autoPowerOn);
  ui->disableDeviceButtonsCombo->setCurrentIndex(s.deviceButtons);
  ui->displaylinkCombo->setCurrentIndex(s.displayLink);
}

// ---- Save -------------------------------------------------------------------------------

void UiSettingForm::on_saveButton_clicked() {
  if (!waitTimer.isActive() && !waitCursorPushed) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursorPushed = true;
  }
  waitTimer.start();
  SavedSettingValues &s = savedValues;
  if (camera) {
    // Whether the device reads a white balance decides which control is
    // kept: asked on the device's worker, the controls taken as they are now.
    const int autoWhiteBalance = ui->autoWhiteBalanceCheck->isChecked() ? 1 : 0;
    const int temperature = ui->whiteBalanceHorizontalSlider->value();
    const int preset = ui->whiteBalanceCombo->currentIndex();
    const auto keep = [this, autoWhiteBalance, temperature, preset](bool readable) {
      if (readable) {
        savedValues.autoWhiteBalance = autoWhiteBalance;
        savedValues.whiteBalance = temperature;
      } else {
        savedValues.whiteBalance = preset;
      }
    };
    if (!devicework::run(
            pageDeviceId(), this,
            [camera = camera](UVCZud *) {
              int scratch = 0;
              return camera->getWhiteBalance(&scratch) == 0;
            },
            keep))
      keep(false);
  }
  s.fov = ui->fovCombo->currentIndex();
  s.noiseFilter = ui->noiseFilterCombo->currentIndex();
  s.brightness = ui->brightnessCombo->currentIndex();
  s.aspectRatio = ui->aspectRatioCombo->currentIndex();
  s.sharpness = ui->sharpnessCombo->currentIndex();
  s.saturation = ui->saturationCombo->currentIndex();
  s.lowLightCompensation = ui->lowLightCompensationCombo->currentIndex();
  s.tiltAngleCompensation = ui->tiltAngleCompensationCombo->currentIndex();
  s.wdr = ui->wdrCombo->currentIndex();
  s.flip = ui->flipCombo->currentIndex();
  s.mirror = ui->mirrorCombo->currentIndex();
  s.cameraAddress = ui->addrCombo->currentIndex();
  s.miracast = ui->miracastCombo->currentIndex();
  s.rs485 = ui->rs485Combo->currentIndex();
  s.controlProtocol = ui->protocolCombo->currentIndex();
  s.viscaOverIp = ui->viscaOverIpCombo->currentIndex();
  s.baudRate = ui->baudRateCombo->currentIndex();
  s.allowRemoteAccess = ui->allowRemoteAccessCombo->currentIndex();
  s.onScreenMenu = ui->onScreenMenuCombo->currentIndex();
  s.autoFocusMode = ui->autoFocusCombo->currentIndex();
  s.trackingMode = ui->autoFrameCombo->currentIndex();
  s.frameTrackingSpeed = ui->frameTrackingSpeedCombo->currentIndex();
  s.smartFramePreset = ui->autoFramePosCombo->currentIndex();
  s.numericKeyControl = ui->numericKeyControlCombo->currentIndex();
  s.powerLineFrequency = ui->frequencyCombo->currentData().toInt();
  s.h264Stream = 1 - ui->H264Combo->currentIndex();
  // The login item follows the hot-key switch: hot keys need the program running.
  const int hotKeys = ui->numericKeyControlCombo->currentIndex();
  MacAppService::getInstance()->setLaunchAtLogin(hotKeys != 0 ? 1 : 0);
  iniSettings.setValue(kSettingFile, kSettingGroup, QStringLiteral("numericKeyControl"), QString::number(hotKeys));
  s.focus = ui->focusHorizontalSlider->value();
  s.autoFocus = ui->autoFocusCheckBox->isChecked() ? 1 : 0;
  s.homePosition = ui->homePositionCombo->currentIndex();
  s.openGL = ui->openGLCombo->currentIndex();
  s.sleepPosition = ui->sleepPositionCombo->currentIndex();
  s.phoneInJack = ui->phoneInJackCombo->currentIndex();
  s.fastZoomTracking = ui->fastZoomTrackingCombo->currentIndex();
  s.usbDataTransferMode = ui->usbDataTransferModeCombo->currentIndex();
  s.usbAudio = ui->usbAudioCombo->currentIndex();
  s.noiseReduction = ui->noiseReductionHorizontalSlider->value();
  iniSettings.setValue(kSettingFile, kSettingGroup, QStringLiteral("openGL"),
                       QString::number(ui->openGLCombo->currentIndex()));
  const int audio = ui->audioCombo->currentIndex();
  if (audio >= 0 && audio <= 2) {
    s.audio = kAudioPairs[audio][0];
    s.audioProcessing = kAudioPairs[audio][1];
  }
}

void UiSettingForm::onWaitTimerTick() {
  waitTimer.stop();
  // Save's wait cursor goes again; the override stack must not grow.
  if (waitCursorPushed) {
    QGuiApplication::restoreOverrideCursor();
    waitCursorPushed = false;
  }
}

// ---- Factory Default -------------------------------------------------------------------

void UiSettingForm::runResetSequence(const QString &uniqueId, int keepIp, int keepPassword, int index,
                                    std::function<void(int)> done) {
  struct Outcome {
    int camera = 0;
    int phone = 0;
  };
  // The resets run on the device's worker, the page's reload after them on
  // the GUI thread.
  const auto reset = [camera = camera, phone = phone, downloader = firmwareDownloader, keepIp, keepPassword,
                      index](UVCZud *) {
    Outcome outcome;
    if (camera && camera->factoryDefault(keepIp, keepPassword, index) != 0)
      outcome.camera = -1;
    if (phone) {
      if (downloader)
        downloader->reOpenHid(1);
      // A device without a speakerphone function has nothing to reset there.
      outcome.phone = phone->factoryDefault(index);
    }
    return outcome;
  };
  const auto reload = [this, index, done](const Outcome &outcome) {
    if (camera) {
      emit setFactoryDefault();
      loadCameraValues(true, false);
      QTimer::singleShot(2000, this, &UiSettingForm::onloadCameraSetting);
    }
    if (phone) {
      if (outcome.phone != 0)
        qDebug() << "UiSettingForm: the speakerphone factory default answered" << outcome.phone;
      loadSpeakerphoneValues();
      QTimer::singleShot(2000, this, &UiSettingForm::onloadZivuSetting);
      ui->defaultButton->setEnabled(false);
      QTimer::singleShot(1500, this, &UiSettingForm::finishLoading);
    }
    factoryDefaultResult = outcome.camera;
    if (outcome.camera != 0)
      qWarning() << "UiSettingForm: factory default of device" << index << "failed";
    emit factoryDefaultFinished(factoryDefaultResult);
    if (done)
      done(factoryDefaultResult);
  };
  if (!devicework::run(uniqueId, this, reset, reload)) {
    qWarning() << "UiSettingForm: factory default of device" << index << "not run: the device takes no more work";
    factoryDefaultResult = -1;
    emit factoryDefaultFinished(factoryDefaultResult);
    if (done)
      done(factoryDefaultResult);
  }
}

void UiSettingForm::runFactoryDefault(const QString &uniqueId, int keepIp, int keepPassword, int index,
                                      std::function<void(int)> done) {
  runResetSequence(uniqueId, keepIp, keepPassword, index, std::move(done));
}

void UiSettingForm::on_defaultButton_clicked() {
  const auto answer = QMessageBox::warning(
      this, tr("Warning"),
      tr("Once clicked Factory Default, video screen will be closed automatically.") + QLatin1Char('\n') +
          tr("Do you want to continue?"),
      QMessageBox::Yes | QMessageBox::No);
  if (answer != QMessageBox::Yes)
    return;
  emit changeCameraState(false);
  // The camera view closes first: the reset is posted from the event loop.
  QTimer::singleShot(0, this, [this] {
    runResetSequence(pageDeviceId(), 0, 0, UVCZudManager::MasterIndex,
                     [this, ticket = asked.ask(tr("Factory Default"))](int result) {
                       if (result != 0)
                         asked.fail(this, ticket);
                     });
    savedValues.openGL = 1;
    savedValues.numericKeyControl = 1;
    iniSettings.setValue(kSettingFile, kSettingGroup, QStringLiteral("openGL"), QStringLiteral("1"));
    iniSettings.setValue(kSettingFile, kSettingGroup, QStringLiteral("numericKeyControl"), QStringLiteral("1"));
  });
}

void UiSettingForm::onFactoryDefault(int keepIp, int keepPassword, int index) {
  UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(index);
  runResetSequence(zud ? zud->getDeviceInfo().uniqueId : QString(), keepIp, keepPassword, index, {});
}

// ---- device work -----------------------------------------------------------------------

QString UiSettingForm::pageDeviceId() const {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  return master ? master->getDeviceInfo().uniqueId : QString();
}

void UiSettingForm::toPageDevice(std::function<void()> work) {
  devicework::run(
      pageDeviceId(), this,
      [work = std::move(work)](UVCZud *) {
        work();
        return true;
      },
      [](bool) {});
}

void UiSettingForm::writeCamera(QWidget *control, std::function<int(IfCamera &)> write) {
  if (camera)
    writeToPageDevice(control, [camera = camera, write = std::move(write)] { return write(*camera); });
}

void UiSettingForm::writePhone(QWidget *control, std::function<int(IfPhone &)> write) {
  if (phone)
    writeToPageDevice(control, [phone = phone, write = std::move(write)] { return write(*phone); });
}

void UiSettingForm::writeToPageDevice(QWidget *control, std::function<int()> write) {
  // An import answers for itself: its writes are no action asked here.
  const bool told = isVisible() && !importInProgress;
  const pagesupport::AskedActions::Ticket ticket =
      told ? asked.ask(tr("Setting")) : pagesupport::AskedActions::Ticket();
  const int value = pagesupport::DeviceValues::shown(control);
  const auto written = [this, ticket, control, value](int result) {
    if (deviceValues.answered(control, value, result == 0))
      followPutBack(control);
    if (result != 0)
      asked.fail(this, ticket);
  };
  const bool posted = devicework::run(
      pageDeviceId(), this, [write = std::move(write)](UVCZud *) { return write(); }, written);
  if (!posted)
    written(-1);
}

void UiSettingForm::afterDeviceWork(std::function<void()> done) {
  // The device's worker runs its work in order: this piece ends after the
  // writes posted before it.
  auto pending = std::make_shared<std::function<void()>>(std::move(done));
  const bool posted = devicework::run(
      pageDeviceId(), this, [](UVCZud *) { return true; }, [pending](bool) { (*pending)(); });
  if (!posted)
    (*pending)();
}

void UiSettingForm::onloadCameraSetting() { loadCameraValues(true, true); }
void UiSettingForm::onloadZivuSetting() { loadSpeakerphoneValues(); }
void UiSettingForm::finishLoading() { ui->defaultButton->setEnabled(true); }
void UiSettingForm::onIspCompleted() { loadCameraValues(false, true); }
void UiSettingForm::onIspReboot(bool rebooting) { ispRebooting = rebooting; }

// ---- device restarts -------------------------------------------------------------------

QString UiSettingForm::deviceShortName() const { return deviceName.section(QLatin1Char('('), 0, 0); }

void UiSettingForm::putBack(QComboBox *combo, int index) {
  {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
  }
  deviceValues.take(combo);
}

void UiSettingForm::openWaitBox() {
  // The time-out runs while the box is open: a device that never comes
  // back must not leave the program in a modal box for good. The box is
  // window-modal and the event loop goes on; it tells its end.
  auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"), tr("Please wait...."), QMessageBox::NoButton, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  waitBox = box;
  connect(box, &QMessageBox::finished, this, [this] {
    waitBox = nullptr;
    emit setRebooting(false);
  });
  box->open();
}

void UiSettingForm::keepRestartQuiet(bool quietly) {
  // A remote apply ends before the device's answer says whether a restart
  // starts: it stays quiet until that answer.
  if (quietly)
    restartStarted = true;
}

void UiSettingForm::noRestartAfterAll(bool quietly) {
  if (quietly && !closeWaitTimer.isActive())
    restartPending = false;
}

void UiSettingForm::on_usbDataTransferModeCombo_currentIndexChanged(int index) {
  if (index < 0 || !camera)
    return;
  const bool quietly = restartPending;
  keepRestartQuiet(quietly);
  devicework::run(
      pageDeviceId(), this,
      [camera = camera](UVCZud *) {
        int mode = -1;
        return camera->getUsbTransferMode(&mode) == 0 ? mode : -1;
      },
      [this, index, quietly](int mode) { changeUsbTransferMode(index, mode, quietly); });
}

void UiSettingForm::changeUsbTransferMode(int index, int mode, bool quietly) {
  if (mode < 0) {
    // Nothing was written: the combo shows what the device had.
    putBack(ui->usbDataTransferModeCombo, savedValues.usbDataTransferMode);
    noRestartAfterAll(quietly);
    return;
  }
  if (mode == index) {
    noRestartAfterAll(quietly);
    return;
  }
  emit setRebooting(true);
  const auto closeHid = [downloader = firmwareDownloader] {
    if (downloader)
      downloader->reOpenHid(0);
  };
  if (waitBox) {
    toPageDevice(closeHid);
    return;
  }
  // HID closed, the mode written, a second for the device, then the end of
  // the change told: on the device's worker, in that order.
  toPageDevice([closeHid, camera = camera, downloader = firmwareDownloader, index] {
    closeHid();
    camera->setUsbTransferMode(index);
    QThread::msleep(1000);
    if (downloader)
      downloader->setIspDone();
  });
  restartStarted = true;
  if (!quietly)
    QMessageBox::warning(this, tr("Warning"),
                         tr("Changing USB Data Transfer Mode setting requires restarting %1 conference camera.  %2 "
                            "will be back online later.")
                                 .arg(deviceShortName(), deviceShortName()) +
                             QLatin1Char('\n'),
                         QMessageBox::Ok);
  if (!deviceName.isEmpty()) {
    deviceName.clear();
    refreshModelItems();
  }
  closeWaitTimer.start(30000);
  if (!quietly)
    openWaitBox();
}

void UiSettingForm::onChangeTransferMode() { on_usbDataTransferModeCombo_currentIndexChanged(1); }

void UiSettingForm::on_H264Combo_currentIndexChanged(int index) {
  if (index < 0 || !camera)
    return;
  const bool quietly = restartPending;
  keepRestartQuiet(quietly);
  devicework::run(
      pageDeviceId(), this,
      [camera = camera](UVCZud *) {
        int value = -1;
        return camera->getH264Stream(&value) == 0 ? value : -1;
      },
      [this, index, quietly](int value) { changeH264Stream(index, value, quietly); });
}

void UiSettingForm::changeH264Stream(int index, int value, bool quietly) {
  if (value < 0) {
    putBack(ui->H264Combo, 1 - savedValues.h264Stream);
    noRestartAfterAll(quietly);
    return;
  }
  if (value == 1 - index) {
    noRestartAfterAll(quietly);
    return;
  }
  emit setRebooting(true);
  if (waitBox)
    return;
  if (!quietly)
    QMessageBox::warning(this, tr("Warning"),
                         tr("Changing H.264 setting requires restarting %1 conference camera.  %2 will be back online "
                            "in about 30 seconds.")
                                 .arg(deviceShortName(), deviceShortName()) +
                             QLatin1Char('\n'),
                         QMessageBox::Ok);
  writeCamera(ui->H264Combo, [stream = 1 - index](IfCamera &device) { return device.setH264Stream(stream); });
  restartStarted = true;
  closeWaitTimer.start(100000);
  if (!quietly)
    openWaitBox();
}

void UiSettingForm::finishRestart() {
  closeWaitTimer.stop();
  if (waitBox)
    waitBox->reject();
  if (restartPending) {
    restartPending = false;
    emit setRebooting(false);
  }
}

void UiSettingForm::onDeviceAdd() {
  qDebug() << "UiSettingForm::onDeviceAdd()";
  if (camera)
    finishRestart();
  if (phone)
    loadSpeakerphoneValues();
}

void UiSettingForm::onCloseWaitMessage() { finishRestart(); }

// ---- export, import and the remote requests --------------------------------------------

void UiSettingForm::onSaveSettings(QString folder) {
  QFile file(QStringLiteral("%1/settings.txt").arg(folder));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    qWarning() << "UiSettingForm: cannot write the settings export" << file.fileName() << file.errorString();
  } else {
    QTextStream out(&file);
    for (QWidget *widget : findChildren<QWidget *>()) {
      const QString name = widget->objectName();
      if (!shownWithRow(widget))
        continue;
      if (name.contains(QLatin1String("Combo")))
        if (auto *combo = qobject_cast<QComboBox *>(widget))
          out << name << '=' << combo->currentText() << "\r\n";
      if (name.contains(QLatin1String("Edit")))
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
          out << name << '=' << edit->text() << "\r\n";
      if (name.contains(QLatin1String("Check")))
        if (auto *box = qobject_cast<QCheckBox *>(widget))
          out << name << '=' << (box->isChecked() ? "1" : "0") << "\r\n";
    }
  }
  emit switchToDiagnostic();
}

int UiSettingForm::applySetting(const QString &objectName, const QString &value) {
  QWidget *target = nullptr;
  for (QWidget *widget : findChildren<QWidget *>()) {
    if (widget->objectName() == objectName) {
      target = widget;
      break;
    }
  }
  if (!target || objectName.isEmpty()) {
    qWarning() << "UiSettingForm: no setting is called" << objectName;
    return 0;
  }
  if (!shownWithRow(target)) {
    qWarning() << "UiSettingForm: the setting" << objectName << "is not offered for this device";
    return 0;
  }
  // Settings applied from outside restart the device without asking.
  const bool wasPending = restartPending;
  restartPending = true;
  importInProgress = true;
  restartStarted = false;
  bool ok = false;
  bool applied = false;
  if (objectName.contains(QLatin1String("Combo"))) {
    auto *combo = qobject_cast<QComboBox *>(target);
    const int n = value.toInt(&ok);
    if (combo && ok && n >= 0 && n < combo->count()) {
      combo->setCurrentIndex(n);
      applied = true;
    } else {
      qWarning() << "UiSettingForm: refused" << objectName << value << "(an item number from 0 to"
                 << (combo ? combo->count() - 1 : -1) << "is expected)";
    }
  }
  if (objectName.contains(QLatin1String("Edit"))) {
    // Every edit of the page holds a number beside its slider.
    auto *edit = qobject_cast<QLineEdit *>(target);
    value.toInt(&ok);
    if (edit && ok) {
      edit->setText(value);
      applied = true;
    } else {
      qWarning() << "UiSettingForm: refused" << objectName << value << "(a number is expected)";
    }
  }
  if (objectName.contains(QLatin1String("Slider"))) {
    auto *slider = qobject_cast<QSlider *>(target);
    const int n = value.toInt(&ok);
    if (slider && ok && n >= slider->minimum() && n <= slider->maximum()) {
      slider->setValue(n);
      applied = true;
    } else {
      qWarning() << "UiSettingForm: refused" << objectName << value << "(outside"
                 << (slider ? slider->minimum() : 0) << "to" << (slider ? slider->maximum() : 0) << ")";
    }
  }
  if (objectName.contains(QLatin1String("Check"))) {
    if (auto *box = qobject_cast<QCheckBox *>(target)) {
      box->setChecked(value == QLatin1String("true"));
      applied = true;
    }
  }
  importInProgress = false;
  // Only a restart this apply started keeps the restart quiet until the
  // device is back; otherwise the user's own changes ask again.
  if (!restartStarted)
    restartPending = wasPending;
  return applied ? 1 : 0;
}

void UiSettingForm::onImportSettings(QString text) {
  const QStringList parts = text.split(QLatin1Char(','));
  for (int i = 0; i < parts.size() / 2; ++i)
    applySetting(parts[2 * i], parts[2 * i + 1]);
}

void UiSettingForm::onGenerateSettingHtml(QString *html) {
  if (!html)
    return;
  QList<SettingHtmlItem> items;
  for (QWidget *row : findChildren<QWidget *>()) {
    const QString rowName = row->objectName();
    if ((!rowName.contains(QLatin1String("Frame")) && !rowName.contains(QLatin1String("frame"))) || row->isHidden())
      continue;
    const QList<QWidget *> inside = row->findChildren<QWidget *>();
    bool hasCheck = false;
    for (QWidget *w : inside)
      if (w->objectName().contains(QLatin1String("Check")) && !w->isHidden())
        hasCheck = true;
    SettingHtmlItem item;
    for (QWidget *w : inside) {
      const QString name = w->objectName();
      if (w->isHidden())
        continue;
      if (name.contains(QLatin1String("Check"))) {
        item.check = qobject_cast<QCheckBox *>(w);
      } else if (name.contains(QLatin1String("Slider")) && qobject_cast<QSlider *>(w)) {
        item.control = w;
        item.kind = hasCheck ? SettingHtmlItem::SliderWithCheck : SettingHtmlItem::Slider;
      } else if (name.contains(QLatin1String("Combo")) && qobject_cast<QComboBox *>(w)) {
        item.control = w;
        item.kind = SettingHtmlItem::Combo;
      } else if (name.toLower().contains(QLatin1String("label"))) {
        if (auto *label = qobject_cast<QLabel *>(w); label && label->text() != QLatin1String("Off"))
          item.title = label->text();
      }
    }
    if (item.kind != 0)
      items << item;
  }
  *html = genSettingHtml(items);
}
