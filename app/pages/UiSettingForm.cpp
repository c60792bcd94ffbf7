// The settings page: construction, styling, the base item lists, the camera
// load with its model-dependent rows and the speakerphone reload.
#include "UiSettingForm.h"
#include "UiVStreamDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "IfFirmwareDownloader.h"
#include "IfPhone.h"
#include "WindowHelpers.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiHotkeysControlDialog.h"
#include "UiSettingFormUi.h"
#include "UiUSBTransferModeDialog.h"

namespace {

const char kSettingFile[] = "voda_setting_info";
const char kSettingGroup[] = "SETTING";
const char kUsbModeFile[] = "voda_usb_mode";

QStringList numbers(int from, int to) {
  QStringList list;
  for (int i = from; i <= to; ++i)
    list << QString::number(i);
  return list;
}

// Sets a combo's index without running its change handler: loading shows
// the device's value, it must not write it back.
void showIndex(QComboBox *combo, int index) {
  const QSignalBlocker block(combo);
  combo->setCurrentIndex(index);
}

bool legacyPages() { return UVCZudManager::getInstance()->legacyPagesDisabled; }

} // namespace

// Reads the master camera's USB connection type (extension 6, selector 1).
class UiSettingForm::UsbConnectionProbe {
public:
  int getUSBConnectionType(int *type) {
    UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    unsigned char data[1] = {};
    if (!zud || zud->getExProperty(1, data, 1, 6) != 0)
      return -1;
    *type = data[0];
    return 0;
  }
};

QPointer<QMessageBox> UiSettingForm::waitBox;

UiSettingForm::UiSettingForm(QWidget *parent, UiCamera *cameraWindow)
    : QWidget(parent), ui(new Ui_UiSettingForm) {
  ui->setupUi(this);
  applyWidgetStyles();
  waitTimer.setInterval(500);
  remoteAccessTimer.setInterval(1000);
  ui->infoButton->setToolTip(
      tr("Notes: To trigger the audio tracking, the presenter needs to speak over 3 seconds\n\nAudio Tracking:\n"
         "Function: Pans/tilts until speaker is centered before zooming in.\nHot key: Press number 2 button on "
         "remote controller for 1 second.\n\nAudio frame:\nFunction: Camera won't Pans/tilts but shows the speaker "
         "in view and zoom in.\nHot key: Press number 3 button on remote controller for 1 second.\n\nAudio Preset "
         "Tracking:\nFunction: Pans to speaker based on presets.\nHot key: Press number 4 button on remote "
         "controller for 1 second.\nNotes: Please set up preset points in manual frame mode or Tracking Off "
         "mode\n\nTracking Off:\nFunction: Turn off all the tracking functions\nHot key: Press number 5 button on "
         "remote controller for 1 second.\n\n"));
  ui->infoButton->setEnabled(false);
  for (QPushButton *button : {ui->defaultButton, ui->saveButton, ui->cancelButton})
    button->installEventFilter(this);
  fillComboItems();
  fitWhiteBalanceRow();

  camera = devicework::sharedWithWork(new IfCamera());
  usbConnectionProbe = new UsbConnectionProbe();
  phone = devicework::sharedWithWork(new IfPhone(nullptr, UVCZudManager::MasterIndex));
  firmwareDownloader = devicework::sharedWithWork(new IfFirmwareDownloader());
  // The device list comes from the registry: a stream facade of its own
  // would poll the master's status notices and take them from the camera
  // window's stream.

  usbTransferModeDialog = new UiUSBTransferModeDialog(this);
  scaleUsbTransferModeDialogWidgets();
  connect(usbTransferModeDialog, &UiUSBTransferModeDialog::changeTransferMode, this,
          &UiSettingForm::onChangeTransferMode);
  connect(camera.get(), &IfCamera::deviceAdd, this, &UiSettingForm::onDeviceAdd);

  connect(ui->whiteBalanceHorizontalSlider, &QSlider::valueChanged, this,
          &UiSettingForm::onWhiteBalanceSliderValueChange);
  connect(ui->whiteBalanceEdit, &QLineEdit::textChanged, this, &UiSettingForm::onWhiteBalanceEditTextChange);
  connect(ui->whiteBalanceEdit, &QLineEdit::editingFinished, this,
          &UiSettingForm::onWhiteBalanceEditEditingFinished);
  connect(ui->focusHorizontalSlider, &QSlider::valueChanged, this,
          &UiSettingForm::onFocusHorizontalSliderValueChange);
  connect(ui->cameraFocusEdit, &QLineEdit::textChanged, this, &UiSettingForm::onCameraFocusEditTextChange);
  connect(ui->noiseReductionHorizontalSlider, &QSlider::valueChanged, this,
          &UiSettingForm::onNoiseReductionSliderValueChange);
  connect(ui->noiseReductionEdit, &QLineEdit::textChanged, this, &UiSettingForm::onNoiseReductionEditTextChange);
  // The address chosen in the dialog goes the way of the row's own "Off":
  // through setStreamURL, which the camera window takes.
  if (cameraWindow) {
    vStreamDialog = new UiVStreamDialog(this);
    connect(vStreamDialog, &UiVStreamDialog::setStreamURL, this, &UiSettingForm::setStreamURL);
  }

  connect(ui->noiseHorizontalSlider, &QSlider::valueChanged, this,
          &UiSettingForm::onNoiseHorizontalSliderValueChange);
  connect(ui->noiseSuppressionEdit, &QLineEdit::textChanged, this,
          &UiSettingForm::onNoiseSuppressionEditTextChange);
  // The loads show each value with its handler quiet (showIndex): loading
  // the hot-key control value opens no hot-keys dialog.
  loadCameraValues(true, false);
  loadSpeakerphoneValues();
  QTimer::singleShot(1000, this, &UiSettingForm::onRefreshTrackingMode);
  connect(&waitTimer, &QTimer::timeout, this, &UiSettingForm::onWaitTimerTick);
  closeWaitTimer.setSingleShot(true);
  connect(&closeWaitTimer, &QTimer::timeout, this, &UiSettingForm::onCloseWaitMessage);
}

