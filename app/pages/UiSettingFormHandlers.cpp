// The settings page's control handlers: every control writes its setting to
// the device the moment it changes, whoever changes it (user, Cancel, import),
// on the worker of the device the master stands for. A write the device
// refuses puts its control back to the device's value.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "IfPhone.h"
#include "UVCZud.h"
#include "PageSupport.h"
#include "UVCZudManager.h"
#include "UiHotkeysControlDialog.h"
#include "UiSettingForm.h"
#include "UiVStreamDialog.h"
#include "UiSettingFormUi.h"

namespace {

const char kSettingFile[] = "voda_setting_info";
const char kSettingGroup[] = "SETTING";

// The process's first language change only re-translates the page.
bool languageChangeSeen = false;

int decimal(const QString &text) { return text.toInt(); }

} // namespace

bool UiSettingForm::shownWithRow(const QWidget *widget) const {
  // Explicit hides only: the page works the same whether or not it is on
  // screen (the program keeps its main window hidden).
  return widget && !widget->isHidden() && (!widget->parentWidget() || !widget->parentWidget()->isHidden());
}

// A combo without a current item (-1) writes nothing: 0xFF is no setting.
// The write of the value `control` shows runs on the device's worker;
// `call` names only `index` and copies.
#define CAMERA_WRITE(control, call)                                                                                    \
  if (index < 0 || !camera)                                                                                            \
    return;                                                                                                            \
  writeCamera(control, [=](IfCamera &device) { return device.call; })

#define PHONE_WRITE(control, call)                                                                                     \
  if (index < 0 || !phone)                                                                                             \
    return;                                                                                                            \
  writePhone(control, [=](IfPhone &device) { return device.call; })

// ---- direct combo writes -------------------------------------------------------------

void UiSettingForm::on_brightnessCombo_currentIndexChanged(QString text) {
  if (camera && !text.isEmpty())
    writeCamera(ui->brightnessCombo, [level = decimal(text)](IfCamera &device) { return device.setBrightness(level); });
}
void UiSettingForm::on_sharpnessCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->sharpnessCombo, setSharpness(index));
}
void UiSettingForm::on_noiseFilterCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->noiseFilterCombo, setNoiseFilter(index));
}
void UiSettingForm::on_frequencyCombo_currentIndexChanged(int index) {
  const int frequency = ui->frequencyCombo->itemData(index).toInt();
  CAMERA_WRITE(ui->frequencyCombo, setPowerLineFrequency(frequency));
}
void UiSettingForm::on_aspectRatioCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->aspectRatioCombo, setAspectRatio(index));
}
void UiSettingForm::on_flipCombo_currentIndexChanged(int index) { CAMERA_WRITE(ui->flipCombo, setFlip(index)); }
void UiSettingForm::on_mirrorCombo_currentIndexChanged(int index) { CAMERA_WRITE(ui->mirrorCombo, setMirror(index)); }
void UiSettingForm::on_addrCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->addrCombo, setCameraAddress(index + 1));
}
void UiSettingForm::on_rs485Combo_currentIndexChanged(int index) { CAMERA_WRITE(ui->rs485Combo, setRs485(index)); }
void UiSettingForm::on_protocolCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->protocolCombo, setControlProtocol(index));
}
void UiSettingForm::on_baudRateCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->baudRateCombo, setBaudRate(index));
}

// ---- the other combo handlers ------------------------------------------------------

