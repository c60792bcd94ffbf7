#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "IfIniSettings.h"
#include "PageSupport.h"

class IfCamera;
class IfFirmwareDownloader;
class IfPhone;
class QComboBox;
class QMessageBox;
class UiCamera;
class UiHotkeysControlDialog;
class UiUSBTransferModeDialog;
class UiVStreamDialog;
struct Ui_UiSettingForm;

// The values the page last read from the device or recorded with Save, one
// per setting control; Cancel puts the controls back to them.
struct SavedSettingValues {
  int whiteBalance = 0, autoWhiteBalance = 0, fov = 0, noiseFilter = 0, powerLineFrequency = 0,
      brightness = 0, aspectRatio = 0, sharpness = 0, saturation = 0, lowLightCompensation = 0,
      tiltAngleCompensation = 0, wdr = 0, flip = 0, mirror = 0, cameraAddress = 0, rs485 = 0,
      controlProtocol = 0, viscaOverIp = 0, baudRate = 0, h264Stream = 0, miracast = 0,
      allowRemoteAccess = 0, onScreenMenu = 0, autoFocusMode = 0, trackingMode = 0,
      frameTrackingSpeed = 0, smartFramePreset = 0, numericKeyControl = 0, focus = 0, autoFocus = 0,
      homePosition = 0, sleepPosition = 0, audio = 0, audioProcessing = 0, phoneInJack = 0, openGL = 0,
      fastZoomTracking = 0, usbDataTransferMode = 0, usbAudioSupport = 0, usbAudio = 0,
      noiseReduction = 0, gainControl = 0, beamforming = 0, audioFence = 0, echoCancellation = 0,
      noiseSuppression = 0, keyboardNoiseSuppression = 0, speakerphonePhoneInJack = 0,
      expansionMicMute = 0, wallPowerSleep = 0, autoPowerOn = 0, deviceButtons = 0, displayLink = 0;
};

// The camera and speakerphone settings page of the camera window: one
// scrollable column of rows, most of which write their setting to the device
// the moment their control changes, above "Factory Default", "Save" and
// "Cancel". The remote side (web settings page, set-setting, import, factory
// default, microphone mute) and the troubleshooting archive reach it through
// the camera window. The controls' object names are the keys of the export,
// the import and the web page. GUI thread only; the remote side's factory default and the
// controls' writes run on the device's worker (DeviceWork.h), the legacy
// page loads (model rows, values) call the device directly.
//
// While the registry's legacyPagesDisabled flag is set (always in the
// program) the camera load only applies the stored hot-key control setting,
// and Cancel, the speakerphone reload and the model refill do nothing.
class UiSettingForm : public QWidget {
  Q_OBJECT
public:
  UiSettingForm(QWidget *parent, UiCamera *cameraWindow);
  ~UiSettingForm() override;

  // Sets the control with this object name to the value as the user would,
  // so its handler writes the device. 1 when a control was set; 0 when no
  // shown control has the name or the value does not fit (logged).
  int applySetting(const QString &objectName, const QString &value);

  // The result of the last factory default the page ran: 0 when camera and
  // speakerphone took it, -1 when one of them failed.
  int lastFactoryDefaultResult() const { return factoryDefaultResult; }
  // Resets the device `uniqueId`, at `index`, on its worker (keeping its
  // address and its password when asked), then reloads the page and calls
  // `done` with the result (as lastFactoryDefaultResult()) on the GUI
  // thread; -1 at once when that device takes no more work.
  void runFactoryDefault(const QString &uniqueId, int keepIp, int keepPassword, int index,
                         std::function<void(int)> done);
  // `done` on the GUI thread once the device work the page has posted so
  // far (its controls' writes) has ended; at once when there is none to
  // wait for.
  void afterDeviceWork(std::function<void()> done);
  // The current device's model name; the model tests of the page use it.
  QString currentDeviceName() const { return deviceName; }
  // The network camera's address dialog the VirtualStream row opens; only a
  // page of a camera window has one.
  UiVStreamDialog *streamDialog() const { return vStreamDialog; }