UiSettingForm::~UiSettingForm() {
  if (camera)
    on_cancelButton_clicked();
  camera.reset();
  delete usbConnectionProbe;
  phone.reset();
  firmwareDownloader.reset();
  delete usbTransferModeDialog;
  delete ui;
  if (waitCursorPushed)
    QGuiApplication::restoreOverrideCursor();
}

void UiSettingForm::applyWidgetStyles() {
  for (QWidget *widget : findChildren<QWidget *>()) {
    if (auto *frame = qobject_cast<QFrame *>(widget);
        frame && QString::fromLatin1(frame->metaObject()->className()).contains(QLatin1String("QFrame"))) {
      frame->setFrameShape(QFrame::NoFrame);
      frame->setFrameShadow(QFrame::Plain);
    }
    if (qobject_cast<QComboBox *>(widget))
      widget->setStyleSheet(QString());
    if (qobject_cast<QSlider *>(widget))
      widget->setStyleSheet(QStringLiteral(
          "QSlider::groove:horizontal {border: none; height: 4px;}QSlider::handle:horizontal{    background: white;"
          "    border: 1px solid #EBEBEB;    width: 14px;    margin: -6px 0;    border-radius: 8px;}"
          "QSlider::add-page:horizontal {background: #C7C7C7; border-radius: 2px;}QSlider::sub-page:horizontal "
          "{background: #206DE3; border-radius: 2px;}QSlider::handle:horizontal:disabled {background: #FBFBFB;}"
          "QSlider::add-page:horizontal:disabled {background: #E3E3E3;}QSlider::sub-page:horizontal:disabled "
          "{background: #8FB6F1;}"));
  }
  ui->openGLFrame->hide();
}

void UiSettingForm::scaleUsbTransferModeDialogWidgets() {
  if (getDpiScale() <= 1.0f)
    return;
  for (QWidget *widget : usbTransferModeDialog->findChildren<QWidget *>()) {
    const int size = widget->font().pointSize();
    const int scaled = static_cast<int>(size * 0.9);
    if (size > scaled) {
      QFont font = widget->font();
      font.setPointSize(scaled);
      widget->setFont(font);
    }
  }
}

bool UiSettingForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Wheel && qobject_cast<QComboBox *>(watched)) {
    // The page scrolls instead: a wheel must never change a setting.
    event->ignore();
    return true;
  }
  if (watched == ui->defaultButton || watched == ui->saveButton || watched == ui->cancelButton) {
    const QCursor *current = QGuiApplication::overrideCursor();
    // Save's wait cursor stays until its timer ends.
    if (!(event->type() == QEvent::Leave && current && current->shape() == Qt::WaitCursor))
      pagesupport::followHoverCursor(event);
  }
  return QWidget::eventFilter(watched, event);
}

// ---- base item lists -----------------------------------------------------------

