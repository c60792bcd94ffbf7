#include "UiDiagnosticForm.h"

#include "AppVersion.h"
#include "DeviceStatusPicture.h"
#include "DeviceWork.h"
#include "IfBluetooth.h"
#include "IfCamera.h"
#include "IfDiagnostic.h"
#include "IfPhone.h"
#include "IfSpeakerPhone.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "PageSupport.h"
#include "UiAutoTuneDialog.h"
#include "UiBluetoothDialog.h"
#include "UiBluetoothTamberDialog.h"
#include "UiInfoForm.h"
#include "UiPresentDialog.h"
#include "UiResetPasswordDialog.h"
#include "UiFirmwareUpdateDialog.h"
#include "IfIniSettings.h"
#include "ProcessRunner.h"
#include "UiSpeakerphoneDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSemaphore>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <unistd.h>

namespace {

constexpr double kLargeScale = 1.35;
const QRect kSmallPicture(113, 25, 275, 101);
const QRect kFullPicture(0, 0, 500, 150);
const int kRowY[] = {159, 202, 245, 288};
// On the device's worker the master names the device the piece holds.
constexpr int kBluetoothDevice = UVCZudManager::MasterIndex;
constexpr int kPairedState = 3;
constexpr int kSupportRetryMs = 500;

QRect row(int number) { return QRect(273, kRowY[number - 1], 212, 35); }

// A video bar's audio side: its speakerphone channel, with the HID
// interface reopened for it.
void useSpeakerphoneChannel(IfBluetooth &channel) {
  channel.reOpenHid(1, kBluetoothDevice);
  channel.setMode(1);
}

// A video bar's Bluetooth support as its speakerphone side tells it (0:
// supported), -1 when not read; on the device's worker.
int bluetoothSupport() {
  IfBluetooth channel;
  useSpeakerphoneChannel(channel);
  int support = -1;
  return channel.getBluetoothSupport(&support, kBluetoothDevice) == 0 ? support : -1;
}

// Whether a device is paired (pairing state 3) once pairing is switched on:
// the state read first is not used, and the second read follows only a
// switch the device took.
bool pairedOncePairingOn(IfBluetooth &channel) {
  int state = 0;
  channel.getPairingState(&state, kBluetoothDevice);
  return channel.enablePairing(kBluetoothDevice) == 0 && channel.getPairingState(&state, kBluetoothDevice) == 0 &&
         state == kPairedState;
}

bool containsAny(const QString &text, const QStringList &parts) {
  for (const QString &part : parts) {
    if (text.contains(part))
      return true;
  }
  return false;
}

// Replaces the override cursor instead of stacking a new one on each hover.
void setPointerCursor(Qt::CursorShape shape) {
  if (QApplication::overrideCursor())
    QApplication::changeOverrideCursor(shape);
  else
    QApplication::setOverrideCursor(shape);
}

UVCZudManager *registry() { return UVCZudManager::getInstance(); }

// The program's share of one processor since it started, in percent; -1
// when the process table cannot be read.
float processCpuLoad() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  QFile uptime(QStringLiteral("/proc/uptime"));
  if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray text = stat.readAll();
  // Fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 20)
    return -1;
  const double ticks = double(sysconf(_SC_CLK_TCK));
  const double cpuSeconds = (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
  const double running = uptime.readAll().split(' ').value(0).toDouble() - fields.at(19).toDouble() / ticks;
  return running > 0 ? float(100.0 * cpuSeconds / running) : -1;
}

} // namespace

static void registerDiagnosticPictures() { Q_INIT_RESOURCE(diagnostics_pictures); }

void initDiagnosticPictures() {
  [[maybe_unused]] static const bool registered = (registerDiagnosticPictures(), true);
}

UiDiagnosticForm::UiDiagnosticForm(QWidget *parent)
    : QWidget(parent), camera(devicework::sharedWithWork(new IfCamera)),
      bluetooth(new IfBluetooth) {
  initDiagnosticPictures();
  buildWidgets();
  onUpdateUiContent();
  connect(&refreshTimer, &QTimer::timeout, this, &UiDiagnosticForm::onUpdateAudioUi);
  connect(&refreshTimer, &QTimer::timeout, this, &UiDiagnosticForm::onCheckBatteryStatus);
  refreshTimer.start(2000);
  infoButton->hide();
  infoTamberButton->hide();
  updateLabel->hide();
  ipAddressLabel->hide();
  // It shares its place with Reset Password: the device's facts show it for
  // the models that have it.
  displayLinkButton->hide();
  scaleUpdateWidgets();
}

UiDiagnosticForm::~UiDiagnosticForm() {
  delete infoForm;
  delete testDialog;
  delete presentTestDialog;
  delete bluetoothTestDialog;
  delete bluetoothPlusDialog;
  delete bluetoothTamberDialog;
  delete bluetooth;
}

void UiDiagnosticForm::buildWidgets() {
  setObjectName(QStringLiteral("UiDiagnosticForm"));
  resize(500, 338);
  setWindowTitle(tr("Form"));
  setStyleSheet(QStringLiteral("QWidget#UiDiagnosticForm{background-color:rgb(255,255,255);}"));
  setFont(QFont(QStringLiteral("Arial"), 10));

  const auto label = [this](const char *name, const QRect &rect, int pointSize, const QString &text) {
    auto *widget = new QLabel(text, this);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(rect);
    if (pointSize > 0)
      widget->setFont(QFont(QStringLiteral("Arial"), pointSize));
    widget->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33, 33, 33);}").arg(QLatin1String(name)));
    return widget;
  };
  const auto button = [this](const char *name, const QRect &rect, int pointSize, const QString &text,
                             const char *picture) {
    auto *widget = new QPushButton(text, this);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(rect);
    widget->setFont(QFont(QStringLiteral("Arial"), pointSize));
    widget->setStyleSheet(
        QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/%2.png);}")
            .arg(QLatin1String(name), QLatin1String(picture)));
    widget->installEventFilter(this);
    return widget;
  };

  connectionLabel = label("connectionLabel", kSmallPicture, 0, QString());
  setPicture(QStringLiteral("connectionAudio1"));
  connectionMessageLabel = label("connectionMessageLabel", QRect(30, 126, 340, 16), 9,
                                 tr("Failed to detect. Please connect it as illustration and try again."));
  connectionMessageLabel->setStyleSheet(QStringLiteral("QLabel#connectionMessageLabel{color:rgb(255, 0, 0);}"));
  serialNumberLabel = label("serialNumberLabel", QRect(15, 228, 200, 20), 9, tr("S/N"));
  swVersionLabel = label("swVersionLabel", QRect(15, 165, 200, 15), 9, tr("SW 100.100.100.100"));
  fwVersionLabel = label("fwVersionLabel", QRect(15, 180, 200, 16), 9, tr("FW 100.100.100.100"));
  speakerVersionLabel = label("speakerVersionLabel", QRect(15, 212, 200, 16), 9, tr("       0.1"));
  updateLabel = label("updateLabel", QRect(15, 245, 200, 22), 10, QString());
  zudVersionLabel = label("zudVersionLabel", QRect(15, 196, 200, 16), 9, tr("       0.1"));
  ipAddressLabel = label("ipAddressLabel", QRect(15, 207, 200, 20), 0, tr("IP address"));

  testCameraButton = button("testCameraButton", row(1), 11, tr("Test Camera"), "buttonWidth154");
  testSpeakerphoneButton = button("testSpeakerphoneButton", row(2), 11, tr("Test Speakerphone"), "buttonWidth154");
  testSpeakerphoneButton->setFlat(true);
  getProcessButton = button("getProcessButton", QRect(15, 288, 212, 35), 11, tr("Troubleshooting"), "buttonWidth154");
  infoButton = button("infoButton", QRect(135, 30, 20, 20), 10, QString(), "iconInfo");
  testBluetoothButton = button("testBluetoothButton", row(3), 11, tr("Test Bluetooth"), "buttonWidth154");
  testPresentButton = button("testPresentButton", row(4), 11, tr("Test Present"), "buttonWidth154");
  updateButton = button("updateButton", QRect(15, 250, 83, 23), 10, tr("FW Update"), "fwUpdate");
  displayLinkButton = button("displayLinkButton", QRect(108, 250, 119, 23), 10, tr("Install Displaylink"), "displayLink");
  resetPasswordButton = button("resetPasswordButton", QRect(108, 250, 119, 23), 10, tr("Reset Password"), "displayLink");
  resetPasswordButton->setFlat(true);
  infoTamberButton = button("infoTamberButton", QRect(48, 30, 20, 20), 10, QString(), "iconInfo");
  infoTamberButton->setFlat(true);
  QMetaObject::connectSlotsByName(this);
  // Image buttons show their pressed picture while held.
  const struct {
    QPushButton *button;
    const char *picture;
  } pictures[] = {{testCameraButton, "buttonWidth212"}, {testSpeakerphoneButton, "buttonWidth212"},
                  {testBluetoothButton, "buttonWidth212"}, {testPresentButton, "buttonWidth212"},
                  {updateButton, "fwUpdate"},           {displayLinkButton, "displayLink"},
                  {resetPasswordButton, "displayLink"}};
  for (const auto &entry : pictures) {
    QPushButton *button = entry.button;
    const QString picture = QString::fromLatin1(entry.picture);
    const auto style = [button, picture](const char *suffix) {
      button->setStyleSheet(QStringLiteral("QPushButton#%1{border-image:url(:/images/bin/images/%2%3.png);}")
                                .arg(button->objectName(), picture, QLatin1String(suffix)));
    };
    connect(button, &QPushButton::pressed, this, [style] { style("-dn"); });
    connect(button, &QPushButton::released, this, [style] { style(""); });
  }
  const QUrl list = IfFirmwareDownloader::updateListUrl();
  if (!list.isEmpty())
    updateLabel->setText(QStringLiteral("<a href=%1>Update Now</a>").arg(list.toString(QUrl::FullyEncoded)));
}

