#include "UiSettingDongleForm.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRegExpValidator>

#include "DeviceWork.h"
#include "IfDongleBT.h"
#include "PageSupport.h"

namespace {
constexpr int kPairedState = 4;
constexpr int kWatchMs = 1000;
constexpr int kPairWindowMs = 20000;
constexpr int kReloadDelayMs = 1500;

struct ButtonImages {
  const char *name;
  const char *built;
  const char *pressed;
  const char *released;
};
const ButtonImages kImages[] = {
    {"unpairButton", "buttonWidth134.png", "buttonWidth212-dn.png", "buttonWidth212.png"},
    {"stopPairingButton", "buttonWidth134.png", "buttonWidth134-dn.png", "buttonWidth134.png"},
    {"retryButton", "buttonWidth134.png", "buttonWidth134-dn.png", "buttonWidth134.png"},
    {"confirmButton", "buttonWidth101.png", "buttonWidth101-dn.png", "buttonWidth101.png"},
    {"cancelButton", "buttonWidth101.png", "buttonWidth101-dn.png", "buttonWidth101.png"},
    {"scanButton", "buttonWidth101.png", "buttonWidth101-dn.png", "buttonWidth101.png"},
    {"addButton", "buttonWidth101.png", "buttonWidth101-dn.png", "buttonWidth101.png"},
    {"pairButton", "buttonWidth101.png", "buttonWidth101-dn.png", "buttonWidth101.png"},
    {"cancelAddingButton", "buttonWidth101.png", "buttonWidth101-dn.png", "buttonWidth101.png"},
};

const ButtonImages &imagesOf(const QString &name) {
  for (const ButtonImages &images : kImages)
    if (name == QLatin1String(images.name))
      return images;
  return kImages[0];
}
} // namespace

UiSettingDongleForm::UiSettingDongleForm(QWidget *parent) : QWidget(parent) {
  buildWidgets();
  dongle = new IfDongleBT;
  showView(PairedView);
  connect(dongle, &IfDongleBT::revScanDev, this, &UiSettingDongleForm::onRevScanDev);
  connect(&scanTimer, &QTimer::timeout, this, &UiSettingDongleForm::onScanTimerTick);
  connect(&checkTimer, &QTimer::timeout, this, &UiSettingDongleForm::onCheckTimerTick);
  connect(&addTimer, &QTimer::timeout, this, &UiSettingDongleForm::onAddTimerTick);
  connect(&pairTimer, &QTimer::timeout, this, &UiSettingDongleForm::onPairTimerTick);
  connect(&refreshTimer, &QTimer::timeout, this, &UiSettingDongleForm::onRefreshTimerTick);
  refreshTimer.start(kWatchMs);
}

UiSettingDongleForm::~UiSettingDongleForm() {
  if (!dongle)
    return;
  dongle->disconnect(this);
  // The scan is turned off on the dongle's worker: a silent dongle's reply
  // wait holds up nothing here. The commands' service stays until the
  // answer comes (or is dropped), then goes on its own thread.
  std::shared_ptr<IfDongleBT> held = devicework::sharedWithWork(dongle);
  dongle = nullptr;
  if (isDongle())
    held->setScanLater(0, [held](int) {});
}