void UiSettingForm::on_whiteBalanceCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->whiteBalanceCombo, setWhiteBalancePreset(index));
}
void UiSettingForm::on_miracastCombo_currentIndexChanged(int index) {
  // No device offers Miracast: the facade answers -1 without a request.
  int value = 0;
  if (index >= 0 && camera)
    camera->getMiracast(&value);
}
void UiSettingForm::on_onScreenMenuCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->onScreenMenuCombo, setOnScreenMenu(index));
}
void UiSettingForm::on_autoFocusCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->autoFocusCombo, setAutoFocusMode(index));
}
void UiSettingForm::on_homePositionCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->homePositionCombo, setHomePosition(index, 0));
}
void UiSettingForm::on_sleepPositionCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->sleepPositionCombo, setSleepPosition(index, 0));
}
void UiSettingForm::on_audioCombo_currentIndexChanged(int index) {
  // Each item stands for a pair: audio on/off and audio processing.
  static const int pairs[3][2] = {{1, 1}, {1, 0}, {0, 0}};
  if (!camera || index < 0 || index > 2)
    return;
  writeCamera(ui->audioCombo, [audio = pairs[index][0], processing = pairs[index][1]](IfCamera &device) {
    const int audioWritten = device.setAudio(audio);
    return device.setAudioProcessing(processing) != 0 ? -1 : audioWritten;
  });
}
void UiSettingForm::on_phoneInJackCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->phoneInJackCombo, setPhoneInJack(index));
}
void UiSettingForm::on_openGLCombo_currentIndexChanged(int index) {
  iniSettings.setValue(kSettingFile, kSettingGroup, QStringLiteral("openGL"), QString::number(index));
  emit setEnableOpenGL(index == 0 ? 1 : 0);
}
void UiSettingForm::on_fastZoomTrackingCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->fastZoomTrackingCombo, setFastZoomTracking(index));
}
void UiSettingForm::on_usbAudioCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->usbAudioCombo, setUsbAudio(index));
}
void UiSettingForm::on_gainCombo_currentIndexChanged(int index) { PHONE_WRITE(ui->gainCombo, setGainControl(index)); }
void UiSettingForm::on_aecCombo_currentIndexChanged(int index) {
  PHONE_WRITE(ui->aecCombo, setEchoCancellation(index));
}
void UiSettingForm::on_kbPaperCombo_currentIndexChanged(int index) {
  PHONE_WRITE(ui->kbPaperCombo, setKeyboardNoiseSuppression(index));
}
void UiSettingForm::on_phoneInJackSpeakerphoneCombo_currentIndexChanged(int index) {
  PHONE_WRITE(ui->phoneInJackSpeakerphoneCombo, setPhoneInJack(index));
}
void UiSettingForm::on_expansionMicMuteCombo_currentIndexChanged(int index) {
  PHONE_WRITE(ui->expansionMicMuteCombo, setExpansionMicMute(index));
}
void UiSettingForm::on_autoFrameCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->autoFrameCombo, setTrackingMode(index));
}
void UiSettingForm::on_autoPowerOnCombo_currentIndexChanged(int index) {
  PHONE_WRITE(ui->autoPowerOnCombo, setAutoPowerOn(index));
}
void UiSettingForm::on_disableDeviceButtonsCombo_currentIndexChanged(int index) {
  if (!shownWithRow(ui->disableDeviceButtonsCombo))
    return;
  PHONE_WRITE(ui->disableDeviceButtonsCombo, setDeviceButtons(index));
}
void UiSettingForm::on_displaylinkCombo_currentIndexChanged(int index) {
  PHONE_WRITE(ui->displaylinkCombo, setDisplayLink(index));
}
void UiSettingForm::on_wdrCombo_currentIndexChanged(int index) {
  const int id = UVCZudManager::getInstance()->currentDeviceId;
  CAMERA_WRITE(ui->wdrCombo, setBacklight(index, id));
}
void UiSettingForm::on_fovCombo_currentIndexChanged(int index) {
  if (index < 0 || !camera)
    return;
  // Writing the field of view restarts the picture: only a real change.
  writeCamera(ui->fovCombo, [index](IfCamera &device) {
    int current = -1;
    if (device.getFov(&current) != 0 || current != index)
      return device.setFov(index);
    return 0;
  });
}
void UiSettingForm::on_viscaOverIpCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->viscaOverIpCombo, setViscaOverIp(index));
}
void UiSettingForm::on_allowRemoteAccessCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->allowRemoteAccessCombo, setRemoteAccess(index));
}
void UiSettingForm::on_beamformingCombo_currentIndexChanged(int index) {
  PHONE_WRITE(ui->beamformingCombo, setBeamforming(index));
}
void UiSettingForm::on_audioFenceCombo_currentIndexChanged(int index) {
  if (!shownWithRow(ui->audioFenceCombo))
    return;
  // Tracking follows no voice outside the fence.
  ui->autoFrameCombo->setEnabled(index != 1);
  PHONE_WRITE(ui->audioFenceCombo, setAudioFence(index));
}
void UiSettingForm::on_saturationCombo_currentIndexChanged(QString text) {
  if (camera && !text.isEmpty() && shownWithRow(ui->saturationCombo))
    writeCamera(ui->saturationCombo, [level = decimal(text)](IfCamera &device) { return device.setSaturation(level); });
}
void UiSettingForm::on_lowLightCompensationCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->lowLightCompensationCombo, setLowLightCompensation(index));
}
void UiSettingForm::on_autoFramePosCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->autoFramePosCombo, setFramingPresetPoint(index));
}
void UiSettingForm::on_frameTrackingSpeedCombo_currentIndexChanged(int index) {
  CAMERA_WRITE(ui->frameTrackingSpeedCombo, setTrackingSpeed(index));
}

