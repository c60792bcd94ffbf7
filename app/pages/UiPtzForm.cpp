// The PTZ panel: construction, the pad buttons and the global hot keys.
#include "UiPtzForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "DeviceWork.h"
#include "IfBluetooth.h"
#include "IfCamera.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiCameraSelectDialog.h"
#include "UiPtzFormUi.h"

using ptzpad::Move;

namespace {

constexpr int kFirstHotKeyRelease = 600;
constexpr int kRepeatedHotKeyRelease = 200;

bool isDigitKey(int key) { return key >= '0' && key <= '9'; }

// The move a Command-chord key starts; false for the other keys.
bool hotKeyMove(int key, Move *move) {
  switch (key) {
  case '+': *move = Move::ZoomIn; return true;
  case '-': *move = Move::ZoomOut; return true;
  case Qt::Key_Left: *move = Move::Left; return true;
  case Qt::Key_Up: *move = Move::Up; return true;
  case Qt::Key_Right: *move = Move::Right; return true;
  case Qt::Key_Down: *move = Move::Down; return true;
  default: return false;
  }
}

} // namespace

UiPtzForm::UiPtzForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui_UiPtzForm>()) {
  ui->setupUi(this);
  ui->controlUpButton->setToolTip(QStringLiteral("Hotkey: Command ⌘ + ↑"));
  ui->controlDownButton->setToolTip(QStringLiteral("Hotkey: Command ⌘ + ↓"));
  ui->controlLeftButton->setToolTip(QStringLiteral("Hotkey: Command ⌘ + ←"));
  ui->controlRightButton->setToolTip(QStringLiteral("Hotkey: Command ⌘ + →"));
  ui->zoomInButton->setToolTip(QStringLiteral("Hotkey: Command ⌘ + +"));
  ui->zoomOutButton->setToolTip(QStringLiteral("Hotkey: Command ⌘ + -"));
  ui->backLightControlCombo->setToolTip(QStringLiteral("Hotkey: Command ⌘ + L"));
  ui->smartFrameButton->setToolTip(QStringLiteral("Hotkey: Alt ( Option ) + F"));
  ui->backLightControlCombo->setStyleSheet(QString());

  ui->zoomInButton->setIcon(QIcon(pagesupport::picture(QStringLiteral("zoomIn.png"))));
  ui->zoomInButton->setIconSize(QSize(23, 23));
  ui->zoomOutButton->setIcon(QIcon(pagesupport::picture(QStringLiteral("zoomOut.png"))));
  ui->zoomOutButton->setIconSize(QSize(23, 23));
  ui->smartFrameButton->setIcon(QIcon(pagesupport::picture(QStringLiteral("smartFraming.png"))));
  ui->smartFrameButton->setIconSize(QSize(32, 23));
  ui->bluetoothButton->setIcon(QIcon(pagesupport::picture(QStringLiteral("btPairing.png"))));
  ui->bluetoothButton->setIconSize(QSize(32, 23));

  for (QWidget *w : {static_cast<QWidget *>(ui->controlUpButton), static_cast<QWidget *>(ui->controlDownButton),
                     static_cast<QWidget *>(ui->controlLeftButton), static_cast<QWidget *>(ui->controlRightButton),
                     static_cast<QWidget *>(ui->zoomInButton), static_cast<QWidget *>(ui->zoomOutButton),
                     static_cast<QWidget *>(ui->smartFrameButton), static_cast<QWidget *>(ui->bluetoothButton),
                     static_cast<QWidget *>(ui->diagnosticButton), static_cast<QWidget *>(ui->remoteRemindButton),
                     static_cast<QWidget *>(ui->newRemoteControlButton),
                     static_cast<QWidget *>(ui->oldRemoteControlButton), static_cast<QWidget *>(ui->bindingButton)})
    w->installEventFilter(this);

  fillBacklightCombo();
  readRemoteRemindAtStart();
  ui->backLightCheck->hide();
  ui->diagnosticButton->hide();
  // Until the per-model set-up tells the models apart (the program's pages
  // skip it), the page shows the layout of a model with neither smart
  // framing nor Bluetooth pairing: no control lies over another.
  showZoomLayout(false);
  ui->bluetoothButton->hide();

  connect(&pairTimer, &QTimer::timeout, this, &UiPtzForm::onPairTimerTick);
  connect(&checkTimer, &QTimer::timeout, this, &UiPtzForm::onCheckTimerTick);
  releaseTimer.setSingleShot(true);
  connect(&releaseTimer, &QTimer::timeout, this, &UiPtzForm::on_KeyRelease);

  cameraSelectDialog = new UiCameraSelectDialog(this);
  connectSelectDialog();
  createAttentionDialog(false);

  // Shared with the device work on the devices' workers.
  cameraOwner = devicework::sharedWithWork(new IfCamera(nullptr));
  camera = cameraOwner.get();
  bluetooth = devicework::sharedWithWork(new IfBluetooth(nullptr));
  connect(camera, &IfCamera::keyPressed, this, &UiPtzForm::on_HotKeyProcedure);
  pad = std::make_unique<ptzpad::Pad>(
      cameraOwner, this, ui->controlLabel, ui->zoomInButton, ui->zoomOutButton,
      ptzpad::Pictures{QStringLiteral("controlPanel"), QStringLiteral("buttonWidth212.png"),
                       QStringLiteral("buttonWidth212-dn.png"), QStringLiteral("buttonWidth212.png"),
                       QStringLiteral("buttonWidth212-dn.png")},
      &asked);

  onloadCameraSetting();
}