void UiSettingDongleForm::buildWidgets() {
  using pagesupport::place;
  setObjectName("UiSettingDongleForm");
  resize(500, 338);
  setStyleSheet("QWidget#UiSettingDongleForm{background-color:rgb(255,255,255);}");
  QFont big("Arial", 18);
  big.setBold(true);
  QFont prompt("Arial", 16);
  prompt.setBold(true);
  const QFont normal("Arial", 13);

  auto label = [&](const char *name, int x, int y, int w, int h, const QString &text, const QFont &font, int group) {
    auto *l = place<QLabel>(this, name, x, y, w, h);
    l->setText(text);
    l->setFont(font);
    groups[group] << l;
    return l;
  };
  auto button = [&](const char *name, int x, int y, int w, int h, const QString &text, int group, QWidget *parent) {
    auto *b = place<QPushButton>(parent ? parent : this, name, x, y, w, h);
    b->setText(text);
    b->setFont(normal);
    b->setFlat(true);
    setButtonImage(b, QLatin1String(imagesOf(name).built));
    b->installEventFilter(this);
    buttons << b;
    if (group >= 0)
      groups[group] << b;
    return b;
  };

  // Paired
  label("pairedDevicePromptLabel", 40, 60, 200, 30, tr("Paired device"), big, 0);
  pairedDeviceLabel = label("pairedDeviceLabel", 240, 60, 240, 30, QString(), big, 0);
  label("macAddressPromptLabel", 40, 110, 200, 30, tr("MAC Address"), big, 0);
  macAddressLabel = label("macAddressLabel", 240, 110, 240, 30, QString(), big, 0);
  button("unpairButton", 144, 230, 212, 35, tr("Unpair"), 0, nullptr);
  // Confirm
  label("unpairPromptLabel", 40, 100, 420, 30, tr("Are you sure you want to unpair?"), big, 1);
  button("confirmButton", 140, 230, 101, 33, tr("Confirm"), 1, nullptr);
  button("cancelButton", 259, 230, 101, 33, tr("Cancel"), 1, nullptr);
  // Unpaired
  label("clearedLabel", 30, 70, 440, 80, tr("You have cleared the paired device,\nPlease choose the way to pair."), big, 2);
  button("scanButton", 140, 230, 101, 33, tr("Scan"), 2, nullptr);
  button("addButton", 259, 230, 101, 33, tr("Add"), 2, nullptr);
  // MAC entry
  // The lines are centred by the label, across the page's width: the blanks
  // that centre them in the text would push the last one past the edge.
  QStringList promptLines =
      tr("Please turn on your device's Bluetooth pairing\n    and enter the MAC address of the device\n"
         "                     you want to pair.")
          .split(QLatin1Char('\n'));
  for (QString &line : promptLines)
    line = line.trimmed();
  label("addPromptLabel", 0, 30, 500, 90, promptLines.join(QLatin1Char('\n')), prompt, 3)
      ->setAlignment(Qt::AlignCenter);
  auto *frame = place<QFrame>(this, "macAddressFrame", 20, 140, 460, 40);
  frame->setFrameShape(QFrame::NoFrame);
  frame->setFrameShadow(QFrame::Plain);
  groups[3] << frame;
  auto *macLabel = place<QLabel>(frame, "label", 0, 5, 120, 30);
  macLabel->setText(tr("MAC address"));
  macLabel->setFont(normal);
  hexValidator = new QRegExpValidator(QRegExp("[0-9A-Fa-f]+", Qt::CaseSensitive), this);
  for (int i = 0; i < 6; ++i) {
    const QString name = i == 0 ? QStringLiteral("lineEdit") : QStringLiteral("lineEdit_%1").arg(i + 1);
    auto *edit = new QLineEdit(frame);
    edit->setObjectName(name);
    edit->setGeometry(130 + i * 55, 5, 40, 30);
    edit->setMaxLength(2);
    edit->setFont(normal);
    edit->setValidator(hexValidator);
    fields[i] = edit;
    if (i < 5) {
      auto *line = new QFrame(frame);
      line->setObjectName(i == 0 ? QStringLiteral("line") : QStringLiteral("line_%1").arg(i + 1));
      line->setFrameShape(QFrame::HLine);
      line->setGeometry(172 + i * 55, 19, 10, 2);
    }
  }
  button("pairButton", 140, 230, 101, 33, tr("Pair"), 3, nullptr);
  button("cancelAddingButton", 259, 230, 101, 33, tr("Cancel"), 3, nullptr);
  // Pairing
  pairingPromptLabel = label("pairingPromptLabel", 40, 50, 360, 30, tr("Pairing device..."), big, 4);
  pairingIconLabel = label("pairingIconLabel", 420, 45, 40, 40, QString(), normal, 4);
  pairingDeviceNameLabel = label("pairingDeviceNameLabel", 40, 110, 420, 30, QStringLiteral("Zivu63"), big, 4);
  pairingDeviceMacLabel = label("pairingDeviceMacLabel", 40, 110, 420, 30, QStringLiteral("11-22-33-44-55-66"), big, 4);
  // Names and addresses come from nearby devices or the user: never markup.
  for (QLabel *plain : {pairedDeviceLabel, macAddressLabel, pairingDeviceNameLabel, pairingDeviceMacLabel})
    plain->setTextFormat(Qt::PlainText);
  retryButton = button("retryButton", 144, 230, 212, 35, tr("Retry"), 4, nullptr);
  stopPairingButton = button("stopPairingButton", 144, 270, 212, 35, QString(), -1, nullptr);
  stopPairingButton->hide();

  pairingMovie = new QMovie(pagesupport::picture("pairing.gif"), QByteArray(), this);
  pairFailedMovie = new QMovie(pagesupport::picture("pairFailed.gif"), QByteArray(), this);
  QMetaObject::connectSlotsByName(this);
}

