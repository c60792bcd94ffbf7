#include "UiBluetoothDialog.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

#include "IfBluetooth.h"
#include "PageSupport.h"
#include "UVCZudManager.h"

namespace {
// On the device's worker the master names the device the piece holds (a
// piece whose device left holds none and asks nothing).
constexpr int kDevice = UVCZudManager::MasterIndex;
constexpr int kTickMs = 1000;
constexpr int kManualWindowMs = 60000;
constexpr int kPlusWindowMs = 120000;
constexpr int kAttempting = 2;

QString buttonSheet(const QString &name, const char *image) {
  return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/%2);}")
      .arg(name, QLatin1String(image));
}

QLabel *textLabel(QWidget *parent, const char *name, const QRect &g, int points, bool bold, const QString &text,
                  const char *color = "rgb(0, 0, 0)") {
  auto *label = pagesupport::place<QLabel>(parent, name, g.x(), g.y(), g.width(), g.height());
  QFont font("Arial", points);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("QLabel#%1{color:%2;}").arg(name, color));
  label->setText(text);
  return label;
}

QPushButton *testButton(QWidget *parent, const char *name, const QRect &g, const QString &text) {
  auto *button = pagesupport::place<QPushButton>(parent, name, g.x(), g.y(), g.width(), g.height());
  button->setText(text);
  button->setFont(QFont("Arial", 11));
  button->setFlat(true);
  button->setStyleSheet(buttonSheet(name, "buttonWidth212.png"));
  return button;
}

// Device names are chosen by whoever owns the phone: shown as text only.
void plain(std::initializer_list<QLabel *> labels) {
  for (QLabel *label : labels)
    label->setTextFormat(Qt::PlainText);
}

QString firstNonEmpty(const QString &a, const QString &b, const QString &c, const QString &d) {
  for (const QString *s : {&a, &b, &c, &d})
    if (!s->isEmpty())
      return *s;
  return QString();
}

// What one state tick read of the device.
struct PairingTick {
  int state = -1;
  // The paired devices' names, read once a device is paired (or the state
  // not read): the camera channel's four, the speakerphone channel's two.
  bool pairedRead = false;
  QString paired[4];
  // The camera channel's four remembered devices.
  bool rememberedRead = false;
  QString remembered[4];
};

// A facade of the test's channel, made on the worker for one piece.
struct Channel : IfBluetooth {
  explicit Channel(int mode) { setMode(mode); }
};

constexpr int kSpeakerphoneChannel = 1;

// One state tick on the device's worker (a piece whose device left reads nothing).
PairingTick readPairingTick(int mode, UVCZud *zud) {
  PairingTick tick;
  if (!zud)
    return tick;
  Channel bluetooth(mode);
  bluetooth.getPairingState(&tick.state, kDevice);
  QString(&names)[4] = tick.paired;
  if (unsigned(tick.state) > 2)
    tick.pairedRead = (mode == kSpeakerphoneChannel
                           ? bluetooth.getZivuPairedDevices(names[0], names[1], names[2], names[3], kDevice)
                           : bluetooth.getPairedDevices(names[0], names[1], names[2], names[3])) == 0;
  if (mode != kSpeakerphoneChannel) {
    QString(&more)[4] = tick.remembered;
    tick.rememberedRead = bluetooth.getMorePairedDevices(more[0], more[1], more[2], more[3]) == 0;
  }
  return tick;
}
} // namespace

// ------------------------------------------------------------ shared

UiBluetoothPairingDialog::UiBluetoothPairingDialog(QWidget *parent, int channel)
    : QDialog(parent), channel(channel) {
  device.show(pagesupport::currentDeviceUniqueId());
  movie = new QMovie(pagesupport::picture("bluetoothPairing.gif"));
  own = new IfBluetooth;
  bluetooth = own;
  connect(&pairTimer, &QTimer::timeout, this, &UiBluetoothPairingDialog::onPairTimerTick);
  connect(&checkTimer, &QTimer::timeout, this, &UiBluetoothPairingDialog::onCheckTimerTick);
}

UiBluetoothPairingDialog::~UiBluetoothPairingDialog() {
  delete own;
  delete movie;
}

void UiBluetoothPairingDialog::setPairedDeviceName(QString name) { currentFirstDeviceLabel->setText(name); }

