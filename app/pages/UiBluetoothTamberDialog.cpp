#include "UiBluetoothTamberDialog.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "IfBluetooth.h"
#include "UVCZudManager.h"
#include "WindowHelpers.h"
#include "PageSupport.h"

namespace {
constexpr int kSpeakerphoneChannel = 1;
constexpr int kPaired = 3;
constexpr int kReady = 1;
constexpr int kWindowMs = 120000;
constexpr int kTickMs = 1000;
constexpr int kTraditionalChinese = 3;
// On the device's worker the master names the device the piece holds.
constexpr int kHeld = UVCZudManager::MasterIndex;

// What a piece of the test read (and started) on the worker.
struct PairingRead {
  bool read = false;
  int state = -1;
  // The manual pairing's answer; -1 when it was not asked.
  int manual = -1;
};

// The state on the speakerphone channel, and a manual pairing when the
// device is ready for one.
PairingRead readStateAndPair() {
  IfBluetooth channel;
  channel.reOpenHid(kSpeakerphoneChannel, kHeld);
  channel.setMode(kSpeakerphoneChannel);
  PairingRead result;
  result.read = channel.getPairingState(&result.state, kHeld) == 0;
  if (result.read && result.state == kReady)
    result.manual = channel.startManualPairing(kHeld);
  return result;
}
} // namespace

TamberPairing readTamberPairing(IfBluetooth &channel) {
  TamberPairing result;
  result.read = channel.getPairingState(&result.state, kHeld) == 0;
  QString a, b, c, d;
  if (result.read && result.state == kPaired && channel.getZivuPairedDevices(a, b, c, d, kHeld) == 0) {
    result.nameRead = true;
    result.name = a;
  }
  return result;
}

UiInfoTamberForm::UiInfoTamberForm(QWidget *parent) : QWidget(parent) {
  setObjectName("UiInfoTamberForm");
  setWindowTitle("Form");
  resize(190, 83);
  infoTamberLabel = pagesupport::place<QLabel>(this, "infoTamberLabel", 0, 0, 190, 81);
  infoTamberLabel->setFont(QFont("Arial", 10));
  infoTamberLabel->setTextFormat(Qt::AutoText);
  bluetooth = new IfBluetooth;
  setStyleSheet("background:transparent;");
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::FramelessWindowHint);
  infoTamberLabel->setText(tr("  <b>Paired device</b> \n  "));
  device.show(pagesupport::currentDeviceUniqueId());
  updatePairedDevices(QString());
}

UiInfoTamberForm::~UiInfoTamberForm() { delete bluetooth; }

void UiInfoTamberForm::paintEvent(QPaintEvent *) {
  setWindowOpacity(0.7);
  const QPixmap picture(pagesupport::picture("tooltipInfoTL47.png"));
  QPainter painter(this);
  painter.drawPixmap(rect(), picture, picture.rect());
}

void UiInfoTamberForm::updatePairedDevices(QString deviceName) {
  const bool tl47 = deviceName.contains("TL47");
  if (!bluetooth) {
    infoTamberLabel->setText(tr("  <b>Paired device</b> \n  "));
    return;
  }
  if (tl47) {
    bluetooth->setMode(kSpeakerphoneChannel);
    channelMode = kSpeakerphoneChannel;
  }
  struct Names {
    bool found = false;
    QString names[4];
  };
  device.run(
      this,
      [tl47, mode = channelMode](UVCZud *) {
        IfBluetooth channel;
        channel.setMode(mode);
        if (tl47)
          channel.reOpenHid(kSpeakerphoneChannel, kHeld);
        Names read;
        read.found = pagesupport::readPairedNames(channel, kHeld, tl47, read.names);
        return read;
      },
      [this, tl47](const Names &read) {
        QString text = tr("  <b>Paired device</b> \n  ");
        const QString(&names)[4] = read.names;
        // Names come from the phones: escaped before they join the markup.
        if (read.found && tl47) {
          if (!names[0].isEmpty()) {
            text += names[0].toHtmlEscaped();
            appendCString(text, language == kTraditionalChinese ? "\n                 "
                                                                : "\n                                  ");
          } else if (!names[1].isEmpty()) {
            text += names[1].toHtmlEscaped() + "\n";
          }
        } else if (read.found) {
          for (const QString &name : names)
            if (!name.isEmpty()) {
              text += name.toHtmlEscaped();
              break;
            }
        }
        infoTamberLabel->setText(text);
      });
}