void UiSettingDongleForm::setButtonImage(QPushButton *button, const QString &image) {
  button->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(%2);}")
                            .arg(button->objectName(), pagesupport::picture(image)));
}

void UiSettingDongleForm::showView(View view, bool withName) {
  const int shown = view == PairingFailedView ? 4 : int(view);
  for (int g = 0; g < 5; ++g)
    if (g != shown)
      for (QWidget *w : groups[g])
        w->hide();
  for (QWidget *w : groups[shown])
    w->show();
  if (view == PairingView || view == PairingFailedView) {
    const bool failed = view == PairingFailedView;
    pairingPromptLabel->setText(failed ? QStringLiteral("<font color = 'red'>%1</font>").arg(tr("Pairing Failed"))
                                       : tr("Pairing device..."));
    pairingDeviceNameLabel->setVisible(!failed && withName);
    pairingDeviceMacLabel->setVisible(!failed && !withName);
    retryButton->setVisible(failed);
    QMovie *movie = failed ? pairFailedMovie : pairingMovie;
    pairingIconLabel->setMovie(movie);
    movie->start();
  }
}

QString UiSettingDongleForm::pairedDeviceSuffix(const QString &name) {
  for (int i = 0; i < name.size(); ++i)
    if (name[i] >= QLatin1Char('0') && name[i] <= QLatin1Char('9'))
      return name.mid(i);
  return name;
}

void UiSettingDongleForm::announce(bool shown, const QString &suffix) {
  deviceSuffix = suffix;
  emit updateDeviceSuffix(shown, suffix);
}

bool UiSettingDongleForm::isDongle() const { return deviceName.contains("Varerevi", Qt::CaseInsensitive); }

void UiSettingDongleForm::onChangeDevice(QString name, QString path) {
  deviceName = name;
  devicePath = path;
  // The dongle's commands keep going to the dongle, whichever device is
  // chosen after it (its scan-off on leaving it among them).
  if (isDongle())
    dongle->setDevice(path);
  if (!isDongle() || dongleChecked || firstCheckAsked)
    return;
  // Like every exchange of this page, the first look at the dongle waits on
  // the dongle's own worker: a silent dongle holds up neither the window nor
  // a stream. It is the page's own, once, whatever request made the dongle
  // current.
  firstCheckAsked = true;
  const devicework::OwnWork own;
  dongle->getPairingStateLater(dongleState, [this](int state) {
    dongleState = state;
    if (state != kPairedState) {
      showView(UnpairedView);
      pageState = Unpaired;
      dongleChecked = true;
      return;
    }
    dongle->getPairedDeviceLater(pairedName, pairedMac, [this](QString name, QString mac) {
      pairedName = name;
      pairedMac = mac;
      announce(true, pairedDeviceSuffix(pairedName));
      pairedDeviceLabel->setText(pairedName);
      macAddressLabel->setText(pairedMac);
      pageState = Paired;
      dongleChecked = true;
    });
  });
}

void UiSettingDongleForm::on_unpairButton_clicked() {
  pageState = ConfirmUnpair;
  showView(ConfirmView);
}

void UiSettingDongleForm::on_cancelButton_clicked() {
  pageState = Paired;
  showView(PairedView);
}

void UiSettingDongleForm::on_confirmButton_clicked() {
  dongle->unpairLater([this, action = asked.ask(tr("Unpair"))](int result) {
    if (result != 0)
      asked.fail(this, action);
    if (result != 0 || pageState != ConfirmUnpair)
      return;
    announce(false, QString());
    pageState = Unpaired;
    refreshTimer.start(kWatchMs);
    showView(UnpairedView);
  });
}