QRect UiDiagnosticForm::scaled(const QRect &base) const {
  if (!largeLayout)
    return base;
  return QRect(int(base.x() * kLargeScale), int(base.y() * kLargeScale), int(base.width() * kLargeScale),
               int(base.height() * kLargeScale));
}

void UiDiagnosticForm::place(QWidget *widget, const QRect &base) { widget->setGeometry(scaled(base)); }

void UiDiagnosticForm::setPicture(const QString &name) {
  connectionLabel->setStyleSheet(
      name.isEmpty() ? QString()
                     : QStringLiteral("QLabel#connectionLabel{border-image:url(:/images/bin/images/%1.png);}").arg(name));
}

QString UiDiagnosticForm::connectionPicture() const { return connectionLabel->styleSheet(); }

void UiDiagnosticForm::onUpdateUiContent() {
  swVersionLabel->setText(QStringLiteral("SW ") + appVersionTag());
  downloader.deviceId = registry()->currentDeviceId;
  // The current device's versions and serial number (and a TL46+'s
  // Bluetooth support) are read on its own worker, one refresh owed at a
  // time: a device change meanwhile is read once that one has answered. The
  // page shows what it has until then.
  UVCZud *current = registry()->getUVCZudInstance(downloader.deviceId);
  const QString uniqueId = current ? current->getDeviceInfo().uniqueId : QString();
  pageDevice.show(uniqueId);
  const bool asksBluetooth = currentName.contains(QLatin1String("TL46+"));
  const bool asked = contentRefresh.ask(
      uniqueId, this,
      [asksBluetooth](UVCZud *zud) {
        DeviceContent content;
        content.firmware = IfFirmwareDownloader::firmwareVersionOf(zud);
        QString third;
        content.partsRead = IfFirmwareDownloader::partVersionsOf(zud, content.cameraPart, content.speakerPart, third);
        content.serialNumber = zud ? zud->getCurDeviceSN() : QString();
        if (asksBluetooth)
          content.bluetoothSupport = bluetoothSupport();
        return content;
      },
      [this](const DeviceContent &content) { showContent(content); }, [this] { onUpdateUiContent(); });
  if (!asked)
    showContent(DeviceContent());
}

void UiDiagnosticForm::showContent(const DeviceContent &content) {
  fwVersionLabel->setText(QStringLiteral("FW ") + content.firmware);
  firmwareKnown = !content.firmware.isEmpty();

  // The part versions of a multi-part speakerphone; a part not fitted hides its row.
  versionRowCount = 0;
  const auto showPart = [&](QLabel *label, const QString &prefix, const QString &text) {
    const bool shown = content.partsRead && !text.isEmpty() && text != QLatin1String("00.00");
    label->setVisible(shown);
    if (shown) {
      label->setText(prefix + text);
      ++versionRowCount;
    }
  };
  showPart(zudVersionLabel, QStringLiteral("Camera "), content.cameraPart);
  showPart(speakerVersionLabel, QStringLiteral("Speaker "), content.speakerPart);

  serialNumberLabel->setText(QStringLiteral("S/N ") + content.serialNumber);
  const int serialY = 196 + 16 * versionRowCount;
  serialNumberLabel->setGeometry(largeLayout ? QRect(20, int(serialY * kLargeScale), 200, 16)
                                             : QRect(15, serialY, 200, 16));
  connectionMessageLabel->hide();
  updateLabel->setTextFormat(Qt::RichText);
  updateLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
  updateLabel->setOpenExternalLinks(false);
  placeTestButtons();
  if (currentName.contains(QLatin1String("TL46+")))
    placeBluetoothTest(content.bluetoothSupport);
  updateButton->setVisible(!containsAny(currentName, {"RHZ57", "Varerevi"}));
  onUpdateAudioUi();
}

// The test buttons follow the model's name alone, so the page shows the
// same ones however the device was reached. A model of no row gets the
// camera and speakerphone tests, as the connection picture's refresh gives
// it; nothing of an earlier device stays.
void UiDiagnosticForm::placeTestButtons() {
  struct Layout {
    QStringList models;  // empty: any other model
    int camera, speakerphone, bluetooth, present;  // row, 0 hidden
    bool info, infoTamber;
  };
  static const Layout layouts[] = {
      {{"Varerevi"}, 0, 4, 0, 0, false, false},
      {{"KD61", "KD42", "TL46"}, 3, 4, 0, 0, false, false},
      {{"TL47"}, 0, 4, 1, 0, false, true},
      {{"RH61 Pro", "RH61", "RH62"}, 4, 0, 0, 0, false, false},
      {{"KD41"}, 1, 2, 3, 4, true, false},
      {{"RH45", "RH63", "RHZ57"}, 4, 0, 0, 0, false, false},
      {{}, 1, 2, 0, 0, false, false},
  };
  for (const Layout &layout : layouts) {
    if (!layout.models.isEmpty() && !containsAny(currentName, layout.models))
      continue;
    const std::pair<QPushButton *, int> buttons[] = {{testCameraButton, layout.camera},
                                                     {testSpeakerphoneButton, layout.speakerphone},
                                                     {testBluetoothButton, layout.bluetooth},
                                                     {testPresentButton, layout.present}};
    for (const auto &[button, number] : buttons) {
      button->setVisible(number > 0);
      if (number > 0)
        place(button, row(number));
    }
    infoButton->setVisible(layout.info);
    infoTamberButton->setVisible(layout.infoTamber);
    return;
  }
}