void UiSettingForm::fillComboItems() {
  enum Data { Position, Text, None };
  struct List {
    QComboBox *combo;
    QStringList items;
    Data data;
    int index; // -1: the first item becomes current by itself
  };
  const QStringList offOn = {tr("Off"), tr("On")};
  QStringList presets = {tr("Default(central of the screen)")};
  for (int i = 0; i <= 9; ++i)
    presets << tr("Preset %1").arg(i);
  QStringList tilt = numbers(1, 12);
  tilt << QStringLiteral("0");
  for (int i = -1; i >= -6; --i)
    tilt << QString::number(i);
  QStringList addresses;
  for (int i = 1; i <= 8; ++i)
    addresses << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
  const QList<List> lists = {
      {ui->vStreamCombo, {tr("Off"), tr("On")}, Text, 0},
      {ui->whiteBalanceCombo, {tr("Auto"), tr("Cloudy"), tr("Daylight"), tr("Fluorescent"), tr("Tungsten")}, Position, 0},
      {ui->fovCombo, {tr("Wide room_120°"), tr("Depth room_90°")}, Position, 0},
      {ui->noiseFilterCombo, {tr("Off"), tr("Low"), tr("Medium"), tr("High")}, Position, 0},
      {ui->brightnessCombo, numbers(1, 9), Position, -1},
      {ui->aspectRatioCombo, {tr("Auto"), tr("Medium"), tr("High")}, Position, 0},
      {ui->sharpnessCombo, {tr("Off"), tr("Low"), tr("Medium"), tr("High")}, Position, 0},
      {ui->saturationCombo, numbers(1, 9), Position, -1},
      {ui->lowLightCompensationCombo, offOn, Position, 0},
      {ui->tiltAngleCompensationCombo, tilt, Position, 0},
      {ui->wdrCombo, offOn, Position, 0},
      {ui->flipCombo, offOn, Position, 0},
      {ui->mirrorCombo, offOn, Position, 0},
      {ui->addrCombo, addresses, Position, 0},
      {ui->miracastCombo, {tr("Enable"), tr("Disable")}, Position, 0},
      {ui->rs485Combo, offOn, Position, 0},
      {ui->protocolCombo, {QStringLiteral("VISCA"), QStringLiteral("PELCO_P"), QStringLiteral("PELCO_D")}, Position, 0},
      {ui->viscaOverIpCombo, offOn, Position, 0},
      {ui->baudRateCombo, {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("115200")}, Position, 0},
      {ui->H264Combo, offOn, None, 0},
      {ui->allowRemoteAccessCombo, {tr("Not Allowed"), tr("Allowed")}, Position, 0},
      {ui->onScreenMenuCombo, {tr("On Screen Menu Off"), tr("On Screen Menu On"), tr("Load preset off")}, Position, 0},
      {ui->autoFocusCombo, {tr("PTZ"), tr("Continuous")}, Position, 0},
      {ui->autoFrameCombo, {tr("Manual frame"), tr("Auto frame"), tr("Tracking Mode Off"), tr("Audio Tracking"),
                            tr("Audio Frame"), tr("Audio Preset Tracking")}, Position, 0},
      {ui->frameTrackingSpeedCombo, {tr("High speed"), tr("Middle speed"), tr("Slow speed")}, Position, 0},
      {ui->autoFramePosCombo, presets, Position, 0},
      {ui->numericKeyControlCombo, offOn, Position, 0},
      {ui->phoneInJackCombo, {tr("Phone-in"), tr("External microphone only"), tr("External microphone mix in")}, Position, 0},
      {ui->fastZoomTrackingCombo, {tr("Normal"), tr("Turbo")}, Position, 0},
      {ui->usbDataTransferModeCombo, {tr("Bulk"), tr("Isochronous")}, Position, 0},
      {ui->usbAudioCombo, offOn, Position, 1},
      {ui->sleepPositionCombo, {tr("Factory sleep position"), tr("Preset 9")}, None, -1},
      {ui->homePositionCombo, {tr("Last operating position"), tr("Factory center position"), tr("Preset 0")}, None, 0},
      {ui->audioCombo, {tr("AEC and noise suppression"), tr("Noise suppression"), tr("No processing")}, None, 0},
      {ui->gainCombo, offOn, Position, 0},
      {ui->beamformingCombo, offOn, Position, 1},
      {ui->audioFenceCombo, offOn, Position, 0},
      {ui->aecCombo, offOn, Position, 0},
      {ui->kbPaperCombo, offOn, Position, 0},
      {ui->phoneInJackSpeakerphoneCombo, {tr("Phone in"), tr("External microphone only"), tr("External microphone mix in")}, Position, 0},
      {ui->expansionMicMuteCombo, {tr("Individual"), tr("All")}, Position, 0},
      {ui->autoPowerOnCombo, offOn, Position, 0},
      {ui->disableDeviceButtonsCombo, offOn, Position, 1},
      {ui->displaylinkCombo, offOn, Position, 1},
      {ui->wallPowerSleepCombo, {tr("Off"), tr("5 minutes"), tr("10 minutes"), tr("20 minutes"), tr("10 sec")}, Position, 0},
  };
  itemLists.clear();
  for (const List &list : lists) {
    itemLists << list.items;
    const QSignalBlocker block(list.combo);
    list.combo->clear();
    for (int i = 0; i < list.items.size(); ++i) {
      if (list.data == Position)
        list.combo->addItem(list.items[i], list.items.indexOf(list.items[i]));
      else if (list.data == Text)
        list.combo->addItem(list.items[i], list.items[i]);
      else
        list.combo->addItem(list.items[i]);
    }
    if (list.index >= 0)
      list.combo->setCurrentIndex(list.index);
  }
  {
    const QSignalBlocker slider(ui->whiteBalanceHorizontalSlider), edit(ui->whiteBalanceEdit);
    ui->whiteBalanceHorizontalSlider->setValue(5000);
    ui->whiteBalanceEdit->setText(QStringLiteral("5000"));
  }
  {
    const QSignalBlocker slider(ui->noiseHorizontalSlider), edit(ui->noiseSuppressionEdit);
    ui->noiseHorizontalSlider->setValue(30);
    ui->noiseSuppressionEdit->setText(QStringLiteral("30"));
  }
  for (QWidget *row : {static_cast<QWidget *>(ui->aspectRatioFrame), static_cast<QWidget *>(ui->rs485Frame),
                       static_cast<QWidget *>(ui->protocolFrame), static_cast<QWidget *>(ui->viscaOverIpFrame),
                       static_cast<QWidget *>(ui->autoFrameFrame), static_cast<QWidget *>(ui->beamFormingFrame),
                       static_cast<QWidget *>(ui->audioFenceFrame), static_cast<QWidget *>(ui->frame_12)})
    row->hide();
  for (QComboBox *combo : findChildren<QComboBox *>()) {
    combo->installEventFilter(this);
    combo->setFocusPolicy(Qt::StrongFocus);
  }
}