UiPtzForm::~UiPtzForm() {
  bluetooth.reset();
  camera = nullptr;
  cameraOwner.reset();
}

bool UiPtzForm::eventFilter(QObject *watched, QEvent *event) {
  pagesupport::followHoverCursor(event);
  return QWidget::eventFilter(watched, event);
}

// ---- the pad -----------------------------------------------------------------

void UiPtzForm::on_controlUpButton_pressed() { pad->press(Move::Up); }
void UiPtzForm::on_controlRightButton_pressed() { pad->press(Move::Right); }
void UiPtzForm::on_controlDownButton_pressed() { pad->press(Move::Down); }
void UiPtzForm::on_controlLeftButton_pressed() { pad->press(Move::Left); }
void UiPtzForm::on_controlUpButton_released() { pad->release(Move::Up); }
void UiPtzForm::on_controlRightButton_released() { pad->release(Move::Right); }
void UiPtzForm::on_controlDownButton_released() { pad->release(Move::Down); }
void UiPtzForm::on_controlLeftButton_released() { pad->release(Move::Left); }
void UiPtzForm::on_zoomInButton_pressed() { pad->press(Move::ZoomIn); }
void UiPtzForm::on_zoomOutButton_pressed() { pad->press(Move::ZoomOut); }
void UiPtzForm::on_zoomInButton_released() { pad->release(Move::ZoomIn); }
void UiPtzForm::on_zoomOutButton_released() { pad->release(Move::ZoomOut); }

void UiPtzForm::on_diagnosticButton_pressed() {
  ui->diagnosticButton->setStyleSheet(pagesupport::pictureSheet(
      "QPushButton", QStringLiteral("diagnosticButton"), QStringLiteral("buttonWidth212-dn.png")));
}
void UiPtzForm::on_diagnosticButton_released() {
  ui->diagnosticButton->setStyleSheet(pagesupport::pictureSheet(
      "QPushButton", QStringLiteral("diagnosticButton"), QStringLiteral("buttonWidth212.png")));
}
void UiPtzForm::on_bindingButton_pressed() {
  ui->bindingButton->setStyleSheet(pagesupport::pictureSheet(
      "QPushButton", QStringLiteral("bindingButton"), QStringLiteral("buttonWidth212-dn.png")));
}
void UiPtzForm::on_bindingButton_released() {
  ui->bindingButton->setStyleSheet(pagesupport::pictureSheet(
      "QPushButton", QStringLiteral("bindingButton"), QStringLiteral("buttonWidth212.png")));
}

void UiPtzForm::onChangePosition(int x, int y) { panelPosition = QPoint(x, y); }

// ---- hot keys ----------------------------------------------------------------