  bool eventFilter(QObject *watched, QEvent *event) override;

signals:
  void setFactoryDefault();
  // A factory default the page ran has ended with this result.
  void factoryDefaultFinished(int result);
  void resetStyleSheet();
  void signalLanguage(int language);
  void getEnableOpenGL();
  void setEnableOpenGL(int enable);
  void setCurrentDevice(QString device);
  void changeCameraState(bool on);
  void setRebooting(bool rebooting);
  void switchToDiagnostic();
  void setStreamURL(QString url, bool fromConfig);

public slots:
  void onIspCompleted();
  void finishLoading();
  void showUsbTransferModeDialog() {}
  void on_defaultButton_pressed();
  void on_cancelButton_pressed();
  void on_saveButton_pressed();
  void on_defaultButton_released();
  void on_cancelButton_released();
  void on_saveButton_released();
  void on_brightnessCombo_currentIndexChanged(QString text);
  void on_sharpnessCombo_currentIndexChanged(int index);
  void on_noiseFilterCombo_currentIndexChanged(int index);
  void on_frequencyCombo_currentIndexChanged(int index);
  void on_aspectRatioCombo_currentIndexChanged(int index);
  void on_flipCombo_currentIndexChanged(int index);
  void on_mirrorCombo_currentIndexChanged(int index);
  void on_addrCombo_currentIndexChanged(int index);
  void on_rs485Combo_currentIndexChanged(int index);
  void on_protocolCombo_currentIndexChanged(int index);
  void on_baudRateCombo_currentIndexChanged(int index);
  void on_H264Combo_currentIndexChanged(int index);
  void on_saveButton_clicked();
  void on_cancelButton_clicked();
  void on_defaultButton_clicked();
  void onDeviceAdd();
  void onChangeDevice(QString name);
  void onCloseWaitMessage();
  void onResetStyleSheet();
  void scaleHotkeysControlDialogWidgets();
  void scaleUsbTransferModeDialogWidgets();
  void onWhiteBalanceSliderValueChange(int value);
  void onWhiteBalanceEditTextChange(QString text);
  void onWhiteBalanceEditEditingFinished();
  void onFocusHorizontalSliderValueChange(int value);
  void onCameraFocusEditTextChange(QString text);
  void onRemoveDevie();
  void onNoiseHorizontalSliderValueChange(int value);
  void onNoiseSuppressionEditTextChange(QString text);
  void onNoiseReductionSliderValueChange(int value);
  void onNoiseReductionEditTextChange(QString text);
  void onloadZivuSetting();
  void onloadCameraSetting();
  void onGetOpenGLEnable(bool enable);
  void onChangeTransferMode();
  void onWaitTimerTick();
  void onGetRemoteAccessTimerTick();
  // Writes "settings.txt" (the shown controls' values) into the folder.
  void onSaveSettings(QString folder);
  void onGenerateSettingHtml(QString *html);
  void onImportSettings(QString text);
  void onFactoryDefault(int keepIp, int keepPassword, int index);
  void onIspReboot(bool rebooting);
  void on_autoWhiteBalanceCheck_toggled(bool on);
  void on_autoFocusCheckBox_toggled(bool on);
  void on_whiteBalanceCombo_currentIndexChanged(int index);
  void on_miracastCombo_currentIndexChanged(int index);
  void on_onScreenMenuCombo_currentIndexChanged(int index);
  void on_autoFocusCombo_currentIndexChanged(int index);
  void on_numericKeyControlCombo_currentIndexChanged(int index);
  void on_homePositionCombo_currentIndexChanged(int index);
  void on_sleepPositionCombo_currentIndexChanged(int index);
  void on_audioCombo_currentIndexChanged(int index);
  void on_phoneInJackCombo_currentIndexChanged(int index);
  void on_openGLCombo_currentIndexChanged(int index);
  void on_fastZoomTrackingCombo_currentIndexChanged(int index);
  void on_usbDataTransferModeCombo_currentIndexChanged(int index);
  void on_usbAudioCombo_currentIndexChanged(int index);
  void on_gainCombo_currentIndexChanged(int index);
  void on_aecCombo_currentIndexChanged(int index);
  void on_kbPaperCombo_currentIndexChanged(int index);
  void on_phoneInJackSpeakerphoneCombo_currentIndexChanged(int index);
  void on_expansionMicMuteCombo_currentIndexChanged(int index);
  void on_wallPowerSleepCombo_currentIndexChanged(int) {}
  void on_autoFrameCombo_currentIndexChanged(int index);
  void on_autoPowerOnCombo_currentIndexChanged(int index);
  void on_disableDeviceButtonsCombo_currentIndexChanged(int index);
  void on_displaylinkCombo_currentIndexChanged(int index);
  void on_wdrCombo_currentIndexChanged(int index);
  void onSwitchWDR();
  void onRefreshTrackingMode();
  void on_fovCombo_currentIndexChanged(int index);
  void on_viscaOverIpCombo_currentIndexChanged(int index);
  void on_allowRemoteAccessCombo_currentIndexChanged(int index);
  void on_beamformingCombo_currentIndexChanged(int index);
  void on_audioFenceCombo_currentIndexChanged(int index);
  void on_saturationCombo_currentIndexChanged(QString text);
  void on_lowLightCompensationCombo_currentIndexChanged(int index);
  void on_autoFramePosCombo_currentIndexChanged(int index);
  void on_tiltAngleCompensationCombo_currentIndexChanged(int) {}
  void on_frameTrackingSpeedCombo_currentIndexChanged(int index);
  void on_vStreamCombo_currentIndexChanged(int index);

protected:
  void changeEvent(QEvent *event) override;

private:
  class UsbConnectionProbe;