void UiSettingForm::on_numericKeyControlCombo_currentIndexChanged(int index) {
  if (index < 0)
    return;
  if (camera)
    camera->setNumericKeyControl(index, UVCZudManager::MasterIndex);
  iniSettings.setValue(kSettingFile, kSettingGroup, QStringLiteral("numericKeyControl"), QString::number(index));
  if (index != 1 || importInProgress)
    return;
  // One help dialog for the page's life: each switch-on shows it again.
  if (!hotkeysDialog) {
    hotkeysDialog = new UiHotkeysControlDialog(this);
    connect(this, &UiSettingForm::resetStyleSheet, hotkeysDialog, &UiHotkeysControlDialog::onResetStyleSheet);
    connect(this, &UiSettingForm::signalLanguage, hotkeysDialog, &UiHotkeysControlDialog::onSignalLanguage);
    connect(this, &UiSettingForm::setCurrentDevice, hotkeysDialog, &UiHotkeysControlDialog::onSetCurrentDevice);
    if (styleResetSeen) {
      scaleHotkeysControlDialogWidgets();
      emit resetStyleSheet();
      emit signalLanguage(hotkeysLanguage);
    }
  }
  emit setCurrentDevice(QStringLiteral("NOTRH45"));
  hotkeysDialog->show();
}

void UiSettingForm::on_vStreamCombo_currentIndexChanged(int index) {
  if (index < 0)
    return;
  iniSettings.setValue(kSettingFile, kSettingGroup, QStringLiteral("vStream"), QString::number(index));
  if (index == 0)
    emit setStreamURL(QString(), vStreamFlag);
  else if (vStreamDialog)
    vStreamDialog->show();
}

// ---- sliders, edits and check boxes ------------------------------------------------

void UiSettingForm::onWhiteBalanceSliderValueChange(int value) {
  writeCamera(ui->whiteBalanceHorizontalSlider, [value](IfCamera &device) {
    int automatic = 0;
    if (device.getAutoWhiteBalance(&automatic) != 0)
      automatic = 0;
    return automatic == 0 ? device.setWhiteBalance(value) : 0;
  });
  const QSignalBlocker block(ui->whiteBalanceEdit);
  ui->whiteBalanceEdit->setText(QString::number(value));
}

void UiSettingForm::onWhiteBalanceEditTextChange(QString text) {
  ui->whiteBalanceHorizontalSlider->setValue(decimal(text));
}

void UiSettingForm::onWhiteBalanceEditEditingFinished() {
  const int value = qBound(2800, decimal(ui->whiteBalanceEdit->text()), 10000);
  ui->whiteBalanceEdit->setText(QString::number(value));
}

void UiSettingForm::onFocusHorizontalSliderValueChange(int value) {
  writeCamera(ui->focusHorizontalSlider, [value](IfCamera &device) {
    int automatic = 0;
    if (device.getAutoFocus(&automatic) != 0)
      automatic = 0;
    return automatic == 0 ? device.setFocus(value) : 0;
  });
  const QSignalBlocker block(ui->cameraFocusEdit);
  ui->cameraFocusEdit->setText(QString::number(value));
}