// The TL46+ offers the Bluetooth test only when its speakerphone side says
// it supports Bluetooth (0), asked with the page's content. A failed read is
// tried again half a second later while the device answers its firmware
// version.
void UiDiagnosticForm::placeBluetoothTest(int support) {
  if (!bluetooth)
    return;
  bluetooth->setMode(1);
  if (support < 0) {
    if (firmwareKnown)
      QTimer::singleShot(kSupportRetryMs, this, &UiDiagnosticForm::onUpdateUiContent);
    return;
  }
  const bool supported = support == 0;
  testBluetoothButton->setVisible(supported);
  infoButton->setVisible(supported);
  infoTamberButton->hide();
  if (supported) {
    place(testCameraButton, row(2));
    place(testSpeakerphoneButton, row(3));
    place(testBluetoothButton, row(4));
  }
}

void UiDiagnosticForm::onChangeDevice(QString name, QString path) {
  currentName = name;
  devicePath = path;
  // At once, not after the device's content read: a silent device's page
  // offers its own model's tests, never those of the device before it.
  placeTestButtons();
  onUpdateUiContent();
}

void UiDiagnosticForm::onUpdateDeviceSuffix(bool suffixExisted, QString suffix) {
  if (suffixExisted) {
    deviceSuffix = suffix;
    return;
  }
  deviceSuffix.clear();
  if (currentName.contains(QLatin1Char('/'))) {
    currentName = currentName.section(QLatin1Char('/'), 0, 0);
    onUpdateAudioUi();
  }
}

void UiDiagnosticForm::onSetRebooting(bool value) { rebooting = value; }

void UiDiagnosticForm::onRemoteISP(int running) { remoteIspRunning = running != 0; }

void UiDiagnosticForm::onChangePosition(int posX, int posY) {
  anchorX = posX;
  anchorY = posY;
}

void UiDiagnosticForm::onResetStyleSheet() {
  for (QLabel *label : {swVersionLabel, fwVersionLabel, zudVersionLabel, speakerVersionLabel, serialNumberLabel,
                        ipAddressLabel, updateLabel})
    label->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33, 33, 33);}").arg(label->objectName()));
  updateButton->setStyleSheet(QStringLiteral("QPushButton#updateButton{color:rgb(33, 33, 33);border-image:url(:/"
                                             "images/bin/images/buttonWidth212.png); font-size: 8pt;}"));
  applyWideButtonStyle();
  styleReset = true;
  updateDialogNeedsScale = true;
  largeLayout = true;
}

void UiDiagnosticForm::applyWideButtonStyle() {
  for (QPushButton *button :
       {testCameraButton, testSpeakerphoneButton, testBluetoothButton, testPresentButton, getProcessButton})
    button->setStyleSheet(
        QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth212.png);}")
            .arg(button->objectName()));
}

void UiDiagnosticForm::onSignalLanguage(int index) {
  if (index == 1)
    applyWideButtonStyle();
  language = index;
}

void UiDiagnosticForm::scaleUpdateWidgets() {
  if (!registry()->largeScreen)
    return;
  resize(int(width() * kLargeScale), int(height() * kLargeScale));
  for (QWidget *child : findChildren<QWidget *>()) {
    const QRect g = child->geometry();
    child->setGeometry(int(g.x() * kLargeScale), int(g.y() * kLargeScale), int(g.width() * kLargeScale),
                       int(g.height() * kLargeScale));
    child->setMinimumSize(int(child->minimumWidth() * kLargeScale), int(child->minimumHeight() * kLargeScale));
    const auto bound = [](int value) { return value == QWIDGETSIZE_MAX ? value : int(value * kLargeScale); };
    child->setMaximumSize(bound(child->maximumWidth()), bound(child->maximumHeight()));
  }
}

void UiDiagnosticForm::on_testCameraButton_clicked() { emit testCamera(); }

QDialog *UiDiagnosticForm::bluetoothDialog() const {
  if (bluetoothTamberDialog)
    return static_cast<QDialog *>(bluetoothTamberDialog);
  if (bluetoothPlusDialog)
    return static_cast<QDialog *>(bluetoothPlusDialog);
  return static_cast<QDialog *>(bluetoothTestDialog);
}

namespace {
constexpr double kDialogFontFactor = 0.9;

QString firstNonEmpty(const QStringList &names) {
  for (const QString &name : names)
    if (!name.isEmpty())
      return name;
  return QString();
}
} // namespace

// A new dialog after a style reset of the page is enlarged, restyled and
// told the language right away.
template <typename D> static void catchUp(D *dialog, bool styleReset, int language, UiDiagnosticForm *page,
                                          void (UiDiagnosticForm::*reset)(), void (UiDiagnosticForm::*lang)(int)) {
  if (!styleReset)
    return;
  pagesupport::scaleForLargeScreen(dialog, kDialogFontFactor);
  emit(page->*reset)();
  emit(page->*lang)(language);
}

void UiDiagnosticForm::on_testSpeakerphoneButton_clicked() {
  delete testDialog;
  testDialog = new UiSpeakerphoneDialog(this, devicePath, currentName);
  connect(this, &UiDiagnosticForm::resetStyleSheet, testDialog, &UiSpeakerphoneDialog::onResetStyleSheet);
  connect(this, &UiDiagnosticForm::signalLanguage, testDialog, &UiSpeakerphoneDialog::onSignalLanguage);
  connect(this, &UiDiagnosticForm::setSpeakerphoneStatus, testDialog, &UiSpeakerphoneDialog::onSetSpeakerphoneStatus);
  catchUp(testDialog, styleReset, language, this, &UiDiagnosticForm::resetStyleSheet, &UiDiagnosticForm::signalLanguage);
  emit setSpeakerphoneStatus(speakerphoneConnected);
  testDialog->setFixedSize(testDialog->size());
  testDialog->show();
}

namespace {
// What the Bluetooth tests read of the device before they show it.
struct PairedRead {
  bool pairedRead = false;
  QString first;
  bool moreRead = false;
  QString more[4];
};
} // namespace