void UiBluetoothPairingDialog::startManualPairing(int windowMs, const pagesupport::AskedActions::Ticket &action) {
  bluetoothPairingLabel->show();
  bluetoothPairingLabel->setMovie(movie);
  movie->start();
  if (!bluetooth)
    return;
  // The window opens once the device took the trigger.
  const auto started = [this, windowMs, action](int result) {
    if (result != 0) {
      bluetoothPairingLabel->hide();
      asked.fail(this, action);
      return;
    }
    pairTimer.start(windowMs);
    checkTimer.start(kTickMs);
  };
  if (!device.run(
          this, [mode = channel](UVCZud *zud) { return zud ? Channel(mode).startManualPairing(kDevice) : -1; },
          started))
    started(-1);
}

void UiBluetoothPairingDialog::onPairTimerTick() {
  pairTimer.stop();
  bluetoothPairingLabel->hide();
}

void UiBluetoothPairingDialog::onCheckTimerTick() {
  if (!bluetooth)
    return;
  device.poll(
      CheckPoll, this,
      [mode = channel](UVCZud *zud) {
        int state = -1;
        return zud && Channel(mode).getPairingState(&state, kDevice) == 0 ? state : -1;
      },
      [this](int state) {
        if (state < 0)
          return;
        lastState = state;
        if (state == kAttempting)
          return;
        checkTimer.stop();
        pairTimer.stop();
        bluetoothPairingLabel->hide();
      });
}

void UiBluetoothPairingDialog::stopTimers() {
  pairTimer.stop();
  checkTimer.stop();
  stateTimer.stop();
  device.forget();
}

void UiBluetoothPairingDialog::closeAsAbort() {
  aborting = true;
  QDialog::reject();
  aborting = false;
}

// ------------------------------------------------------------ camera channel

UiBluetoothDialog::UiBluetoothDialog(QWidget *parent) : UiBluetoothPairingDialog(parent, 0) {
  setObjectName("UiBluetoothDialog");
  setWindowTitle("Dialog");
  resize(816, 384);
  setStyleSheet("QDialog#UiBluetoothDialog{background-color:rgb(255,255,255);}");
  auto *picture = pagesupport::place<QLabel>(this, "label", 50, 40, 152, 300);
  picture->setStyleSheet("QLabel#label{border-image:url(:/images/bin/images/bluetooth.png);}");
  // The instructions reach over the buttons' column, which starts lower down.
  textLabel(this, "label_2", QRect(252, 20, 554, 120), 11, false,
            tr("Ready for pairing, if you have a NFC mobile device, turn on NFC and touch\nKD41 NFC icon to pair. Or "
               "click \"Manual pairing\" button, set you mobile device\nBluetooth to pairing and select KD41 to pair. "
               "Pairing will be attempted for 60\nseconds."))
      ->setWordWrap(true);
  textLabel(this, "label_3", QRect(252, 140, 330, 25), 14, true, tr("Currently Paired Device"));
  currentFirstDeviceLabel = textLabel(this, "currentFirstDeviceLabel", QRect(252, 165, 330, 25), 14, true,
                                      tr("No bluetooth device is paired."), "rgb(102,102,102)");
  auto *second = textLabel(this, "currentSecondDeviceLabel", QRect(252, 190, 330, 25), 14, true, QString(),
                           "rgb(102,102,102)");
  bluetoothPairingLabel = pagesupport::place<QLabel>(this, "bluetoothPairingLabel", 252, 218, 268, 10);
  const char *lines[] = {"line", "line_2", "line_3", "line_4"};
  const QRect lineRects[] = {{252, 235, 330, 1}, {252, 235, 1, 130}, {581, 235, 1, 130}, {252, 365, 330, 1}};
  for (int i = 0; i < 4; ++i) {
    auto *line = pagesupport::place<QFrame>(this, lines[i], lineRects[i].x(), lineRects[i].y(), lineRects[i].width(),
                                            lineRects[i].height());
    line->setFrameShape(i == 0 || i == 3 ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet("color:rgb(229,229,229);");
  }
  textLabel(this, "label_4", QRect(262, 240, 310, 20), 10, true, tr("Remembered Paired Devices"));
  const char *names[] = {"rememberedFirstDeviceLabel", "rememberedSecondDeviceLabel", "rememberedThirdDeviceLabel",
                         "rememberedFourthDeviceLabel"};
  for (int i = 0; i < 4; ++i)
    remembered[i] = textLabel(this, names[i], QRect(262, 262 + 25 * i, 310, 22), 9, false, QString());
  plain({currentFirstDeviceLabel, second, remembered[0], remembered[1], remembered[2], remembered[3]});
  manualButton = testButton(this, "manualButton", QRect(594, 200, 212, 35), tr("Manual Pairing"));
  clearButton = testButton(this, "clearButton", QRect(594, 250, 212, 35), tr("Clear Pair Device Memory"));
  abortButton = testButton(this, "abortButton", QRect(594, 300, 212, 35), tr("Abort Diagnostic"));
  QMetaObject::connectSlotsByName(this);

  for (QPushButton *b : {manualButton, clearButton, abortButton})
    b->installEventFilter(this);
  setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);
  bluetoothPairingLabel->hide();
  connect(&stateTimer, &QTimer::timeout, this, &UiBluetoothDialog::onStateTimerTick);
  stateTimer.start(kTickMs);
}