// The preset combo and the temperature controls share the white-balance
// row; while both are offered (no camera's load has chosen one, as on the
// program's pages) the temperature takes a second line.
void UiSettingForm::fitWhiteBalanceRow() {
  const bool both = !ui->whiteBalanceCombo->isHidden() && !ui->whiteBalanceHorizontalSlider->isHidden();
  const int line = both ? 34 : 0;
  ui->whiteBalanceHorizontalSlider->setGeometry(pagesupport::scaledRect(242, 7 + line, 135, 20));
  ui->whiteBalanceEdit->setGeometry(pagesupport::scaledRect(380, 7 + line, 50, 20));
  ui->autoWhiteBalanceCheck->setGeometry(pagesupport::scaledRect(432, 3 + line, 29, 29));
  ui->frame->setFixedHeight(pagesupport::scaledRect(0, 0, 0, 34 + line).height());
}

// ---- the camera load -------------------------------------------------------------

bool UiSettingForm::nameHas(const QStringList &words) const { return pagesupport::nameHasAny(deviceName, words); }

int UiSettingForm::hotKeyControlSetting() const {
  // Hot keys are on until the user switched them the first time.
  if (!iniSettings.exists(kSettingFile))
    return 1;
  return iniSettings.value(kSettingFile, kSettingGroup, QStringLiteral("numericKeyControl"), 0).toInt();
}

void UiSettingForm::loadCameraValues(bool reloadNumericKey, bool quiet) {
  loadCameraControls(reloadNumericKey, quiet);
  // What the page shows now is the device's, read or as set up.
  deviceValues.takeAll(this);
}

void UiSettingForm::loadCameraControls(bool reloadNumericKey, bool quiet) {
  if (legacyPages()) {
    // The program's pages are hidden: of the load, only the global hot keys
    // of the device layer follow the stored switch.
    if (reloadNumericKey && camera) {
      savedValues.numericKeyControl = hotKeyControlSetting();
      camera->setNumericKeyControl(savedValues.numericKeyControl, UVCZudManager::MasterIndex);
      // The row is on the web settings page: it shows the switch in force.
      showIndex(ui->numericKeyControlCombo, savedValues.numericKeyControl);
    }
    return;
  }
  if (camera) {
    loadCameraValuePhase(reloadNumericKey, quiet);
    decideCameraRows();
  }
  decideSharedRows();
}