// The key source sends the modifiers as keys of their own and repeats a held
// key; a Command-chord move runs until no repetition came for a while.
void UiPtzForm::on_HotKeyProcedure(int key, bool pressed) {
  if (key == Qt::Key_Alt) {
    altHeld = pressed;
    return;
  }
  if (key == Qt::Key_Control) {
    commandHeld = pressed;
    return;
  }
  if (!pressed)
    return;

  if (commandHeld) {
    if (key == lastKey) {
      keyRepeat = true;
      qDebug() << "keyRepeat";
      return;
    }
    if (isDigitKey(key) && altHeld) {
      writeTo(hotKeyDevice(), [preset = key - '0'](IfCamera &c) { c.setPreset(preset, 0, IfCamera::Master); });
      return;
    }
    Move move;
    const bool isMove = hotKeyMove(key, &move);
    if (!isMove && key != 'L')
      return;
    // Another chord key while one still runs: the running move stops first,
    // so no move is left without its stop.
    Move running;
    if (lastKey != -1 && hotKeyMove(lastKey, &running))
      ptzpad::send(cameraOwner, hotKeyMoveDevice, this, running, false);
    keyRepeat = false;
    if (isMove) {
      hotKeyMoveDevice = hotKeyDevice();
      pad->start(hotKeyMoveDevice, move);
    } else {
      backlightStep(hotKeyDevice());
    }
    lastKey = key;
    releaseTimer.start(kFirstHotKeyRelease);
    qDebug() << "PTZ HotKeyProcedure" << key;
    return;
  }

  if (altHeld) {
    if (isDigitKey(key)) {
      writeTo(hotKeyDevice(), [preset = key - '0'](IfCamera &c) { c.setPreset(preset, 1, IfCamera::Master); });
    } else if (key == 'F') {
      writeTo(hotKeyDevice(), [](IfCamera &c) { c.setSmartFraming(1, IfCamera::Master); });
    } else if (key == 'W') {
      emit switchWDR();
    }
  }
}

void UiPtzForm::on_KeyRelease() {
  if (keyRepeat) {
    keyRepeat = false;
    releaseTimer.start(kRepeatedHotKeyRelease);
    return;
  }
  Move move;
  if (hotKeyMove(lastKey, &move))
    ptzpad::send(cameraOwner, hotKeyMoveDevice, this, move, false);
  lastKey = -1;
}

// Three-value devices step the combo Off, Auto, On; the others toggle the
// check box. The widget's own change handler writes the device. The step
// is dropped when the device is no longer the hot keys' one by the time it
// has answered.
void UiPtzForm::backlightStep(const QString &uniqueId) {
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  const auto step = [this, uniqueId](bool threeValues) {
    if (uniqueId != hotKeyDevice())
      return;
    if (!threeValues)
      ui->backLightCheck->toggle();
    else
      ui->backLightControlCombo->setCurrentIndex((ui->backLightControlCombo->currentIndex() + 1) % 3);
  };
  const bool posted = devicework::run(
      uniqueId, this,
      [facade](UVCZud *) {
        int value = 0;
        return facade && facade->getBacklightById(&value, IfCamera::Master) == 0;
      },
      step);
  if (!posted)
    step(false);
}

QString UiPtzForm::hotKeyDevice() {
  UVCZudManager *manager = UVCZudManager::getInstance();
  UVCZud *zud = manager->getUVCZudInstance(manager->currentDeviceId);
  return zud ? zud->getDeviceInfo().uniqueId : QString();
}

void UiPtzForm::writeOrTell(QWidget *control, const QString &uniqueId, const QString &action,
                            std::function<int(IfCamera &)> write) {
  const pagesupport::AskedActions::Ticket ticket = asked.ask(action);
  const int value = pagesupport::DeviceValues::shown(control);
  const auto written = [this, ticket, control, value](int result) {
    deviceValues.answered(control, value, result == 0);
    if (result != 0)
      asked.fail(this, ticket);
  };
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  const bool posted =
      facade && devicework::run(
                    uniqueId, this, [facade, write = std::move(write)](UVCZud *) { return write(*facade); }, written);
  if (!posted)
    written(-1);
}

bool UiPtzForm::writeTo(const QString &uniqueId, std::function<void(IfCamera &)> write) {
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  if (!facade)
    return false;
  // The master and the device's index stand for the held device there.
  return devicework::post(uniqueId, this, [facade, write = std::move(write)](UVCZud *) {
    write(*facade);
    return std::function<void()>();
  });
}