void UiBluetoothDialog::setRememberedDevices(QString first, QString second, QString third, QString fourth) {
  const QString names[] = {first, second, third, fourth};
  for (int i = 0; i < 4; ++i)
    remembered[i]->setText(names[i]);
}

void UiBluetoothDialog::onStateTimerTick() {
  if (!bluetooth)
    return;
  device.poll(
      StatePoll, this, [mode = channel](UVCZud *zud) { return readPairingTick(mode, zud); },
      [this](const PairingTick &tick) {
        const QString paired = firstNonEmpty(tick.paired[0], tick.paired[1], tick.paired[2], tick.paired[3]);
        if (unsigned(tick.state) <= 2)
          currentFirstDeviceLabel->setText(tr("No bluetooth device is paired."));
        else if (tick.pairedRead && !paired.isEmpty())
          currentFirstDeviceLabel->setText(paired);
        if (tick.rememberedRead)
          setRememberedDevices(tick.remembered[0], tick.remembered[1], tick.remembered[2], tick.remembered[3]);
      });
}

void UiBluetoothDialog::on_manualButton_clicked() {
  startManualPairing(kManualWindowMs, asked.ask(tr("Manual Pairing")));
}

void UiBluetoothDialog::on_clearButton_clicked() {
  // The pairing that follows is part of what the user asked: its failure is
  // the clear's, told once.
  const pagesupport::AskedActions::Ticket action = asked.ask(tr("Clear Pair Device Memory"));
  const auto cleared = [this, action](int result) {
    if (result == 0)
      setRememberedDevices(QString(), QString(), QString(), QString());
    else
      asked.fail(this, action);
  };
  if (bluetooth &&
      !device.run(
          this, [mode = channel](UVCZud *zud) { return zud ? Channel(mode).clearPairedDevices(kDevice) : -1; },
          cleared))
    cleared(-1);
  // Posted after the clear: the device takes them in this order.
  startManualPairing(kManualWindowMs, action);
}

void UiBluetoothDialog::on_abortButton_clicked() {
  stopTimers();
  closeAsAbort();
}

void UiBluetoothDialog::reject() {
  if (!isAborting())
    on_abortButton_clicked();
}

void UiBluetoothDialog::on_clearButton_pressed() { clearButton->setStyleSheet(buttonSheet("clearButton", "buttonWidth212-dn.png")); }
void UiBluetoothDialog::on_clearButton_released() { clearButton->setStyleSheet(buttonSheet("clearButton", "buttonWidth212.png")); }
void UiBluetoothDialog::on_abortButton_pressed() { abortButton->setStyleSheet(buttonSheet("abortButton", "buttonWidth212-dn.png")); }
void UiBluetoothDialog::on_abortButton_released() { abortButton->setStyleSheet(buttonSheet("abortButton", "buttonWidth212.png")); }
void UiBluetoothDialog::on_manualButton_pressed() { manualButton->setStyleSheet(buttonSheet("manualButton", "buttonWidth212-dn.png")); }
void UiBluetoothDialog::on_manualButton_released() { manualButton->setStyleSheet(buttonSheet("manualButton", "buttonWidth212.png")); }

bool UiBluetoothDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == manualButton || watched == clearButton || watched == abortButton)
    pagesupport::followHoverCursor(event);
  return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------- speakerphone channel