void UiSettingForm::loadCameraValuePhase(bool reloadNumericKey, bool quiet) {
  // Each read shows and records its own value only when it succeeds: a
  // failed read must not show (and later save) another setting's value.
  int v = 0;
  auto read = [&v](int result) { return result == 0; };
  auto show = [](QComboBox *combo, int index, int *field, int saved) {
    showIndex(combo, index);
    *field = saved;
  };

  // White balance: a camera without the temperature control has presets.
  if (v = 0; !read(camera->getWhiteBalance(&v))) {
    if (int preset = 0; read(camera->getWhiteBalancePreset(&preset)))
      show(ui->whiteBalanceCombo, preset, &savedValues.whiteBalance, preset);
    ui->whiteBalanceCombo->show();
    for (QWidget *w : {static_cast<QWidget *>(ui->whiteBalanceHorizontalSlider),
                       static_cast<QWidget *>(ui->whiteBalanceEdit), static_cast<QWidget *>(ui->autoWhiteBalanceCheck),
                       static_cast<QWidget *>(ui->frame_12)})
      w->hide();
  } else {
    int autoWb = 0;
    camera->getAutoWhiteBalance(&autoWb);
    {
      const QSignalBlocker box(ui->autoWhiteBalanceCheck), slider(ui->whiteBalanceHorizontalSlider),
          edit(ui->whiteBalanceEdit);
      ui->autoWhiteBalanceCheck->setChecked(autoWb != 0);
      ui->whiteBalanceHorizontalSlider->setValue(v);
      ui->whiteBalanceEdit->setText(QString::number(ui->whiteBalanceHorizontalSlider->value()));
    }
    ui->whiteBalanceHorizontalSlider->setEnabled(autoWb == 0);
    ui->whiteBalanceEdit->setEnabled(autoWb == 0);
    savedValues.autoWhiteBalance = autoWb;
    savedValues.whiteBalance = v;
    ui->whiteBalanceCombo->hide();
    for (QWidget *w : {static_cast<QWidget *>(ui->whiteBalanceHorizontalSlider),
                       static_cast<QWidget *>(ui->whiteBalanceEdit), static_cast<QWidget *>(ui->autoWhiteBalanceCheck),
                       static_cast<QWidget *>(ui->frame_12)})
      w->show();
  }
  fitWhiteBalanceRow();
  if (read(camera->getFov(&v)))
    show(ui->fovCombo, v, &savedValues.fov, v);
  if (read(camera->getNoiseFilter(&v)))
    show(ui->noiseFilterCombo, v, &savedValues.noiseFilter, v);
  if (read(camera->getPowerLineFrequency(&v)))
    show(ui->frequencyCombo, nameHas({"RH63", "RH61 Pro", "KD61 Pro"}) ? v - 1 : v, &savedValues.powerLineFrequency, v);
  if (read(camera->getBrightness(&v)))
    show(ui->brightnessCombo, v - 1, &savedValues.brightness, v - 1);
  if (read(camera->getAspectRatio(&v)))
    show(ui->aspectRatioCombo, v, &savedValues.aspectRatio, v);
  if (read(camera->getSharpness(&v)))
    show(ui->sharpnessCombo, v, &savedValues.sharpness, v);
  if (read(camera->getSaturation(&v)))
    show(ui->saturationCombo, v - 1, &savedValues.saturation, v - 1);
  if (read(camera->getLowLightCompensation(&v)))
    show(ui->lowLightCompensationCombo, v, &savedValues.lowLightCompensation, v);
  if (nameHas({"TL46+", "RH61 Pro", "KD61 Pro", "TL47"})) {
    if (read(camera->getBacklight(&v, UVCZudManager::MasterIndex)))
      show(ui->wdrCombo, v, &savedValues.wdr, v);
    ui->wdrFrame->show();
  } else {
    ui->wdrFrame->hide();
  }
  if (read(camera->getFlip(&v, UVCZudManager::MasterIndex)))
    show(ui->flipCombo, v, &savedValues.flip, v);
  if (read(camera->getMirror(&v, UVCZudManager::MasterIndex)))
    show(ui->mirrorCombo, v, &savedValues.mirror, v);
  if (read(camera->getCameraAddress(&v)))
    show(ui->addrCombo, v - 1, &savedValues.cameraAddress, v - 1);
  if (read(camera->getMiracast(&v)))
    show(ui->miracastCombo, v, &savedValues.miracast, v);
  if (read(camera->getRs485(&v)))
    show(ui->rs485Combo, v, &savedValues.rs485, v);
  if (read(camera->getControlProtocol(&v)))
    show(ui->protocolCombo, v, &savedValues.controlProtocol, v);
  if (read(camera->getViscaOverIp(&v)))
    show(ui->viscaOverIpCombo, v, &savedValues.viscaOverIp, v);
  if (read(camera->getBaudRate(&v)))
    show(ui->baudRateCombo, v, &savedValues.baudRate, v);

  // Home and sleep positions of the first camera; some models store them
  // as device values that stand for the page's items.
  const bool homeMapped = nameHas({"RH63", "TL46", "RH61 Pro", "KD61 Pro", "TL47"});
  const bool homeRead = read(camera->getHomePosition(&v, 0));
  ui->homeFrame->setVisible(homeRead && !nameHas({"KD41"}));
  if (homeRead) {
    savedValues.homePosition = v;
    if (homeMapped)
      showIndex(ui->homePositionCombo, v == 0 ? 2 : v == 10 ? 1 : 0);
    else if (!deviceName.isEmpty())
      showIndex(ui->homePositionCombo, v);
  }
  const bool sleepRead = read(camera->getSleepPosition(&v, 0));
  ui->sleepFrame->setVisible(sleepRead && !nameHas({"KD41"}));
  if (sleepRead) {
    savedValues.sleepPosition = v;
    if (nameHas({"RH63HI"}))
      showIndex(ui->sleepPositionCombo, v);
    else if (nameHas({"RH63"}))
      showIndex(ui->sleepPositionCombo, v == 9 ? 1 : 0);
    else if (!deviceName.isEmpty())
      showIndex(ui->sleepPositionCombo, v);
  }
  ui->audioFrame->setVisible(!nameHas({"RH61", "RH62", "KD61 Pro"}));
  if (nameHas({"KD61"})) {
    int audio = 0, processing = 0;
    if (read(camera->getAudio(&audio)) && read(camera->getAudioProcessing(&processing))) {
      showIndex(ui->audioCombo, audio == 0 ? 2 : processing != 0 ? 0 : 1);
      savedValues.audio = audio;
      savedValues.audioProcessing = processing;
    }
    if (read(camera->getPhoneInJack(&v)))
      show(ui->phoneInJackCombo, v, &savedValues.phoneInJack, v);
  }
  if (read(camera->getH264Stream(&v))) {
    h264Supported = true;
    ui->H264frame->show();
    show(ui->H264Combo, 1 - v, &savedValues.h264Stream, v);
  } else {
    h264Supported = false;
    ui->H264frame->hide();
  }
  if (read(camera->getRemoteAccess(&v)))
    show(ui->allowRemoteAccessCombo, v, &savedValues.allowRemoteAccess, v);
  if (read(camera->getOnScreenMenu(&v)))
    show(ui->onScreenMenuCombo, v, &savedValues.onScreenMenu, v);
  if (read(camera->getAutoFocusMode(&v)))
    show(ui->autoFocusCombo, v, &savedValues.autoFocusMode, v);
  if (read(camera->getTrackingMode(&v, UVCZudManager::MasterIndex)))
    show(ui->autoFrameCombo, v, &savedValues.trackingMode, v);
  if (read(camera->getTrackingSpeed(&v, UVCZudManager::MasterIndex)))
    show(ui->frameTrackingSpeedCombo, v, &savedValues.frameTrackingSpeed, v);
  if (read(camera->getFramingPresetPoint(&v)))
    show(ui->autoFramePosCombo, v, &savedValues.smartFramePreset, v);
  int minimum = 0, maximum = 0;
  if (read(camera->getFocus(&v, &minimum, &maximum))) {
    const QSignalBlocker slider(ui->focusHorizontalSlider), edit(ui->cameraFocusEdit);
    ui->focusHorizontalSlider->setRange(minimum, maximum);
    ui->focusHorizontalSlider->setValue(v);
    ui->cameraFocusEdit->setText(QString::number(v));
    savedValues.focus = v;
  }
  if (read(camera->getAutoFocus(&v))) {
    {
      const QSignalBlocker box(ui->autoFocusCheckBox);
      ui->autoFocusCheckBox->setChecked(v != 0);
    }
    ui->autoFocusCombo->setEnabled(v == 1);
    savedValues.autoFocus = v;
  }

  // Hot-key control: the stored switch, applied to the device layer.
  if (reloadNumericKey)
    savedValues.numericKeyControl = hotKeyControlSetting();
  showIndex(ui->numericKeyControlCombo, savedValues.numericKeyControl);
  camera->setNumericKeyControl(savedValues.numericKeyControl, UVCZudManager::MasterIndex);
  showIndex(ui->fastZoomTrackingCombo, savedValues.numericKeyControl);

  int support = 0;
  if (!nameHas({"RH45"}) || !read(camera->getUsbAudioSupport(&support))) {
    ui->usbAudioFrame->hide();
  } else {
    savedValues.usbAudioSupport = support;
    ui->usbAudioFrame->setVisible(support == 1);
    if (support == 1 && read(camera->getUsbAudio(&v)))
      show(ui->usbAudioCombo, v, &savedValues.usbAudio, v);
  }

  if (read(camera->getUsbTransferMode(&v))) {
    // Exact letter case for these two names: the other spellings are other models.
    const bool promptModel = !deviceName.isEmpty() && !deviceName.contains(QLatin1String("TL46+")) &&
                             !deviceName.contains(QLatin1String("TL47")) &&
                             !nameHas({"RH63HI", "RH61 Pro", "KD61 Pro"});
    if (v == 0 && promptModel) {
      if (!iniSettings.exists(kUsbModeFile))
        iniSettings.setValue(kUsbModeFile, QStringLiteral("CONFIG"), QStringLiteral("remind"), QStringLiteral("Yes"));
      const QString remind = iniSettings.value(kUsbModeFile, QStringLiteral("CONFIG"), QStringLiteral("remind"), 0).toString();
      int type = 0;
      if (remind == QLatin1String("Yes") && usbConnectionProbe->getUSBConnectionType(&type) == 0 && type == 3 &&
          !quiet)
        QTimer::singleShot(1000, this, &UiSettingForm::showUsbTransferModeDialog);
    }
    show(ui->usbDataTransferModeCombo, v, &savedValues.usbDataTransferMode, v);
  }
  if (read(camera->getNoiseReduction(&v))) {
    const QSignalBlocker slider(ui->noiseReductionHorizontalSlider), edit(ui->noiseReductionEdit);
    ui->noiseReductionHorizontalSlider->setValue(v);
    ui->noiseReductionEdit->setText(QString::number(v));
    savedValues.noiseReduction = v;
  }
}