void UiSettingDongleForm::on_scanButton_clicked() {
  refreshTimer.stop();
  emit switchToDeviceList();
  // A scan that its end took the place of before its turn (the user left
  // the list first) was never sent: no box.
  dongle->setScanLater(1, [this, action = asked.ask(tr("Scan"))](int result) {
    if (result == 0)
      emit clearBtDeviceList();
    else if (result != IfDongleBT::kScanNotSent)
      asked.fail(this, action);
  });
}

void UiSettingDongleForm::onRevScanDev(QString name, QString mac) { emit sendScanDevice(name, mac); }

void UiSettingDongleForm::onPairDevice(QString name, QString mac) {
  pageState = PairingListed;
  pairingName = name;
  emit switchToPairingStatus();
  pairingDeviceNameLabel->setText(name);
  showView(PairingView, true);
  const int round = ++pairingRound;
  // The scan ends before the pairing starts.
  dongle->setScanLater(0, [this, round, mac](int) {
    if (round == pairingRound)
      startPairing(round, mac, checkTimer);
  });
}

void UiSettingDongleForm::startPairing(int round, const QString &mac, QTimer &check) {
  dongle->pairLater(mac, [this, round, &check](int result) {
    if (round != pairingRound)
      return;
    if (result != 0) {
      showView(PairingFailedView);
      return;
    }
    check.start(kWatchMs);
    pairTimer.start(kPairWindowMs);
  });
}

// A pairing ends with the state the dongle reports, then the device it
// names; a reply that comes after the pairing's window ended or was left is
// dropped.
void UiSettingDongleForm::checkPairing(QTimer &check) {
  if (pairingAsked)
    return;
  pairingAsked = true;
  const int round = pairingRound;
  dongle->getPairingStateLater(dongleState, [this, round, &check](int state) {
    pairingAsked = false;
    dongleState = state;
    if (state != kPairedState || round != pairingRound || !check.isActive())
      return;
    check.stop();
    pairTimer.stop();
    dongle->getPairedDeviceLater(pairedName, pairedMac, [this, round](QString name, QString mac) {
      if (round != pairingRound)
        return;
      const bool byMac = pageState == PairingByMac;
      pageState = Paired;
      pairedName = name;
      pairedMac = mac;
      showView(PairedView);
      pairedDeviceLabel->setText(byMac ? pairedName : pairingName);
      macAddressLabel->setText(pairedMac);
      const QString suffix = pairedDeviceSuffix(pairedName);
      if (byMac) {
        announce(true, suffix);
        for (QLineEdit *field : fields)
          field->clear();
      } else {
        announce(!suffix.isEmpty(), suffix);
      }
      refreshTimer.start(kWatchMs);
    });
  });
}

void UiSettingDongleForm::onCheckTimerTick() { checkPairing(checkTimer); }

void UiSettingDongleForm::on_addButton_clicked() {
  adding = true;
  showView(MacEntryView);
  fields[0]->setFocus();
}

void UiSettingDongleForm::nextField(int index, const QString &text) {
  if (text.size() == 2 && index < 5)
    fields[index + 1]->setFocus();
}
void UiSettingDongleForm::on_lineEdit_textEdited(QString text) { nextField(0, text); }
void UiSettingDongleForm::on_lineEdit_2_textEdited(QString text) { nextField(1, text); }
void UiSettingDongleForm::on_lineEdit_3_textEdited(QString text) { nextField(2, text); }
void UiSettingDongleForm::on_lineEdit_4_textEdited(QString text) { nextField(3, text); }
void UiSettingDongleForm::on_lineEdit_5_textEdited(QString text) { nextField(4, text); }
void UiSettingDongleForm::on_lineEdit_6_textEdited(QString text) { nextField(5, text); }

void UiSettingDongleForm::on_cancelAddingButton_clicked() {
  adding = false;
  for (QLineEdit *field : fields)
    field->clear();
  showView(UnpairedView);
}

void UiSettingDongleForm::on_pairButton_clicked() {
  adding = false;
  QStringList parts;
  for (QLineEdit *field : fields) {
    if (field->text().isEmpty())
      return;
    parts << field->text();
  }
  const QString mac = parts.join('-');
  pageState = PairingByMac;
  pairingDeviceMacLabel->setText(mac);
  showView(PairingView, false);
  startPairing(++pairingRound, mac, addTimer);
}