UiBluetoothPlusDialog::UiBluetoothPlusDialog(QWidget *parent) : UiBluetoothPairingDialog(parent, 1) {
  setObjectName("UiBluetoothPlusDialog");
  setWindowTitle("Dialog");
  resize(816, 380);
  setStyleSheet("QDialog#UiBluetoothPlusDialog{background-color:rgb(255,255,255);}");
  auto *picture = pagesupport::place<QLabel>(this, "label", 20, 30, 336, 320);
  picture->setStyleSheet("QLabel#label{border-image:url(:/images/bin/images/bluetoothPlus.png);}");
  textLabel(this, "label_2", QRect(371, 20, 420, 25), 14, true, tr("Step 1"));
  textLabel(this, "label_3", QRect(371, 50, 360, 20), 11, false, tr("Click the Manual Pairing button below, the TL46+"));
  auto *icon = pagesupport::place<QLabel>(this, "label_4", 735, 50, 31, 20);
  icon->setStyleSheet("QLabel#label_4{border-image:url(:/images/bin/images/manualPairing.png);}");
  textLabel(this, "label_5", QRect(770, 50, 40, 20), 11, false, tr("will"));
  textLabel(this, "label_6", QRect(371, 72, 420, 20), 11, false, tr("start flashing."));
  textLabel(this, "label_7", QRect(371, 105, 420, 25), 14, true, tr("Step 2"));
  textLabel(this, "label_8", QRect(371, 135, 430, 45), 11, false,
            tr("Set your mobile device Bluetooth to Pair and select the TL46+.\nPairing will be attempted for 2 minutes."));
  textLabel(this, "label_9", QRect(371, 190, 420, 25), 14, true, tr("Currently Paired Device"));
  currentFirstDeviceLabel = textLabel(this, "currentFirstDeviceLabel", QRect(371, 218, 420, 25), 14, true,
                                      tr("No bluetooth device is paired."), "rgb(102,102,102)");
  currentSecondDeviceLabel = textLabel(this, "currentSecondDeviceLabel", QRect(371, 246, 420, 25), 14, true,
                                       QString(), "rgb(102,102,102)");
  plain({currentFirstDeviceLabel, currentSecondDeviceLabel});
  bluetoothPairingLabel = pagesupport::place<QLabel>(this, "bluetoothPairingLabel", 371, 246, 268, 10);
  manualButton = testButton(this, "manualButton", QRect(371, 320, 212, 35), tr("Manual Pairing"));
  abortButton = testButton(this, "abortButton", QRect(594, 320, 212, 35), tr("Abort Diagnostic"));
  QMetaObject::connectSlotsByName(this);

  for (QPushButton *b : {manualButton, abortButton})
    b->installEventFilter(this);
  setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);
  bluetoothPairingLabel->hide();
  connect(&stateTimer, &QTimer::timeout, this, &UiBluetoothPlusDialog::onStateTimerTick);
  stateTimer.start(kTickMs);
  own->setMode(1);
}

void UiBluetoothPlusDialog::onStateTimerTick() {
  if (!bluetooth)
    return;
  device.poll(
      StatePoll, this, [mode = channel](UVCZud *zud) { return readPairingTick(mode, zud); },
      [this](const PairingTick &tick) {
        if (unsigned(tick.state) <= 2) {
          currentFirstDeviceLabel->setText(tr("No bluetooth device is paired."));
        } else if (tick.pairedRead) {
          currentFirstDeviceLabel->setText(tick.paired[0]);
          currentSecondDeviceLabel->setText(tick.paired[1]);
        }
      });
}

void UiBluetoothPlusDialog::on_manualButton_clicked() {
  startManualPairing(kPlusWindowMs, asked.ask(tr("Manual Pairing")));
}

void UiBluetoothPlusDialog::on_abortButton_clicked() {
  if (bluetooth)
    bluetooth->setMode(0);
  stopTimers();
  closeAsAbort();
}

void UiBluetoothPlusDialog::reject() {
  if (!isAborting())
    on_abortButton_clicked();
}

void UiBluetoothPlusDialog::onResetStyleSheet() {
  styleReset = true;
  for (const char *name : {"label_3", "label_5", "label_6", "label_8"})
    findChild<QLabel *>(name)->setStyleSheet(
        QStringLiteral("QLabel#%1{color:rgb(0, 0, 0); font-size: 7pt;}").arg(QLatin1String(name)));
}

void UiBluetoothPlusDialog::on_manualButton_pressed() { manualButton->setStyleSheet(buttonSheet("manualButton", "buttonWidth212-dn.png")); }
void UiBluetoothPlusDialog::on_manualButton_released() { manualButton->setStyleSheet(buttonSheet("manualButton", "buttonWidth212.png")); }
void UiBluetoothPlusDialog::on_abortButton_pressed() { abortButton->setStyleSheet(buttonSheet("abortButton", "buttonWidth212-dn.png")); }
void UiBluetoothPlusDialog::on_abortButton_released() { abortButton->setStyleSheet(buttonSheet("abortButton", "buttonWidth212.png")); }

bool UiBluetoothPlusDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == manualButton || watched == abortButton)
    pagesupport::followHoverCursor(event);
  return QDialog::eventFilter(watched, event);
}