void UiSettingForm::decideCameraRows() {
  const bool kd61 = nameHas({"KD61"});
  ui->fastZoomTrackingFrame->setVisible((kd61 || nameHas({"RH61"})) && !nameHas({"RH61 Pro", "KD61 Pro"}));
  ui->externalMicFrame->setVisible(kd61 && !nameHas({"KD61 Pro"}));
  int probe = 0;
  if (nameHas({"RH45", "RHZ57", "KD42", "TL46", "TL47", "RH63"})) {
    for (QWidget *row : {static_cast<QWidget *>(ui->focusFrame), static_cast<QWidget *>(ui->mirrorFrame),
                         static_cast<QWidget *>(ui->miracastFrame), static_cast<QWidget *>(ui->addrFrame),
                         static_cast<QWidget *>(ui->baudRateFrame), static_cast<QWidget *>(ui->H264frame),
                         static_cast<QWidget *>(ui->autoFocusFrame)})
      row->hide();
    ui->usbDataTransferModeFrame->setVisible(!nameHas({"RHZ57"}));
    if (nameHas({"TL46+", "TL47"})) {
      for (QWidget *row : {static_cast<QWidget *>(ui->mirrorFrame), static_cast<QWidget *>(ui->addrFrame),
                           static_cast<QWidget *>(ui->protocolFrame), static_cast<QWidget *>(ui->baudRateFrame)})
        row->show();
      ui->usbDataTransferModeFrame->hide();
      ui->infoButton->show();
    } else {
      ui->infoButton->hide();
    }
    if (camera->getFlip(&probe, UVCZudManager::MasterIndex) == 0 && !nameHas({"TL46"}))
      ui->flipFrame->show();
    else
      ui->flipFrame->setVisible(nameHas({"TL46+"}));
    if (nameHas({"RH63"})) {
      ui->protocolFrame->show();
      ui->addrFrame->show();
      ui->baudRateFrame->show();
    }
    if (nameHas({"RH63", "TL46+"}))
      ui->autoFrameFrame->setVisible(camera->getTrackingMode(&probe, UVCZudManager::MasterIndex) == 0);
    if (nameHas({"RH63HI"})) {
      ui->mirrorFrame->show();
      ui->usbDataTransferModeFrame->hide();
    }
  } else {
    ui->flipFrame->show();
    ui->mirrorFrame->show();
    ui->miracastFrame->hide();
    ui->addrFrame->show();
    ui->baudRateFrame->show();
    ui->H264frame->setVisible(h264Supported);
    ui->usbDataTransferModeFrame->hide();
    ui->infoButton->hide();
  }
  if (nameHas({"RH45", "RHZ57", "KD41", "KD42", "TL46", "TL47", "RH63"})) {
    ui->onScreenMenuFrame->setVisible(nameHas({"RH45", "KD42", "TL46", "TL47", "RH63"}));
    ui->focusFrame->hide();
    ui->autoFocusFrame->hide();
  } else {
    ui->onScreenMenuFrame->show();
    ui->focusFrame->show();
    ui->autoFocusFrame->show();
  }
}