void UiSettingForm::onCameraFocusEditTextChange(QString text) { ui->focusHorizontalSlider->setValue(decimal(text)); }

void UiSettingForm::onNoiseReductionSliderValueChange(int value) {
  writeCamera(ui->noiseReductionHorizontalSlider,
              [value](IfCamera &device) { return device.setNoiseReduction(value); });
  const QSignalBlocker block(ui->noiseReductionEdit);
  ui->noiseReductionEdit->setText(QString::number(value));
}

void UiSettingForm::onNoiseReductionEditTextChange(QString text) {
  ui->noiseReductionHorizontalSlider->setValue(decimal(text));
}

void UiSettingForm::onNoiseHorizontalSliderValueChange(int value) {
  writePhone(ui->noiseHorizontalSlider, [value](IfPhone &device) { return device.setNoiseSuppression(value); });
  const QSignalBlocker block(ui->noiseSuppressionEdit);
  ui->noiseSuppressionEdit->setText(QString::number(value));
}

void UiSettingForm::onNoiseSuppressionEditTextChange(QString text) {
  ui->noiseHorizontalSlider->setValue(decimal(text));
}

void UiSettingForm::on_autoWhiteBalanceCheck_toggled(bool on) {
  if (camera) {
    // The slider shows the temperature the device then has.
    writeCamera(ui->autoWhiteBalanceCheck, [on](IfCamera &device) { return device.setAutoWhiteBalance(on ? 1 : 0); });
    devicework::run(
        pageDeviceId(), this,
        [camera = camera](UVCZud *) {
          int value = 0;
          return camera->getWhiteBalance(&value) == 0 ? value : -1;
        },
        [this](int value) {
          if (value >= 0)
            ui->whiteBalanceHorizontalSlider->setValue(value);
        });
  }
  ui->whiteBalanceHorizontalSlider->setEnabled(!on);
  ui->whiteBalanceEdit->setEnabled(!on);
}

void UiSettingForm::on_autoFocusCheckBox_toggled(bool on) {
  if (camera) {
    // The slider shows the focus the device then has.
    writeCamera(ui->autoFocusCheckBox, [on](IfCamera &device) { return device.setAutoFocus(on ? 1 : 0); });
    devicework::run(
        pageDeviceId(), this,
        [camera = camera](UVCZud *) {
          int value = 0;
          return camera->getFocus(&value, nullptr, nullptr) == 0 ? value : -1;
        },
        [this](int value) {
          if (value >= 0)
            ui->focusHorizontalSlider->setValue(value);
        });
  }
  ui->autoFocusCombo->setEnabled(on);
  ui->focusHorizontalSlider->setEnabled(!on);
  ui->cameraFocusEdit->setEnabled(!on);
}

// What follows a control that was put back to the device's value, as its
// handler would have made it, without writing anything.
void UiSettingForm::followPutBack(const QWidget *control) {
  const std::pair<const QSlider *, QLineEdit *> texts[] = {
      {ui->whiteBalanceHorizontalSlider, ui->whiteBalanceEdit},
      {ui->focusHorizontalSlider, ui->cameraFocusEdit},
      {ui->noiseReductionHorizontalSlider, ui->noiseReductionEdit},
      {ui->noiseHorizontalSlider, ui->noiseSuppressionEdit}};
  for (const auto &[slider, edit] : texts)
    if (control == slider) {
      const QSignalBlocker block(edit);
      edit->setText(QString::number(slider->value()));
    }
  if (control == ui->autoWhiteBalanceCheck) {
    const bool on = ui->autoWhiteBalanceCheck->isChecked();
    ui->whiteBalanceHorizontalSlider->setEnabled(!on);
    ui->whiteBalanceEdit->setEnabled(!on);
  } else if (control == ui->autoFocusCheckBox) {
    const bool on = ui->autoFocusCheckBox->isChecked();
    ui->autoFocusCombo->setEnabled(on);
    ui->focusHorizontalSlider->setEnabled(!on);
    ui->cameraFocusEdit->setEnabled(!on);
  } else if (control == ui->audioFenceCombo) {
    ui->autoFrameCombo->setEnabled(ui->audioFenceCombo->currentIndex() != 1);
  }
}