void UiSettingDongleForm::onAddTimerTick() { checkPairing(addTimer); }

void UiSettingDongleForm::onPairTimerTick() {
  if (pageState != Paired) {
    ++pairingRound;
    dongle->unpairLater();
    showView(PairingFailedView);
  }
  checkTimer.stop();
  addTimer.stop();
  pairTimer.stop();
}

void UiSettingDongleForm::on_retryButton_clicked() {
  retryButton->hide();
  on_stopPairingButton_clicked();
}

void UiSettingDongleForm::on_stopPairingButton_clicked() {
  ++pairingRound;
  if (pageState == PairingByMac) {
    pageState = Unpaired;
    showView(MacEntryView);
  } else if (pageState == PairingListed) {
    pageState = Unpaired;
    emit switchToDeviceList();
    showView(UnpairedView);
  }
}

void UiSettingDongleForm::onRefreshTimerTick() {
  if (!dongleChecked || !isDongle() || stateAsked)
    return;
  // The answer may take the whole reply budget, or never come from a dongle
  // that has just left: the watch asks on the dongle's worker and goes on when
  // the answer is in, so the window and the streams never wait for it.
  stateAsked = true;
  dongle->getPairingStateLater(dongleState, [this](int state) {
    stateAsked = false;
    dongleState = state;
    onPairingStateWatched();
  });
}

void UiSettingDongleForm::onPairingStateWatched() {
  if (pageState == Paired && dongleState != kPairedState) {
    announce(false, QString());
    pageState = Unpaired;
    showView(UnpairedView);
  }
  if (pageState == Unpaired && dongleState == kPairedState) {
    pageState = Paired;
    QTimer::singleShot(kReloadDelayMs, this, &UiSettingDongleForm::onRefreshDongleSetting);
  }
}

void UiSettingDongleForm::onRefreshDongleSetting() {
  dongle->getPairedDeviceLater(pairedName, pairedMac, [this](QString name, QString mac) {
    pairedName = name;
    pairedMac = mac;
    const QString suffix = pairedDeviceSuffix(pairedName);
    if (!adding) {
      showView(PairedView);
      pairingName = pairedName;
      pairedDeviceLabel->setText(pairedName);
      macAddressLabel->setText(pairedMac);
    }
    announce(!suffix.isEmpty(), suffix);
  });
}

// Neither needs the dongle's answer; the selection may have left a dongle
// that has gone, whose reply wait must not hold up the window and the streams.
void UiSettingDongleForm::onSwitchToUnScanStatus() {
  refreshTimer.start(kWatchMs);
  dongle->setScanLater(0);
}

void UiSettingDongleForm::onScanTimerTick() {
  scanTimer.stop();
  dongle->setScanLater(0);
}

#define DONGLE_PRESS_RELEASE(NAME)                                                                          \
  void UiSettingDongleForm::on_##NAME##_pressed() {                                                        \
    auto *b = findChild<QPushButton *>(#NAME);                                                              \
    setButtonImage(b, QLatin1String(imagesOf(#NAME).pressed));                                              \
  }                                                                                                          \
  void UiSettingDongleForm::on_##NAME##_released() {                                                       \
    auto *b = findChild<QPushButton *>(#NAME);                                                              \
    setButtonImage(b, QLatin1String(imagesOf(#NAME).released));                                             \
  }
DONGLE_PRESS_RELEASE(unpairButton)
DONGLE_PRESS_RELEASE(confirmButton)
DONGLE_PRESS_RELEASE(cancelButton)
DONGLE_PRESS_RELEASE(scanButton)
DONGLE_PRESS_RELEASE(addButton)
DONGLE_PRESS_RELEASE(stopPairingButton)
DONGLE_PRESS_RELEASE(pairButton)
DONGLE_PRESS_RELEASE(cancelAddingButton)
DONGLE_PRESS_RELEASE(retryButton)
#undef DONGLE_PRESS_RELEASE

bool UiSettingDongleForm::eventFilter(QObject *watched, QEvent *event) {
  if (buttons.contains(qobject_cast<QPushButton *>(watched))) {
    const bool waiting = event->type() == QEvent::Leave && QApplication::overrideCursor() &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    if (!waiting)
      pagesupport::followHoverCursor(event);
  }
  return QWidget::eventFilter(watched, event);
}
