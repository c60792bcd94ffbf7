#include "UiBluetoothTamberDialog.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "IfBluetooth.h"
#include "WindowHelpers.h"
#include "PageSupport.h"

namespace {
constexpr int kDevice = 0;
constexpr int kSpeakerphoneChannel = 1;
constexpr int kPaired = 3;
constexpr int kReady = 1;
constexpr int kWindowMs = 120000;
constexpr int kTickMs = 1000;
constexpr int kTraditionalChinese = 3;
} // namespace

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
  QString text = tr("  <b>Paired device</b> \n  ");
  const bool tl47 = deviceName.contains("TL47");
  int state = -1;
  QString a, b, c, d;
  if (bluetooth) {
    if (tl47) {
      bluetooth->reOpenHid(kSpeakerphoneChannel, kDevice);
      bluetooth->setMode(kSpeakerphoneChannel);
    }
    bluetooth->getPairingState(&state, kDevice);
    if (state != 0) {
      bluetooth->enablePairing(kDevice);
      state = -1;
      const bool paired = bluetooth->getPairingState(&state, kDevice) == 0 && state >= kPaired;
      const int found = !paired ? -1
                        : tl47  ? bluetooth->getZivuPairedDevices(a, b, c, d, kDevice)
                                : bluetooth->getPairedDevices(a, b, c, d);
      // Names come from the phones: escaped before they join the markup.
      if (found == 0 && tl47) {
        if (!a.isEmpty()) {
          text += a.toHtmlEscaped();
          appendCString(text, language == kTraditionalChinese ? "\n                 "
                                                              : "\n                                  ");
        } else if (!b.isEmpty()) {
          text += b.toHtmlEscaped() + "\n";
        }
      } else if (found == 0) {
        for (const QString *name : {&a, &b, &c, &d})
          if (!name->isEmpty()) {
            text += name->toHtmlEscaped();
            break;
          }
      }
    }
  }
  infoTamberLabel->setText(text);
}

UiBluetoothTamberDialog::UiBluetoothTamberDialog(QWidget *parent) : QDialog(parent) {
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

bool UiBluetoothTamberDialog::readState(int *state) {
  bluetooth->reOpenHid(kSpeakerphoneChannel, kDevice);
  bluetooth->setMode(kSpeakerphoneChannel);
  return bluetooth->getPairingState(state, kDevice) == 0;
}

void UiBluetoothTamberDialog::startPairing() {
  if (pairingState == kPaired) {
    showView(PairedView);
    return;
  }
  showView(Prompt);
  int state = -1;
  if (!bluetooth || !readState(&state))
    return;
  pairingState = state;
  if (state == kPaired) {
    showView(PairedView);
  } else if (state == kReady && bluetooth->startManualPairing(kDevice) == 0) {
    pairTimer.start(kWindowMs);
    checkTimer.start(kTickMs);
  }
}

void UiBluetoothTamberDialog::onPairTimerTick() {
  pairTimer.stop();
  int state = -1;
  if (!bluetooth || !readState(&state) || state != kReady)
    return;
  pairingState = kReady;
  if (bluetooth->startManualPairing(kDevice) == 0) {
    pairTimer.start(kWindowMs);
    checkTimer.start(kTickMs);
  }
}

void UiBluetoothTamberDialog::onCheckTimerTick() {
  int state = -1;
  if (!bluetooth || bluetooth->getPairingState(&state, kDevice) != 0)
    return;
  if (state == 0 || state == kReady) {
    checkTimer.stop();
    onPairTimerTick();
  } else if (state == kPaired) {
    checkTimer.stop();
    pairingState = kPaired;
    QString a, b, c, d;
    if (bluetooth->getZivuPairedDevices(a, b, c, d, kDevice) == 0 && !a.isEmpty())
      pairedDeviceLabel->setText(a);
    showView(PairedView);
  }
}

void UiBluetoothTamberDialog::on_unpairButton_clicked() { showView(Confirm); }

void UiBluetoothTamberDialog::on_confirmButton_clicked() {
  showView(Prompt);
  if (bluetooth)
    bluetooth->clearPairedDevices(kDevice);
}

void UiBluetoothTamberDialog::on_cancelButton_clicked() { showView(PairedView); }

void UiBluetoothTamberDialog::reject() {
  pairTimer.stop();
  checkTimer.stop();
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