  void applyWidgetStyles();
  void fillComboItems();
  // The loads show the device's values, and take them as the device's.
  void loadCameraValues(bool reloadNumericKey, bool quiet);
  void loadCameraControls(bool reloadNumericKey, bool quiet);
  void loadCameraValuePhase(bool reloadNumericKey, bool quiet);
  void fitWhiteBalanceRow();
  void decideCameraRows();
  void decideSharedRows();
  void loadSpeakerphoneValues();
  void loadSpeakerphoneControls();
  void refreshModelItems();
  void runResetSequence(const QString &uniqueId, int keepIp, int keepPassword, int index,
                        std::function<void(int)> done);
  // The device the master stands for, which the controls read and write.
  QString pageDeviceId() const;
  // `work()` on the worker of the page's device, in the order posted;
  // dropped when that device is not listed or owes its budget.
  void toPageDevice(std::function<void()> work);
  // A setting's write (its result, 0 for done) of the value `control`
  // shows, on the page's device; one the device failed or did not take puts
  // the control back to the device's value, and shows the page's failure
  // box while the page is on screen and no import runs (an import answers
  // for itself).
  void writeCamera(QWidget *control, std::function<int(IfCamera &)> write);
  void writePhone(QWidget *control, std::function<int(IfPhone &)> write);
  void writeToPageDevice(QWidget *control, std::function<int()> write);
  // What follows `control` once it is put back (a slider's text, the
  // controls an automatic mode disables).
  void followPutBack(const QWidget *control);
  int hotKeyControlSetting() const;
  bool shownWithRow(const QWidget *widget) const;
  bool nameHas(const QStringList &words) const;
  void openWaitBox();
  void keepRestartQuiet(bool quietly);
  void noRestartAfterAll(bool quietly);
  // The USB-mode and H.264 changes once the device's current value is read
  // (-1: not read).
  void changeUsbTransferMode(int index, int mode, bool quietly);
  void changeH264Stream(int index, int value, bool quietly);
  void finishRestart();
  void putBack(QComboBox *combo, int index);
  QString deviceShortName() const;

  Ui_UiSettingForm *ui = nullptr;
  // Shared with the device work that uses them on a device's worker.
  std::shared_ptr<IfCamera> camera;
  UsbConnectionProbe *usbConnectionProbe = nullptr;
  std::shared_ptr<IfPhone> phone;
  std::shared_ptr<IfFirmwareDownloader> firmwareDownloader;
  SavedSettingValues savedValues;
  // The controls' values of the device, and the actions the user asks here.
  pagesupport::DeviceValues deviceValues;
  pagesupport::AskedActions asked;
  IfIniSettings iniSettings;
  QTimer waitTimer;
  QTimer remoteAccessTimer;
  QPointer<UiHotkeysControlDialog> hotkeysDialog;
  UiUSBTransferModeDialog *usbTransferModeDialog = nullptr;
  UiVStreamDialog *vStreamDialog = nullptr;
  QList<QStringList> itemLists;
  QString deviceName;
  QTimer closeWaitTimer;
  bool styleResetSeen = false;
  bool restartPending = false;
  bool importInProgress = false;
  bool restartStarted = false;
  bool vStreamFlag = false;
  bool h264Supported = false;
  bool ispRebooting = false;
  int openGLEnabled = 0;
  int hotkeysLanguage = 0;
  int factoryDefaultResult = 0;
  bool waitCursorPushed = false;

  // The open "Please wait...." box of a device restart; one page exists.
  static QPointer<QMessageBox> waitBox;
};