void UiDiagnosticForm::on_testBluetoothButton_clicked() {
  // Each test's first reads run on the page's device's worker; the dialog
  // shows at once and takes them when they come.
  if (currentName.contains("TL46+")) {
    delete bluetoothPlusDialog;
    bluetoothPlusDialog = new UiBluetoothPlusDialog(this);
    connect(this, &UiDiagnosticForm::resetStyleSheet, bluetoothPlusDialog, &UiBluetoothPlusDialog::onResetStyleSheet);
    connect(this, &UiDiagnosticForm::signalLanguage, bluetoothPlusDialog, &UiBluetoothPlusDialog::onSignalLanguage);
    bluetooth->setMode(1);
    bluetoothPlusDialog->setBluetooth(bluetooth);
    bluetoothPlusDialog->setDevice(pageDevice.uniqueId());
    const QPointer<UiBluetoothPlusDialog> dialog(bluetoothPlusDialog);
    pageDevice.run(
        this,
        [](UVCZud *) {
          IfBluetooth channel;
          useSpeakerphoneChannel(channel);
          PairedRead read;
          QString a, b, c, d;
          if (pairedOncePairingOn(channel) && channel.getZivuPairedDevices(a, b, c, d, kBluetoothDevice) == 0) {
            read.pairedRead = true;
            read.first = firstNonEmpty({a, b, c, d});
          }
          return read;
        },
        [dialog](const PairedRead &read) {
          if (dialog && read.pairedRead && !read.first.isEmpty())
            dialog->setPairedDeviceName(read.first);
        });
    catchUp(bluetoothPlusDialog, styleReset, language, this, &UiDiagnosticForm::resetStyleSheet,
            &UiDiagnosticForm::signalLanguage);
    bluetoothPlusDialog->setFixedSize(bluetoothPlusDialog->size());
    bluetoothPlusDialog->show();
  } else if (currentName.contains("TL47")) {
    delete bluetoothTamberDialog;
    bluetoothTamberDialog = new UiBluetoothTamberDialog(this);
    connect(this, &UiDiagnosticForm::resetStyleSheet, bluetoothTamberDialog, &UiBluetoothTamberDialog::onResetStyleSheet);
    connect(this, &UiDiagnosticForm::signalLanguage, bluetoothTamberDialog, &UiBluetoothTamberDialog::onSignalLanguage);
    bluetooth->setMode(1);
    bluetoothTamberDialog->setDevice(pageDevice.uniqueId());
    const QPointer<UiBluetoothTamberDialog> dialog(bluetoothTamberDialog);
    const auto show = [dialog, action = dialog->asked.ask(UiBluetoothTamberDialog::tr("Bluetooth Pairing"))](
                          const TamberPairing &read) {
      if (dialog && !read.read)
        dialog->asked.fail(dialog, action);
      if (!dialog || !read.read)
        return;
      dialog->setPairingState(read.state);
      dialog->startPairing();
      if (read.nameRead && !read.name.isEmpty())
        dialog->setPairedDeviceName(read.name);
    };
    const bool asked = pageDevice.run(
        this,
        [](UVCZud *) {
          IfBluetooth channel;
          useSpeakerphoneChannel(channel);
          return readTamberPairing(channel);
        },
        show);
    // Told once the dialog is up.
    if (!asked)
      QTimer::singleShot(0, this, [show] { show(TamberPairing()); });
    catchUp(bluetoothTamberDialog, styleReset, language, this, &UiDiagnosticForm::resetStyleSheet,
            &UiDiagnosticForm::signalLanguage);
    bluetoothTamberDialog->setFixedSize(bluetoothTamberDialog->size());
    bluetoothTamberDialog->show();
  } else {
    delete bluetoothTestDialog;
    bluetoothTestDialog = new UiBluetoothDialog(this);
    connect(this, &UiDiagnosticForm::resetStyleSheet, bluetoothTestDialog, &UiBluetoothDialog::onResetStyleSheet);
    connect(this, &UiDiagnosticForm::signalLanguage, bluetoothTestDialog, &UiBluetoothDialog::onSignalLanguage);
    // This test speaks on the camera channel, whatever an earlier video-bar
    // test left the facade on.
    bluetooth->setMode(0);
    bluetoothTestDialog->setBluetooth(bluetooth);
    bluetoothTestDialog->setDevice(pageDevice.uniqueId());
    const QPointer<UiBluetoothDialog> dialog(bluetoothTestDialog);
    pageDevice.run(
        this,
        [](UVCZud *) {
          IfBluetooth channel;
          PairedRead read;
          if (pairedOncePairingOn(channel)) {
            QString a, b, c, d;
            read.pairedRead = channel.getPairedDevices(a, b, c, d) == 0;
            read.first = firstNonEmpty({a, b, c, d});
            read.moreRead = channel.getMorePairedDevices(read.more[0], read.more[1], read.more[2], read.more[3]) == 0;
          }
          return read;
        },
        [dialog](const PairedRead &read) {
          if (!dialog)
            return;
          if (read.pairedRead && !read.first.isEmpty())
            dialog->setPairedDeviceName(read.first);
          if (read.moreRead)
            dialog->setRememberedDevices(read.more[0], read.more[1], read.more[2], read.more[3]);
        });
    catchUp(bluetoothTestDialog, styleReset, language, this, &UiDiagnosticForm::resetStyleSheet,
            &UiDiagnosticForm::signalLanguage);
    bluetoothTestDialog->setFixedSize(bluetoothTestDialog->size());
    bluetoothTestDialog->show();
  }
}

void UiDiagnosticForm::on_testPresentButton_clicked() {
  delete presentTestDialog;
  presentTestDialog = new UiPresentDialog(this);
  connect(this, &UiDiagnosticForm::setPresentState, presentTestDialog, &UiPresentDialog::onSetPresentState);
  connect(this, &UiDiagnosticForm::resetStyleSheet, presentTestDialog, &UiPresentDialog::onResetStyleSheet);
  connect(this, &UiDiagnosticForm::signalLanguage, presentTestDialog, &UiPresentDialog::onSignalLanguage);
  presentTestDialog->setDevice(pageDevice.uniqueId());
  // The device enters its diagnostic mode on its worker; the dialog shows
  // its source once that is done.
  const QPointer<UiPresentDialog> dialog(presentTestDialog);
  const auto started = [this, dialog, action = dialog->asked.ask(tr("Test Present"))](int source) {
    if (source < 0 && dialog)
      dialog->asked.fail(dialog, action);
    if (source >= 0 && dialog && dialog == presentTestDialog)
      emit setPresentState(source);
  };
  const bool asked = pageDevice.run(
      this,
      [](UVCZud *) {
        IfPresent present;
        unsigned source = 1;
        present.getSource(&source);
        if (present.startDiagnostic() != 0)
          return -1;
        present.getSource(&source);
        return int(source);
      },
      started);
  // Told once the dialog is up.
  if (!asked)
    QTimer::singleShot(0, this, [started] { started(-1); });
  presentTestDialog->setFixedSize(presentTestDialog->size());
  // Beside the camera window, within the screen.
  int x = anchorX + width();
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    x = qMin(x, screen->availableGeometry().right() - presentTestDialog->width());
  presentTestDialog->move(qMax(0, x), qMax(0, anchorY));
  presentTestDialog->show();
}

void UiDiagnosticForm::on_infoTamberButton_clicked() {
  if (!infoTamberForm) {
    infoTamberForm = new UiInfoTamberForm(this);
    connect(this, &UiDiagnosticForm::resetStyleSheet, infoTamberForm, &UiInfoTamberForm::onResetStyleSheet);
    connect(this, &UiDiagnosticForm::signalLanguage, infoTamberForm, &UiInfoTamberForm::onSignalLanguage);
    infoTamberForm->setGeometry(40, 45, 190, 83);
    pagesupport::scaleForLargeScreen(infoTamberForm, kDialogFontFactor);
    if (styleReset)
      emit resetStyleSheet();
    emit signalLanguage(language);
  }
  infoTamberForm->setDevice(pageDevice.uniqueId());
  infoTamberForm->updatePairedDevices(currentName);
  infoTamberForm->show();
}