void UiSettingForm::decideSharedRows() {
  const QList<QWidget *> speakerphoneRows = {ui->gainFrame, ui->aecFrame, ui->kbPaperFrame,
                                             ui->externalMicSpeakerphoneFrame, ui->expansionMicMuteFrame,
                                             ui->systemFrame, ui->autoPowerOnFrame, ui->disableDeviceButtonsFrame,
                                             ui->displayLinkFrame};
  if (nameHas({"TL46", "KD61 Pro", "TL47"})) {
    ui->speakerphoneFrame->show();
    ui->noiseFrame->show();
    ui->beamFormingFrame->hide();
    ui->audioFenceFrame->hide();
    for (QWidget *row : speakerphoneRows)
      row->show();
    ui->wallPowerSleepFrame->show();
    if (nameHas({"KD61 Pro"}))
      for (QWidget *row : {static_cast<QWidget *>(ui->expansionMicMuteFrame), static_cast<QWidget *>(ui->systemFrame),
                           static_cast<QWidget *>(ui->autoPowerOnFrame),
                           static_cast<QWidget *>(ui->disableDeviceButtonsFrame),
                           static_cast<QWidget *>(ui->displayLinkFrame)})
        row->hide();
    if (nameHas({"TL47"})) {
      ui->beamFormingFrame->show();
      ui->audioFenceFrame->show();
      ui->autoPowerOnFrame->hide();
      ui->disableDeviceButtonsFrame->hide();
    }
  } else {
    ui->speakerphoneFrame->hide();
    ui->noiseFrame->setVisible(nameHas({"KD42"}));
    ui->beamFormingFrame->hide();
    ui->audioFenceFrame->hide();
    for (QWidget *row : speakerphoneRows)
      row->hide();
    ui->wallPowerSleepFrame->setVisible(nameHas({"RH61", "KD61+", "RH63", "KD61 Pro"}));
  }
  ui->noiseReductionFrame->setVisible(nameHas({"KD61"}) && !nameHas({"KD61 Pro"}));
  if (nameHas({"RH63"}))
    ui->autoFocusFrame->show();
  else
    ui->protocolFrame->setVisible(nameHas({"TL46+", "RH61 Pro", "KD61 Pro", "TL47"}));
  if (nameHas({"RH63", "TL46+", "RH61 Pro", "KD61 Pro", "TL47"})) {
    ui->autoFrameFrame->show();
    ui->lowLightCompensationFrame->setVisible(!nameHas({"RH63"}) || nameHas({"RH63HI"}));
  } else {
    ui->autoFrameFrame->hide();
    ui->lowLightCompensationFrame->hide();
  }
  ui->fovFrame->setVisible(nameHas({"RH45+"}));
  if (nameHas({"RH61 Pro", "KD61 Pro"})) {
    ui->viscaOverIpFrame->show();
    ui->allowRemoteAccessFrame->show();
    ui->autoFramePosFrame->show();
  } else {
    ui->viscaOverIpFrame->hide();
    ui->allowRemoteAccessFrame->setVisible(nameHas({"TL47"}));
    ui->autoFramePosFrame->setVisible(nameHas({"RH63HI"}));
  }
  if (nameHas({"TL47"})) {
    ui->saturationFrame->show();
    ui->tiltAngleCompensationFrame->hide();
    ui->frameTrackingSpeedFrame->show();
  } else {
    ui->saturationFrame->setVisible(nameHas({"RH63", "RH45+", "TL46+", "RH61 Pro", "KD61 Pro"}));
    ui->tiltAngleCompensationFrame->hide();
    ui->frameTrackingSpeedFrame->hide();
  }
  ui->autoFrameCombo->setEnabled(!(shownWithRow(ui->audioFenceCombo) && ui->audioFenceCombo->currentIndex() != 0));
}