// ---- other slots --------------------------------------------------------------------

void UiSettingForm::onSwitchWDR() {
  const int id = UVCZudManager::getInstance()->currentDeviceId;
  if (!camera)
    return;
  // Read on the device's worker, then the other value written.
  devicework::run(
      pageDeviceId(), this,
      [camera = camera, id](UVCZud *) {
        int v = 0;
        camera->getBacklight(&v, id);
        return v;
      },
      [this, id](int v) {
        qDebug() << "onSwitchWDR id" << id << " : " << v;
        v = (v + 1) % 2;
        // One write, of the other value, for the hot key: the combo shows
        // it without its own handler writing it again.
        {
          const QSignalBlocker block(ui->wdrCombo);
          ui->wdrCombo->setCurrentIndex(v);
        }
        writeCamera(ui->wdrCombo, [v, id](IfCamera &device) { return device.setBacklight(v, id); });
      });
}

void UiSettingForm::onRefreshTrackingMode() {
  ui->autoFrameCombo->setEnabled(!shownWithRow(ui->audioFenceFrame) || ui->audioFenceCombo->currentIndex() == 0);
}

void UiSettingForm::onResetStyleSheet() {
  ui->defaultButton->setStyleSheet(QStringLiteral(
      "QPushButton#defaultButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth212.png);}"));
  ui->saveButton->setStyleSheet(QStringLiteral(
      "QPushButton#saveButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth101.png);}"));
  ui->cancelButton->setStyleSheet(QStringLiteral(
      "QPushButton#cancelButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth101.png);}"));
  styleResetSeen = true;
}

void UiSettingForm::scaleHotkeysControlDialogWidgets() {
  if (hotkeysDialog)
    pagesupport::scaleForLargeScreen(hotkeysDialog, 1.45);
}

void UiSettingForm::onGetOpenGLEnable(bool enable) { openGLEnabled = enable ? 1 : 0; }

void UiSettingForm::onRemoveDevie() {
  ui->miracastFrame->hide();
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  if ((!master || master->getDeviceList().isEmpty()) && !deviceName.isEmpty()) {
    deviceName.clear();
    refreshModelItems();
  }
}

void UiSettingForm::onChangeDevice(QString name) {
  if (name == deviceName)
    return;
  deviceName = name;
  refreshModelItems();
}

void UiSettingForm::onGetRemoteAccessTimerTick() {
  // Only the models with remote access poll it, and nothing starts the
  // timer; during a device restart the camera must not be asked.
  if (ispRebooting || !camera || !nameHas({"RH61 Pro", "KD61 Pro", "TL47"}))
    return;
  int value = 0;
  if (camera->getRemoteAccess(&value) == 0 && value >= 0 && value < ui->allowRemoteAccessCombo->count()) {
    const QSignalBlocker block(ui->allowRemoteAccessCombo);
    ui->allowRemoteAccessCombo->setCurrentIndex(value);
  }
}

void UiSettingForm::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) {
    ui->retranslateUi(this);
    if (languageChangeSeen) {
      // The lists come back in the new language; what the combos showed
      // stays (a web request asks for the page in its own language).
      QList<int> indexes;
      const QList<QComboBox *> combos = findChildren<QComboBox *>();
      for (QComboBox *combo : combos)
        indexes << combo->currentIndex();
      fillComboItems();
      for (int i = 0; i < combos.size(); ++i) {
        const QSignalBlocker block(combos[i]);
        if (indexes[i] < combos[i]->count())
          combos[i]->setCurrentIndex(indexes[i]);
      }
      refreshModelItems();
      loadCameraValues(false, false);
      loadSpeakerphoneValues();
    }
    languageChangeSeen = true;
  }
  QWidget::changeEvent(event);
}