void UiDiagnosticForm::on_getProcessButton_clicked() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, tr("Open Directory"), QString(), QFileDialog::ShowDirsOnly);
  if (!folder.isEmpty())
    onSaveLog(folder, true, false, 0);
}

void UiDiagnosticForm::on_resetPasswordButton_clicked() {
  delete resetPasswordDialog;
  resetPasswordDialog = new UiResetPasswordDialog(this);
  resetPasswordDialog->show();
}

void UiDiagnosticForm::on_infoButton_clicked() {
  if (!infoForm) {
    infoForm = new UiInfoForm(this);
    connect(this, &UiDiagnosticForm::resetStyleSheet, infoForm, &UiInfoForm::onResetStyleSheet);
    connect(this, &UiDiagnosticForm::signalLanguage, infoForm, &UiInfoForm::onSignalLanguage);
    infoForm->setGeometry(128, 50, 260, 83);
    if (styleReset)
      emit resetStyleSheet();
    emit signalLanguage(language);
  }
  infoForm->setDevice(pageDevice.uniqueId());
  infoForm->updateInfo(currentName);
  infoForm->show();
}

bool UiDiagnosticForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Enter) {
    setPointerCursor(Qt::PointingHandCursor);
  } else if (event->type() == QEvent::Leave) {
    setPointerCursor(Qt::ArrowCursor);
    if (watched == infoButton && infoForm)
      infoForm->hide();
    if (watched == infoTamberButton && infoTamberForm)
      infoTamberForm->hide();
  }
  return QWidget::eventFilter(watched, event);
}

int UiDiagnosticForm::usbType() {
  // 3 is USB 3; anything else, a failed read included, counts as USB 2.
  int type = 0;
  return UsbConnectionType().getUSBConnectionType(&type) == 0 && type == 3 ? 3 : 2;
}

QString UiDiagnosticForm::displayLinkPage() {
  return IfIniSettings()
      .value(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"), QStringLiteral("displayLinkUrl"),
             QStringLiteral("https://www.synaptics.com/products/displaylink-graphics/downloads/macos"))
      .toString();
}