// ---- speakerphone reload -----------------------------------------------------------

void UiSettingForm::loadSpeakerphoneValues() {
  loadSpeakerphoneControls();
  deviceValues.takeAll(this);
}

void UiSettingForm::loadSpeakerphoneControls() {
  if (legacyPages())
    return;
  if (camera) {
    int v = 0;
    int result = -1;
    if (nameHas({"RH63", "TL46+", "KD61 Pro", "RH61 Pro", "TL46 Pro", "TL47"}))
      result = camera->getWallPowerSleepSeconds(&v);
    else if (nameHas({"RH61", "KD61+"}))
      result = camera->getSleepTimer(&v);
    else if (nameHas({"TL46"}))
      result = camera->getWallPowerSleepMinutes(&v);
    if (result == 0) {
      savedValues.wallPowerSleep = v;
      showIndex(ui->wallPowerSleepCombo, v);
    }
  }
  if (!nameHas({"TL46", "KD42", "KD61 Pro", "TL47"}) || !phone)
    return;
  if (firmwareDownloader)
    firmwareDownloader->reOpenHid(1);
  struct Item {
    int (IfPhone::*get)(int *);
    int *field;
    QComboBox *combo;
  };
  const Item items[] = {
      {&IfPhone::getGainControl, &savedValues.gainControl, ui->gainCombo},
      {&IfPhone::getBeamforming, &savedValues.beamforming, ui->beamformingCombo},
      {&IfPhone::getAudioFence, &savedValues.audioFence, ui->audioFenceCombo},
      {&IfPhone::getEchoCancellation, &savedValues.echoCancellation, ui->aecCombo},
      {&IfPhone::getNoiseSuppression, &savedValues.noiseSuppression, nullptr},
      {&IfPhone::getKeyboardNoiseSuppression, &savedValues.keyboardNoiseSuppression, ui->kbPaperCombo},
      {&IfPhone::getPhoneInJack, &savedValues.speakerphonePhoneInJack, ui->phoneInJackSpeakerphoneCombo},
      {&IfPhone::getExpansionMicMute, &savedValues.expansionMicMute, ui->expansionMicMuteCombo},
      {&IfPhone::getAutoPowerOn, &savedValues.autoPowerOn, ui->autoPowerOnCombo},
      {&IfPhone::getDeviceButtons, &savedValues.deviceButtons, ui->disableDeviceButtonsCombo},
      {&IfPhone::getDisplayLink, &savedValues.displayLink, ui->displaylinkCombo},
  };
  for (const Item &item : items) {
    int v = 0;
    if ((phone.get()->*item.get)(&v) != 0)
      continue;
    *item.field = v;
    if (item.combo) {
      showIndex(item.combo, v);
    } else {
      const QSignalBlocker slider(ui->noiseHorizontalSlider), edit(ui->noiseSuppressionEdit);
      ui->noiseHorizontalSlider->setValue(v);
      ui->noiseSuppressionEdit->setText(QString::number(ui->noiseHorizontalSlider->value()));
    }
  }
}

void UiSettingForm::refreshModelItems() {
  // The model-specific lists follow the device name, which only the legacy
  // pages receive.
  if (legacyPages())
    return;
  loadCameraValues(true, false);
  loadSpeakerphoneValues();
}