UiBluetoothTamberDialog::UiBluetoothTamberDialog(QWidget *parent) : QDialog(parent) {
  device.show(pagesupport::currentDeviceUniqueId());
  using pagesupport::place;
  setObjectName("UiBluetoothTamberDialog");
  setWindowTitle(tr("Test Bluetooth"));
  resize(500, 210);
  setStyleSheet("QDialog#UiBluetoothTamberDialog{background-color:rgb(255,255,255);}");
  QFont big("Arial", 14);
  big.setBold(true);
  const QFont normal("Arial", 13);
  auto label = [&](const char *name, int x, int y, int w, int h, const QString &text) {
    auto *l = place<QLabel>(this, name, x, y, w, h);
    l->setFont(big);
    l->setText(text);
    return l;
  };
  promptLabel = label("promptLabel", 30, 40, 440, 70,
                      tr("Bluetooth pairing is turned on, Set you mobile\ndevice bluetooth to pair and select the TL47."));
  pairedDevicePromptLabel = label("pairedDevicePromptLabel", 30, 60, 160, 30, tr("Paired device"));
  pairedDeviceLabel = label("pairedDeviceLabel", 190, 60, 280, 30, QString());
  pairedDeviceLabel->setTextFormat(Qt::PlainText);
  unpairPromptLabel = label("unpairPromptLabel", 30, 60, 440, 30, tr("Are you sure you want to unpair?"));
  auto button = [&](const char *name, int x, const QString &text, bool image) {
    auto *b = place<QPushButton>(this, name, x, 160, 101, 33);
    b->setText(text);
    b->setFont(normal);
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setStyleSheet(image ? QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/"
                                            "images/buttonWidth101.png);}")
                                 .arg(name)
                           : QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);}").arg(name));
    b->installEventFilter(this);
    return b;
  };
  confirmButton = button("confirmButton", 100, tr("Confirm"), true);
  unpairButton = button("unpairButton", 199, tr("Unpair"), false);
  cancelButton = button("cancelButton", 299, tr("Cancel"), true);
  QMetaObject::connectSlotsByName(this);
  bluetooth = new IfBluetooth;
  setModal(true);
  showView(None);
  connect(&pairTimer, &QTimer::timeout, this, &UiBluetoothTamberDialog::onPairTimerTick);
  connect(&checkTimer, &QTimer::timeout, this, &UiBluetoothTamberDialog::onCheckTimerTick);
}

UiBluetoothTamberDialog::~UiBluetoothTamberDialog() { delete bluetooth; }

void UiBluetoothTamberDialog::showView(View view) {
  promptLabel->setVisible(view == Prompt);
  for (QWidget *w : {static_cast<QWidget *>(pairedDevicePromptLabel), static_cast<QWidget *>(pairedDeviceLabel),
                     static_cast<QWidget *>(unpairButton)})
    w->setVisible(view == PairedView);
  for (QWidget *w : {static_cast<QWidget *>(unpairPromptLabel), static_cast<QWidget *>(confirmButton),
                     static_cast<QWidget *>(cancelButton)})
    w->setVisible(view == Confirm);
}

void UiBluetoothTamberDialog::setPairedDeviceName(QString name) { pairedDeviceLabel->setText(name); }

void UiBluetoothTamberDialog::startTimers() {
  pairTimer.start(kWindowMs);
  checkTimer.start(kTickMs);
}

void UiBluetoothTamberDialog::startPairing() {
  if (pairingState == kPaired) {
    showView(PairedView);
    return;
  }
  showView(Prompt);
  if (!bluetooth)
    return;
  bluetooth->setMode(kSpeakerphoneChannel);
  channelMode = kSpeakerphoneChannel;
  const auto started = [this, action = asked.newest()](const PairingRead &read) {
    if (!read.read || (read.state == kReady && read.manual != 0)) {
      asked.fail(this, action);
      return;
    }
    pairingState = read.state;
    if (read.state == kPaired)
      showView(PairedView);
    else if (read.state == kReady)
      startTimers();
  };
  if (!device.run(this, [](UVCZud *) { return readStateAndPair(); }, started))
    started(PairingRead());
}

void UiBluetoothTamberDialog::onPairTimerTick() {
  pairTimer.stop();
  if (!bluetooth)
    return;
  bluetooth->setMode(kSpeakerphoneChannel);
  channelMode = kSpeakerphoneChannel;
  device.run(
      this, [](UVCZud *) { return readStateAndPair(); },
      [this](const PairingRead &read) {
        if (!read.read || read.state != kReady)
          return;
        pairingState = kReady;
        if (read.manual == 0)
          startTimers();
      });
}

void UiBluetoothTamberDialog::onCheckTimerTick() {
  if (!bluetooth)
    return;
  device.poll(
      0, this,
      [mode = channelMode](UVCZud *) {
        IfBluetooth channel;
        channel.setMode(mode);
        return readTamberPairing(channel);
      },
      [this](const TamberPairing &read) {
        if (!read.read)
          return;
        if (read.state == 0 || read.state == kReady) {
          checkTimer.stop();
          onPairTimerTick();
        } else if (read.state == kPaired) {
          checkTimer.stop();
          pairingState = kPaired;
          if (read.nameRead && !read.name.isEmpty())
            pairedDeviceLabel->setText(read.name);
          showView(PairedView);
        }
      });
}

void UiBluetoothTamberDialog::on_unpairButton_clicked() { showView(Confirm); }

void UiBluetoothTamberDialog::on_confirmButton_clicked() {
  showView(Prompt);
  const auto cleared = [this, action = asked.ask(tr("Unpair"))](int result) {
    if (result != 0)
      asked.fail(this, action);
  };
  if (bluetooth && !device.run(
                       this,
                       [mode = channelMode](UVCZud *) {
                         IfBluetooth channel;
                         channel.setMode(mode);
                         return channel.clearPairedDevices(kHeld);
                       },
                       cleared))
    cleared(-1);
}

void UiBluetoothTamberDialog::on_cancelButton_clicked() { showView(PairedView); }

void UiBluetoothTamberDialog::reject() {
  pairTimer.stop();
  checkTimer.stop();
  device.forget();
  QDialog::reject();
}

bool UiBluetoothTamberDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == confirmButton || watched == cancelButton || watched == unpairButton) {
    const bool waiting = event->type() == QEvent::Leave && QApplication::overrideCursor() &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    if (!waiting)
      pagesupport::followHoverCursor(event);
  }
  return QDialog::eventFilter(watched, event);
}