void UiDiagnosticForm::on_displayLinkButton_clicked() {
  const QUrl page(displayLinkPage());
  // Only web pages are handed to the opener, as arguments, never a shell.
  if (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http"))
    return;
  vuri::sys::startDetached(vuri::sys::desktopOpener(), {page.toString()});
}

void UiDiagnosticForm::on_updateButton_clicked() {
  if (!updateDialog) {
    updateDialog = new UiFirmwareUpdateDialog(this);
    updateDialog->followDownloader(downloader);
    connect(updateDialog, &UiFirmwareUpdateDialog::updateFirmwareVersion, this, &UiDiagnosticForm::onUpdateUiContent);
    connect(updateDialog, &UiFirmwareUpdateDialog::ispReboot, this, &UiDiagnosticForm::ispReboot);
    connect(this, &UiDiagnosticForm::resetStyleSheet, updateDialog, &UiFirmwareUpdateDialog::onResetStyleSheet);
    if (cmsManager) {
      connect(updateDialog, SIGNAL(updateMsg(QString)), cmsManager, SLOT(onUpdateMsg(QString)));
      connect(updateDialog, SIGNAL(updateStarted(QString)), cmsManager, SLOT(onUpdateStarted(QString)));
      connect(updateDialog, SIGNAL(updateFWing(bool)), cmsManager, SLOT(onUpdateFWing(bool)));
      connect(updateDialog, SIGNAL(NotifyVideoChangeEvent()), cmsManager, SLOT(onNotifyVideoChangeEvent()));
    }
    connect(updateDialog, &UiFirmwareUpdateDialog::ispCompleted, this, &UiDiagnosticForm::ispCompleted);
  }
  if (updateDialogNeedsScale) {
    emit resetStyleSheet();
    pagesupport::scaleForLargeScreen(updateDialog, 1.0);
    updateDialogNeedsScale = false;
  }
  updateDialog->setFixedSize(updateDialog->size());
  emit changeCameraState(false);
  // The list address is the configured one (the label links to it).
  const QUrl list = IfFirmwareDownloader::updateListUrl();
  if (downloader.findDevice()) {
    const bool network = IfFirmwareDownloader::isNetworkAvailable();
    updateDialog->resetDialog();
    if (!network)
      updateDialog->setNetworkAvailable(false);
    updateDialog->showCheckingFirmware();
    updateDialog->currentDevice.deviceName = currentName;
    downloader.setWaitMode(false);
    if (network)
      downloader.startDownload(list, false);
  } else {
    updateDialog->resetDialog();
    updateDialog->showDeviceNotFound();
  }
  updateDialog->show();
}

void UiDiagnosticForm::onUpdateAudioUi() {
  downloader.deviceId = registry()->currentDeviceId;
  // The device is left alone while a dialog on the page talks to it.
  const bool dialogOpen = (updateDialog && updateDialog->isVisible()) || (testDialog && testDialog->isVisible());
  if (registry()->legacyPagesDisabled || !isVisible() || rebooting || remoteIspRunning || dialogOpen ||
      factsPollOwed)
    return;
  // A tick while the last refresh is owed asks nothing more of the device.
  factsPollOwed = true;
  const devicework::OwnWork own;
  refreshDeviceFacts([this](const DeviceFacts *) { factsPollOwed = false; });
}

// The models of the connection picture, in the order they are told apart.
enum class UiDiagnosticForm::AudioModel {
  Link,                  // Varerevi
  ExpansionSpeakerphone, // KD61 Pro, ZIVU63
  Speakerphone,          // KD61
  NetworkCamera,         // RH61 Pro
  Camera,                // RH61, RH62
  BluetoothSpeakerphone, // KD41
  UsbCamera,             // RH45, RHZ57
  SpeakerphoneHub,       // KD42
  VideoBarCounts,        // TL46 Pro, TL47, TL49A, TL26
  DisplayVideoBar,       // TL46
  BluetoothVideoBar,     // TL21, TL23
  Rh63,
  Other,
};

struct UiDiagnosticForm::DeviceFacts {
  AudioModel model = AudioModel::Other;
  QString ipAddress;               // of the models that show it
  QString picture;                 // "" for none
  int speakerphoneConnected = -1;  // -1: as it was
  DeviceStatusCounts counts;
};

UiDiagnosticForm::AudioModel UiDiagnosticForm::audioModelOf(const QString &name, bool firmwareKnown) {
  if (name.contains(QLatin1String("Varerevi")))
    return AudioModel::Link;
  if (containsAny(name, {"KD61 Pro", "ZIVU63"}))
    return AudioModel::ExpansionSpeakerphone;
  if (name.contains(QLatin1String("KD61")))
    return AudioModel::Speakerphone;
  if (firmwareKnown && name.contains(QLatin1String("RH61 Pro")))
    return AudioModel::NetworkCamera;
  if (firmwareKnown && containsAny(name, {"RH61", "RH62"}))
    return AudioModel::Camera;
  if (firmwareKnown && name.contains(QLatin1String("KD41")))
    return AudioModel::BluetoothSpeakerphone;
  if (firmwareKnown && containsAny(name, {"RH45", "RHZ57"}))
    return AudioModel::UsbCamera;
  if (name.contains(QLatin1String("KD42")))
    return AudioModel::SpeakerphoneHub;
  if (containsAny(name, {"TL46 Pro", "TL47", "TL49A", "TL26"}))
    return AudioModel::VideoBarCounts;
  if (firmwareKnown && name.contains(QLatin1String("TL46")))
    return AudioModel::DisplayVideoBar;
  if (firmwareKnown && containsAny(name, {"TL21", "TL23"}))
    return AudioModel::BluetoothVideoBar;
  if (firmwareKnown && name.contains(QLatin1String("RH63")))
    return AudioModel::Rh63;
  return AudioModel::Other;
}

// On the device's worker: its list index and the master both reach the
// device held, which the reads name as the master.
UiDiagnosticForm::DeviceFacts UiDiagnosticForm::readDeviceFacts(AudioModel model, const QString &name,
                                                                const QString &suffix,
                                                                const std::shared_ptr<IfCamera> &camera) {
  constexpr int current = UVCZudManager::MasterIndex;
  DeviceFacts facts;
  facts.model = model;
  DeviceStatusCounts &record = facts.counts;
  record.deviceName = name;
  const auto readIp = [&] {
    char address[32] = {};
    camera->getIpAddress(address, current);
    facts.ipAddress = QStringLiteral("IP address ") + QString::fromLatin1(address, int(qstrnlen(address, 32)));
  };
  const auto usbName = [] { return usbType() == 3 ? QStringLiteral("Usb3") : QStringLiteral("Usb2"); };
  IfPhone phone(nullptr, current);
  switch (model) {
  case AudioModel::Link: {
    const QString examined = suffix.isEmpty() ? name : QStringLiteral("/") + suffix;
    facts.speakerphoneConnected = examined.contains(QLatin1Char('/'));
    if (!facts.speakerphoneConnected)
      facts.picture = QStringLiteral("connectionLinkUnpaired");
    else if (examined.contains(QLatin1String("63")))
      facts.picture = QStringLiteral("connectionLinkZIVU63");
    break;
  }
  case AudioModel::ExpansionSpeakerphone: {
    record.speakerphoneSlots = 3;
    record.microphoneSlots = 4;
    readIp();
    int kind = 0;
    const int count = phone.getExpansionMicCount(&kind, current);
    if (count < 1) {
      facts.picture = QStringLiteral("connectionKD61ProSpeaker0");
      facts.speakerphoneConnected = false;
    } else if (kind == 0) {
      record.speakerphoneCount = 1;
      record.microphoneCount = count - 1;
      facts.picture = QStringLiteral("connectionKD61ProMic%1").arg(count - 1);
      facts.speakerphoneConnected = true;
    } else if (kind == 1) {
      record.speakerphoneCount = count;
      facts.picture = QStringLiteral("connectionKD61ProSpeaker%1").arg(count);
      facts.speakerphoneConnected = true;
    }
    break;
  }
  case AudioModel::Speakerphone: {
    IfSpeakerPhone speakerPhone(QString(), QString(), current);
    const int count = speakerPhone.getAudioConnectionCount(current);
    const int connected = speakerPhone.isAudioConnected();
    if (connected == 0 || connected == 1)
      facts.picture = count == -1 ? QStringLiteral("connectionNone")
                                  : QString::fromLatin1(connected == 1 ? "connectionAudio%1" : "connectionAudioVerTwo%1")
                                        .arg(count);
    break;
  }
  case AudioModel::NetworkCamera:
    readIp();
    facts.picture = QStringLiteral("connectionRH61Pro");
    break;
  case AudioModel::Camera:
    facts.picture = QStringLiteral("connectionZud");
    break;
  case AudioModel::BluetoothSpeakerphone:
    facts.picture = QStringLiteral("connectionBT");
    break;
  case AudioModel::UsbCamera:
    facts.picture = QStringLiteral("connectionZud") + usbName();
    break;
  case AudioModel::SpeakerphoneHub: {
    const int count = phone.getConnectedDeviceCount(current);
    facts.picture = QStringLiteral("connectionKD42%1Audio%2").arg(usbName()).arg(count == -1 ? 0 : count);
    break;
  }
  case AudioModel::VideoBarCounts: {
    record.speakerphoneSlots = 1;
    record.microphoneSlots = 1;
    phone.reOpenHid(1);
    int kind = 0;
    const int count = phone.getExpansionMicCount(&kind, current);
    (kind == 1 ? record.speakerphoneCount : record.microphoneCount) = count - 1;
    break;
  }
  case AudioModel::DisplayVideoBar: {
    record.microphoneSlots = 1;
    const bool displayLink = IfDiagnostic().isDisplayLinkInstalled();
    const int count = phone.getConnectedDeviceCount(current);
    record.microphoneCount = count - 1;
    if (count == 1 || count == 2) {
      const bool mainOn = phone.getSpeakerphoneMicStatus() == 1;
      const bool phoneOn = phone.getPhoneStatus() == 1;
      QString second = QStringLiteral("None");
      if (count == 2) {
        const bool secondOn = phone.getMicOneStatus() == 1;
        second = mainOn ? (secondOn ? QStringLiteral("Same") : QStringLiteral("Muted"))
                        : (secondOn ? QStringLiteral("On") : QStringLiteral("Same"));
      }
      facts.picture = QStringLiteral("connectionTL46_%1_%2_%3_%4_%5")
                          .arg(usbName(), phoneOn ? QStringLiteral("Phone") : QStringLiteral("NoPhone"), second,
                               displayLink ? QStringLiteral("DL") : QStringLiteral("NoDL"),
                               mainOn ? QStringLiteral("MicOn") : QStringLiteral("MicMuted"));
    }
    break;
  }
  case AudioModel::BluetoothVideoBar: {
    record.microphoneSlots = 1;
    record.microphoneCount = phone.getConnectedDeviceCount(current) - 1;
    readIp();
    IfBluetooth bluetooth;
    useSpeakerphoneChannel(bluetooth);
    facts.picture = pairedOncePairingOn(bluetooth) ? QStringLiteral("connectionTL47BT") : QStringLiteral("connectionTL47");
    break;
  }
  case AudioModel::Rh63:
    facts.picture = QStringLiteral("connectionRH63") + usbName();
    break;
  case AudioModel::Other:
    facts.picture = QStringLiteral("connectionNone");
    break;
  }
  return facts;
}

void UiDiagnosticForm::applyDeviceFacts(const DeviceFacts &facts) {
  statusRecord = facts.counts;
  place(updateButton, QRect(15, 250, 83, 23));
  place(displayLinkButton, QRect(108, 250, 119, 23));
  place(resetPasswordButton, QRect(108, 250, 119, 23));
  place(getProcessButton, QRect(15, 288, 212, 35));
  fwVersionLabel->show();
  serialNumberLabel->show();
  getProcessButton->show();
  displayLinkButton->hide();
  resetPasswordButton->setText(tr("Reset Password"));
  resetPasswordButton->hide();

  const auto showIp = [&] {
    ipAddressLabel->setText(facts.ipAddress);
    ipAddressLabel->show();
  };
  QRect pictureRect = kSmallPicture;
  switch (facts.model) {
  case AudioModel::Link:
    fwVersionLabel->hide();
    serialNumberLabel->hide();
    ipAddressLabel->hide();
    getProcessButton->hide();
    pictureRect = kFullPicture;
    break;
  case AudioModel::ExpansionSpeakerphone:
    resetPasswordButton->show();
    showIp();
    pictureRect = kFullPicture;
    break;
  case AudioModel::NetworkCamera:
    resetPasswordButton->show();
    showIp();
    break;
  case AudioModel::VideoBarCounts:
    break;
  case AudioModel::DisplayVideoBar:
    ipAddressLabel->hide();
    pictureRect = kFullPicture;
    displayLinkButton->show();
    break;
  case AudioModel::BluetoothVideoBar:
    showIp();
    pictureRect = kFullPicture;
    place(updateButton, QRect(15, 245, 212, 35));
    displayLinkButton->show();
    place(displayLinkButton, row(2));
    resetPasswordButton->setText(tr("Reset Webpage Password"));
    resetPasswordButton->show();
    place(resetPasswordButton, QRect(15, 288, 212, 35));
    place(getProcessButton, row(3));
    break;
  default:
    ipAddressLabel->hide();
    break;
  }
  if (facts.speakerphoneConnected >= 0)
    speakerphoneConnected = facts.speakerphoneConnected == 1;
  place(connectionLabel, pictureRect);
  setPicture(facts.picture);
}

void UiDiagnosticForm::refreshDeviceFacts(std::function<void(const DeviceFacts *)> done) {
  UVCZud *current = registry()->getUVCZudInstance(registry()->currentDeviceId);
  const QString uniqueId = current ? current->getDeviceInfo().uniqueId : QString();
  const QString name = currentName;
  const QString suffix = deviceSuffix;
  const quint64 asked = ++factsAsked;
  // A step with no exchange first: the device's content read asked before
  // (which tells whether its firmware is known, and so its model) ends
  // before it on the same worker, and its answer is shown before this one.
  const bool posted = devicework::run(
      uniqueId, this, [](UVCZud *) { return true; },
      [this, uniqueId, name, suffix, asked, done](bool) {
        const AudioModel model = audioModelOf(name, firmwareKnown);
        const bool read = devicework::run(
            uniqueId, this,
            [model, name, suffix, camera = camera](UVCZud *) { return readDeviceFacts(model, name, suffix, camera); },
            [this, asked, done](const DeviceFacts &facts) {
              // A newer refresh, or another device, has taken the page meanwhile.
              if (asked == factsAsked)
                applyDeviceFacts(facts);
              if (done)
                done(&facts);
            });
        if (!read && done)
          done(nullptr);
      });
  if (!posted && done)
    done(nullptr);
}

void UiDiagnosticForm::onCheckBatteryStatus() {
  if (registry()->firmwareUpdating || !currentName.contains(QLatin1String("KD41")))
    return;
  // Read on the device's worker; a tick while the last read is owed asks
  // nothing more of the device.
  struct Battery {
    int level = -1;
    int status = -1;
  };
  pageDevice.poll(
      BatteryPoll, this,
      [](UVCZud *) {
        IfDiagnostic diagnostic;
        Battery battery;
        int level = 0;
        if (diagnostic.getBatteryLevel(&level) < 0)
          return battery;
        battery.level = level;
        int status = 0;
        if (level != 0 && diagnostic.getChargingStatus(&status) == 0)
          battery.status = status;
        return battery;
      },
      [this](const Battery &battery) { showBattery(battery.level, battery.status); });
}

// level or status -1: not read.
void UiDiagnosticForm::showBattery(int level, int status) {
  if (level < 0) {
    qDebug("get battery status Error");
    return;
  }
  if (level == 0)
    return;
  if (status < 0) {
    qDebug("get charging status Error");
    return;
  }
  if (status == 2) {
    batteryWarned = false;
    return;
  }
  if (level > 33 || batteryWarned)
    return;
  batteryWarned = true;
  // Shown without a loop of its own: the page goes on while it is up.
  auto *warning = new QMessageBox(
      QMessageBox::Warning, tr("Warning"),
      tr("battery power running low, please charge it with provided power supply as soon as possible"),
      QMessageBox::Ok, this);
  warning->setAttribute(Qt::WA_DeleteOnClose);
  warning->open();
}

void UiDiagnosticForm::onGetDeviceStatus(std::function<void(QString imagePath)> done) {
  refreshDeviceFacts([done](const DeviceFacts *facts) {
    done(facts ? DeviceStatusPicture::write(facts->counts) : QString());
  });
}

void UiDiagnosticForm::onGetDeviceCount(std::function<void(bool read, int speakerphones, int microphones)> done) {
  refreshDeviceFacts([done](const DeviceFacts *facts) {
    if (!facts)
      return done(false, 0, 0);
    qDebug() << "SpeakerphoneCount : " << facts->counts.speakerphoneCount
             << " , MicrophoneCount : " << facts->counts.microphoneCount;
    done(true, facts->counts.speakerphoneCount, facts->counts.microphoneCount);
  });
}

struct UiDiagnosticForm::LogFacts {
  bool qn7 = false;
  bool serialRead = false;
  QString serial;
  bool focusRead = false;
  int focusCount = 0;
  bool durationRead = false;
  int duration = 0;
  bool lensRead = false;
  int fvalue = 0, backlash = 0, piZoom = 0, piFocus = 0, barcodeZoom = 0, barcodeFocus = 0;
  unsigned char seven[14] = {};
  bool peopleRead = false;
  int people = 0;
  int interval = 0;
  QDateTime peopleReadAt;
};

void UiDiagnosticForm::readLogFacts(LogFacts &facts, IfDiagnostic &diagnostic, IfCamera &camera) {
  facts.serialRead = diagnostic.getDeviceSN(&facts.serial) == 0;
  facts.focusRead = diagnostic.getFocusCount(&facts.focusCount) == 0;
  facts.durationRead = diagnostic.getOperationDuration(&facts.duration) == 0;
  facts.lensRead = diagnostic.getLensInfo(&facts.fvalue, &facts.backlash, facts.seven, &facts.piZoom, &facts.piFocus,
                                          &facts.barcodeZoom, &facts.barcodeFocus) == 0;
  facts.peopleRead = camera.getPeopleCount(&facts.people, UVCZudManager::MasterIndex) >= 0;
  if (!facts.peopleRead)
    return;
  facts.peopleReadAt = QDateTime::currentDateTime();
  camera.getPeopleCountInterval(&facts.interval, UVCZudManager::MasterIndex);
}

void UiDiagnosticForm::writeResultFile(const QString &path, const LogFacts &facts) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return;
  // The collection's own collectors: the page's stay on the page's thread.
  IfDiagnostic collector;
  const QStringList videoDevices = collector.getVideoDeviceList();
  collector.getProcessList();  // logged only: it names the user's programs
  const QStringList inputs = collector.getAudioDeviceList(0);
  const QStringList outputs = collector.getAudioDeviceList(1);

  QTextStream out(&file);
  out << "CPU Loading : " << QString::number(processCpuLoad(), 'g', QLocale::FloatingPointShortest) << " \r\n";
  const auto list = [&out](const QString &heading, const QStringList &lines) {
    out << heading << "\r\n";
    for (const QString &line : lines)
      out << line << "\r\n";
  };
  list(QStringLiteral("Video Device : "), videoDevices);
  list(QStringLiteral("Audio Input Device : "), inputs);
  list(QStringLiteral("Audio Output Device : "), outputs);
  if (facts.serialRead)
    out << "Current Device SN : " << facts.serial << "\r\n";
  if (facts.focusRead)
    out << "Camera Focus Count : " << facts.focusCount << "\r\n";
  if (facts.durationRead)
    out << "Camera Operation Duration : " << facts.duration << "(Sec)\r\n";
  if (facts.lensRead) {
    const QString margin(16, QLatin1Char(' '));
    out << "Camera Len info : FVALUE " << facts.fvalue << " BACKLASH " << facts.backlash << " \r\n";
    out << margin << ": PI_ZOOM " << facts.piZoom << " PI_FOCUS " << facts.piFocus << " \r\n";
    out << margin << ": BARCODE_PI_ZOOM " << facts.barcodeZoom << " BARCODE_PI_FOCUS " << facts.barcodeFocus << " \r\n";
    out << margin << ": SEVEN_POINT :";
    for (int i = 0; i < 7; ++i)
      out << (i ? " " : "") << (facts.seven[2 * i] | (facts.seven[2 * i + 1] << 8));
    out << "\r\n";
  }
}

void UiDiagnosticForm::writePeopleCounting(const QString &folder, const LogFacts &facts) {
  if (!facts.peopleRead)
    return;
  QFile file(folder + QStringLiteral("/PeopleCounting.txt"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return;
  QTextStream out(&file);
  out << "<Time:" << facts.peopleReadAt.toString(QStringLiteral("yy.MM.dd HH:mm:ss")) << "> \r\n";
  out << "People Counting: " << facts.people << " \r\n";
  out << "Meeting Interval: " << facts.interval << "(Seconds) \r\n";
}

bool UiDiagnosticForm::onDeviceWorker(int index, const std::function<void()> &work) {
  // The posting goes through the page's thread, which owns the device list;
  // the work itself signals its end, which the collection waits for here.
  auto finished = std::make_shared<QSemaphore>();
  auto posted = std::make_shared<bool>(false);
  onPageThread([this, index, work, finished, posted] {
    UVCZud *zud = registry()->getUVCZudInstance(index);
    *posted = devicework::post(zud ? zud->getDeviceInfo().uniqueId : QString(), this,
                               [work, finished](UVCZud *) -> std::function<void()> {
                                 work();
                                 finished->release();
                                 return {};
                               });
  });
  if (!*posted)
    return false;
  if (!finished->tryAcquire(1, kPageStepWaitMs)) {
    qWarning() << "Troubleshooting: the device's work did not end in time";
    return false;
  }
  return true;
}

void UiDiagnosticForm::onSaveLog(QString fileDir, bool savePic, bool devOnly, int zudId) {
  if (QThread::currentThread() == thread()) {
    // The page's own button: the collection waits for the device and for
    // the packer, never on the window's thread.
    QThreadPool::globalInstance()->start([this, fileDir, savePic, devOnly, zudId] {
      onSaveLog(fileDir, savePic, devOnly, zudId);
    });
    return;
  }
  // What the collection takes of the page is read on the page's thread,
  // which goes on changing it.
  struct PageState {
    QString name;
    int current = 0;
  };
  auto page = std::make_shared<PageState>();
  onPageThread([this, page] {
    page->name = currentName;
    page->current = int(registry()->currentDeviceId);
  });
  const bool currentDevice = zudId < 0;
  const int index = currentDevice ? page->current : zudId;
  // The device's reads run on its worker, with what they write and read
  // held there until the last of them ends.
  auto facts = std::make_shared<LogFacts>();
  const auto sharedCamera = camera;
  if (devOnly && !currentDevice) {
    QDir().mkpath(fileDir);
    onDeviceWorker(index, [fileDir, index] { IfDiagnostic().getTroubleShootLog(fileDir, index); });
    return;
  }
  const bool snapshot = savePic && !page->name.contains(QLatin1String("ZIVU"));
  if (snapshot) {
    onPageThread([this] { emit changeCameraState(true); });
    const bool read = onDeviceWorker(index, [facts, index] { facts->qn7 = IfDiagnostic().isQN7Device(index); });
    if (read && facts->qn7)
      QThread::msleep(5000);
  }
  // The files are gathered in a private folder of our own, so no folder the
  // caller names is ever emptied or removed.
  QTemporaryDir work(QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                     QStringLiteral("/TroubleShooting-XXXXXX"));
  if (!work.isValid() || !QDir().mkpath(fileDir)) {
    qWarning() << "Troubleshooting: cannot create the work folder";
    return;
  }
  const QString folder = work.path();
  // The settings page writes its export into the folder before it is packed.
  onPageThread([this, folder] {
    emit switchToSettings();
    emit saveSettings(folder);
  });
  // A device that refused the work, or did not end it in time, leaves its
  // parts of the bundle out; what it writes late goes nowhere.
  auto deviceFacts = std::make_shared<LogFacts>();
  const bool read = onDeviceWorker(index, [deviceFacts, sharedCamera, folder, index] {
    IfDiagnostic diagnostic;
    diagnostic.getTroubleShootLog(folder, index);
    readLogFacts(*deviceFacts, diagnostic, *sharedCamera);
  });
  const LogFacts gathered = read ? *deviceFacts : LogFacts();
  writeResultFile(folder + QStringLiteral("/result.txt"), gathered);
  writePeopleCounting(folder, gathered);
  if (snapshot) {
    QThread::msleep(2000);
    onPageThread([this, folder] { emit captureCamera(folder); });
    // The window writes the picture once its camera's first one is in, up
    // to 10 s later: the camera stays on, and the archive waits, until then.
    const QString picture = folder + QStringLiteral("/live.jpg");
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(picture) && waited.elapsed() < kSnapshotWaitMs)
      QThread::msleep(100);
    onPageThread([this] { emit changeCameraState(false); });
  }
  IfDiagnostic().collectLogFiles(folder);

  const QString archive = QDir(fileDir).absoluteFilePath(QStringLiteral("TroubleShooting.zip"));
  QFile::remove(archive);
  vuri::sys::ChildProcess zip;
  zip.setProcessChannelMode(QProcess::ForwardedChannels);
  zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-j"), archive, folder});
  zip.waitForFinished(-1);
  for (int left = 20; left > 0; --left) {
    if (QFile::exists(archive)) {
      qDebug("zip OK");
      break;
    }
    QThread::msleep(100);
    qDebug("zip not yet %d", left);
  }

  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  const QString copy = QDir(downloads).absoluteFilePath(QStringLiteral("TroubleShooting.zip"));
  // Chosen folder and Downloads may be the same: the archive is then in place.
  if (QFileInfo(copy).absoluteFilePath() != QFileInfo(archive).absoluteFilePath()) {
    QDir().mkpath(downloads);
    QFile::remove(copy);
    QFile::copy(archive, copy);
  }
  // A session without a display has no file manager to show the folder in.
  if (QGuiApplication::platformName() != QLatin1String("offscreen"))
    onPageThread([downloads] {
      vuri::sys::startDetached(vuri::sys::desktopOpener(), {QUrl::fromLocalFile(downloads).toString()});
    });
}

void UiDiagnosticForm::onPageThread(const std::function<void()> &step) {
  if (QThread::currentThread() == thread()) {
    step();
    return;
  }
  // The agent's log request collects on a worker thread; the steps that
  // drive the camera window and the pages go to their thread, and the
  // collection waits for each.
  auto done = std::make_shared<QSemaphore>();
  QMetaObject::invokeMethod(
      this,
      [step, done] {
        step();
        done->release();
      },
      Qt::QueuedConnection);
  if (!done->tryAcquire(1, kPageStepWaitMs))
    qWarning() << "Troubleshooting: a step on the window's thread did not run in time";
}
