#include "UiDiagnosticZivuForm.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include "ChildProcess.h"
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include "DeviceWork.h"
#include "IfBluetooth.h"
#include "IfDiagnostic.h"
#include "IfPhone.h"
#include "MacAppService.h"
#include "PageSupport.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiAutoTuneDialog.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiInfoForm.h"
#include "UiResetPasswordDialog.h"
#include "UiSpeakerphoneDialog.h"

namespace {
constexpr int kRefreshMs = 2000;
constexpr double kDialogFontFactor = 0.9;
constexpr int kZipWaitMs = 120000;

UVCZudManager *registry() { return UVCZudManager::getInstance(); }
double scale() { return registry()->largeScreen ? 1.35 : 1.0; }
} // namespace

std::function<QString(QWidget *)> UiDiagnosticZivuForm::chooseFolder = [](QWidget *parent) {
  return QFileDialog::getExistingDirectory(parent, QObject::tr("Open Directory"), QString(), QFileDialog::ShowDirsOnly);
};

UiDiagnosticZivuForm::UiDiagnosticZivuForm(QWidget *parent) : QWidget(parent), downloader(nullptr) {
  buildWidgets();
  powerBankMovie = new QMovie(pagesupport::picture("powerBank.gif"), QByteArray(), this);
  phone = new IfPhone(nullptr, UVCZudManager::MasterIndex);
  diagnostic = new IfDiagnostic;
  bluetooth = new IfBluetooth;
  for (QPushButton *b : {getProcessButton, testSpeakerphoneButton, autoTuneSpeakerphoneButton, updateButton,
                         resetPasswordButton, infoButton})
    b->installEventFilter(this);
  // The rows of each model overlap: until a device's layout is chosen (the
  // program's pages never choose one) the page shows those of none.
  showRowsOfNoSpeakerphone();
  onUpdateUiContent();
  connect(&refreshTimer, &QTimer::timeout, this, &UiDiagnosticZivuForm::onTimerUpdateAudioUi);
  refreshTimer.start(kRefreshMs);
  deviceName = "ZIVU61";
  devicePath.clear();
  scaleUpdateWidgets();
}

UiDiagnosticZivuForm::~UiDiagnosticZivuForm() {
  delete updateDialog;
  delete autoTuneDialog;
  delete phone;
  delete diagnostic;
  delete bluetooth;
}

void UiDiagnosticZivuForm::buildWidgets() {
  using pagesupport::place;
  setObjectName("UiDiagnosticZivuForm");
  setWindowTitle("Form");
  resize(500, 338);
  setStyleSheet("QWidget#UiDiagnosticZivuForm{background-color:rgb(255,255,255);}");
  const QFont font("Arial", 10);
  auto label = [&](const char *name, int x, int y, int w, int h, const QString &text = QString()) {
    auto *l = place<QLabel>(this, name, x, y, w, h);
    l->setText(text);
    l->setFont(font);
    return l;
  };
  auto button = [&](const char *name, int x, int y, int w, int h, const QString &text, const char *image) {
    auto *b = place<QPushButton>(this, name, x, y, w, h);
    b->setText(text);
    b->setFont(font);
    b->setFlat(true);
    setButtonImage(b, image);
    return b;
  };
  connectionLabel = label("connectionLabel", 0, 0, 500, 150);
  for (const char *name : {"pairExternalDeviceLabel", "twoPairExternalDeviceLabel"}) {
    auto *l = label(name, 0, 0, 30, 30);
    l->setStyleSheet(pagesupport::pictureSheet("QLabel", name, "connectionAudio.png"));
    l->hide();
  }
  getProcessButton = button("getProcessButton", 15, 288, 212, 35, tr("Troubleshooting"), "buttonWidth154.png");
  autoTuneSpeakerphoneButton =
      button("autoTuneSpeakerphoneButton", 273, 288, 212, 35, tr("Auto Tune Speakerphone"), "buttonWidth154.png");
  testSpeakerphoneButton =
      button("testSpeakerphoneButton", 273, 245, 212, 35, tr("Test Speakerphone"), "buttonWidth154.png");
  speakerLabel = label("speakerLabel", 15, 165, 20, 20);
  speakerLabel->setStyleSheet(pagesupport::pictureSheet("QLabel", "speakerLabel", "speakerVolume.png"));
  microphoneLabel = label("microphoneLabel", 15, 195, 20, 20);
  microphoneLabel->setStyleSheet(pagesupport::pictureSheet("QLabel", "microphoneLabel", "micVolume.png"));
  speakerProgressBar = place<QProgressBar>(this, "speakerProgressBar", 45, 168, 180, 14);
  microphoneProgressBar = place<QProgressBar>(this, "microphoneProgressBar", 45, 198, 180, 14);
  for (QProgressBar *bar : {speakerProgressBar, microphoneProgressBar}) {
    bar->setValue(24);
    bar->setFormat(QString());
  }
  updateLabel = label("updateLabel", 15, 225, 200, 16);
  updateLabel->setText(QStringLiteral("<a href=%1%2>Update Now</a>")
                           .arg(UiFirmwareUpdateDialog::downloadHost(),
                                QLatin1String(UiFirmwareUpdateDialog::kUsbListPath)));
  fwVersionLabel = label("fwVersionLabel", 273, 160, 212, 16, "FW 100.100.100.100");
  swVersionLabel = label("swVersionLabel", 273, 180, 212, 16, "SW 100.100.100.100");
  label("label", 273, 200, 212, 16, "Razoza");
  zivuStatusLabel = label("zivuStatusLabel", 172, 1, 20, 20);
  powerBankLabel = label("powerBankLabel", 153, 89, 30, 60);
  phoneStatusLabel = label("phoneStatusLabel", 185, 89, 28, 60);
  const char *mics[] = {"micOneLabel", "micTwoLabel", "micThreeLabel", "micFourLabel"};
  for (int i = 0; i < 4; ++i)
    micLabels[i] = label(mics[i], 0, 18, 20, 20);
  ipAddressLabel = label("ipAddressLabel", 15, 178, 250, 16, "IP address");
  serialNumberLabel = label("serialNumberLabel", 15, 198, 200, 16, "S/N");
  updateButton = button("updateButton", 15, 250, 83, 23, tr("FW Update"), "fwUpdate.png");
  resetPasswordButton = button("resetPasswordButton", 108, 250, 119, 23, tr("Reset Password"), "displayLink.png");
  infoButton = button("infoButton", 10, 5, 20, 20, QString(), "iconInfo.png");
  btMacLabel = label("btMacLabel", 15, 218, 250, 16, "BT MAC");
  // Addresses come from the device: shown as text.
  for (QLabel *l : {ipAddressLabel, serialNumberLabel, btMacLabel})
    l->setTextFormat(Qt::PlainText);
  QMetaObject::connectSlotsByName(this);
}

void UiDiagnosticZivuForm::setButtonImage(QPushButton *button, const char *image) {
  button->setStyleSheet(QStringLiteral("QPushButton#%1{border-image:url(%2);}")
                            .arg(button->objectName(), pagesupport::picture(QLatin1String(image))));
}

void UiDiagnosticZivuForm::place(QWidget *widget, int x, int y, int w, int h) {
  const double s = scale();
  widget->setGeometry(int(x * s), int(y * s), int(w * s), int(h * s));
}

void UiDiagnosticZivuForm::setPicture(const QString &file) {
  picture = file;
  connectionLabel->setStyleSheet(
      file.isEmpty() ? QString() : QStringLiteral("QLabel#connectionLabel{border-image:url(%1);}").arg(file));
}

QString UiDiagnosticZivuForm::connectionPicture() const { return picture; }

namespace {
// The current device when it is a speakerphone, by unique id; "" else.
QString currentSpeakerphone() {
  UVCZud *master = registry()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const DeviceInfo current = master ? master->getDeviceInfo() : DeviceInfo();
  return current.deviceName.contains(QLatin1String("ZIVU")) ? current.uniqueId : QString();
}
} // namespace

void UiDiagnosticZivuForm::onUpdateUiContent() {
  QSettings version(QCoreApplication::applicationDirPath() + "/../Resources/Version.ini", QSettings::IniFormat);
  swVersionLabel->setText("SW " + version.value("VERSION/UI_TAG_STRING", "NULL").toString());
  qDebug() << "SW Version: " + swVersionLabel->text();
  downloader.deviceId = UVCZudManager::MasterIndex;
  // The current device's version and serial number are read on its own
  // worker (it is asked at every plug event, and when the page shows
  // another device's); the page shows what it has until they come, and an
  // answer for a device that is no longer current is read again for the
  // one current then.
  // The page tells of the current device only while that is a speakerphone:
  // a refresh while a camera is current (one that came back from its
  // restart, say) would leave that camera's version and serial number here
  // for when the speakerphone is chosen.
  const QString device = currentSpeakerphone();
  if (device.isEmpty()) {
    showContent(QString(), QString(), QString());
    return;
  }
  askedDevice = device;
  const bool asked = contentRefresh.ask(
      device, this,
      [](UVCZud *zud) {
        return QStringList{IfFirmwareDownloader::firmwareVersionOf(zud), zud ? zud->getCurDeviceSN() : QString()};
      },
      [this, device](const QStringList &content) {
        if (device != currentSpeakerphone())
          onUpdateUiContent();
        else
          showContent(device, content.value(0), content.value(1));
      },
      [this] { onUpdateUiContent(); });
  if (!asked)
    showContent(QString(), QString(), QString());
}

void UiDiagnosticZivuForm::followCurrentDevice() {
  if (!isVisible())
    return;
  const QString device = currentSpeakerphone();
  if (device == contentDevice || (contentRefresh.isOwed() && device == askedDevice))
    return;
  onUpdateUiContent();
}

void UiDiagnosticZivuForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // After whatever showed it has asked what it asks with the showing.
  QMetaObject::invokeMethod(this, &UiDiagnosticZivuForm::followCurrentDevice, Qt::QueuedConnection);
}

void UiDiagnosticZivuForm::showContent(const QString &device, const QString &fw, const QString &serialNumber) {
  contentDevice = device;
  fwVersionLabel->setText("FW " + fw);
  zivuPresent = !fw.isEmpty();
  serialNumberLabel->setText("S/N " + serialNumber);
  updateLabel->setTextFormat(Qt::RichText);
  updateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                       Qt::LinksAccessibleByKeyboard);
  updateLabel->setOpenExternalLinks(false);
  if (largeLayout) {
    testSpeakerphoneButton->setGeometry(368, 330, 286, 47);
    autoTuneSpeakerphoneButton->setGeometry(368, 388, 286, 47);
    serialNumberLabel->setGeometry(20, 267, 200, 16);
  } else {
    testSpeakerphoneButton->setGeometry(273, 245, 212, 35);
    autoTuneSpeakerphoneButton->setGeometry(273, 288, 212, 35);
    serialNumberLabel->setGeometry(15, 198, 200, 16);
  }
  bool ok = false;
  const int third = fw.section('.', 2, 2).toInt(&ok);
  autoTuneSpeakerphoneButton->setEnabled(ok && third >= 4);
  autoTuneSpeakerphoneButton->setStyleSheet(
      "QPushButton#autoTuneSpeakerphoneButton{border-image:url(:/images/bin/images/buttonWidth212.png);}");
  onUpdateAudioUi(true);
}

void UiDiagnosticZivuForm::onUpdateAudioUi() { onUpdateAudioUi(false); }
void UiDiagnosticZivuForm::onTimerUpdateAudioUi() { onUpdateAudioUi(false); }
void UiDiagnosticZivuForm::onUpdateExpansionZivuDiagnostic() { onUpdateAudioUi(false); }

void UiDiagnosticZivuForm::showCommonRows(bool shown) {
  for (QWidget *w : {static_cast<QWidget *>(updateLabel), static_cast<QWidget *>(microphoneLabel),
                     static_cast<QWidget *>(microphoneProgressBar), static_cast<QWidget *>(speakerLabel),
                     static_cast<QWidget *>(speakerProgressBar)})
    w->setVisible(shown);
}

void UiDiagnosticZivuForm::onUpdateAudioUi(bool force) {
  if (registry()->legacyPagesDisabled)
    return;
  if (!isVisible() && !deviceName.contains("Expansion ZIVU"))
    return;
  if (!force && updateDialog && updateDialog->isVisible())
    return;
  if (deviceName.contains("ZIVU61") && zivuPresent) {
    layoutZivu61();
  } else if (deviceName.contains("ZIVU63") && zivuPresent) {
    layoutZivu63();
  } else if (deviceName.contains("Expansion ZIVU") && zivuPresent) {
    showCommonRows(false);
    for (QWidget *w : {static_cast<QWidget *>(testSpeakerphoneButton), static_cast<QWidget *>(autoTuneSpeakerphoneButton),
                       static_cast<QWidget *>(ipAddressLabel), static_cast<QWidget *>(infoButton),
                       static_cast<QWidget *>(btMacLabel), static_cast<QWidget *>(resetPasswordButton)})
      w->hide();
    serialNumberLabel->show();
    updateButton->show();
    connectionLabel->setGeometry(largeLayout ? QRect(0, 0, 675, 202) : QRect(0, 0, 500, 150));
    setPicture(pagesupport::picture("connectionZivu63Zivu1.png"));
  } else {
    showRowsOfNoSpeakerphone();
    setPicture(pagesupport::picture("connectionZivuNone.png"));
    if (autoTuneDialog && !autoTuneDialog->isHidden())
      emit zivuRemoved();
  }
}

void UiDiagnosticZivuForm::showRowsOfNoSpeakerphone() {
  showCommonRows(true);
  place(testSpeakerphoneButton, 273, 245, 212, 35);
  testSpeakerphoneButton->show();
  autoTuneSpeakerphoneButton->show();
  for (QWidget *w : {static_cast<QWidget *>(ipAddressLabel), static_cast<QWidget *>(btMacLabel),
                     static_cast<QWidget *>(serialNumberLabel), static_cast<QWidget *>(updateButton),
                     static_cast<QWidget *>(resetPasswordButton), static_cast<QWidget *>(infoButton)})
    w->hide();
}

void UiDiagnosticZivuForm::layoutZivu61() {
  showRowsOfNoSpeakerphone();
  if (testDialog && testDialog->isVisible())
    return;
  if (!isVisible()) {
    setPicture(QString());
    return;
  }
  UVCZud *master = registry()->getUVCZudInstance(UVCZudManager::MasterIndex);
  microphoneProgressBar->setValue(phone->getMicVolume());
  speakerProgressBar->setValue(phone->getSpeakerVolumeBySerial(master ? master->getCurDeviceSN() : QString()));
  microphoneProgressBar->repaint();
  speakerProgressBar->repaint();
  int c = phone->getConnectedDeviceCount(UVCZudManager::MasterIndex);
  if (c == -1) {
    if (master && master->findDevice() && lastConnectionCount != -1) {
      c = lastConnectionCount;
    } else {
      setPicture(pagesupport::picture("connectionZivuNone.png"));
      return;
    }
  } else {
    lastConnectionCount = c;
  }
  setPicture(pagesupport::picture(QStringLiteral("zivu%1.png").arg(c - 1)));
  auto icon = [](QLabel *label, const char *file) {
    label->setStyleSheet(pagesupport::pictureSheet("QLabel", label->objectName(), QLatin1String(file)));
  };
  icon(zivuStatusLabel, phone->getSpeakerphoneMicStatus() == 1 ? "micConnect.png" : "micMute.png");
  if (phone->isPhoneConnected() == 1) {
    icon(phoneStatusLabel, phone->getPhoneStatus() == 1 ? "phoneNormal.png" : "phoneDisabled.png");
    phoneStatusLabel->show();
  } else {
    phoneStatusLabel->hide();
  }
  if (phone->isPowerBankConnected() == 1) {
    powerBankLabel->setMovie(powerBankMovie);
    powerBankMovie->start();
    powerBankLabel->show();
  } else {
    powerBankLabel->hide();
  }
  const int status[4] = {phone->getMicOneStatus(), phone->getMicTwoStatus(), phone->getMicThreeStatus(),
                         phone->getMicFourStatus()};
  for (int i = 0; i < 4; ++i)
    icon(micLabels[i], status[i] == 1 ? "micConnect.png" : "micMute.png");
  if (c >= 1 && c <= 5)
    for (int i = 0; i < 4; ++i)
      micLabels[i]->setVisible(i < c - 1);
  const double s = scale();
  const int k = 32 * (c - 1);
  place(zivuStatusLabel, 172 + k, 1, 20, 20);
  powerBankLabel->setGeometry(int(153 * s) + k, int(89 * s), int(30 * s), int(60 * s));
  place(phoneStatusLabel, 185 + k, 89, 28, 60);
  const int micX[4] = {92, 28, -37, -101};
  for (int i = 0; i < 4; ++i)
    place(micLabels[i], micX[i] + k, 18, 20, 20);
}

void UiDiagnosticZivuForm::layoutZivu63() {
  showCommonRows(false);
  place(testSpeakerphoneButton, 273, 288, 212, 35);
  testSpeakerphoneButton->show();
  autoTuneSpeakerphoneButton->hide();
  char ip[32] = {};
  phone->getIpAddress(ip, UVCZudManager::MasterIndex);
  ipAddressLabel->setText("IP address " + QString::fromLatin1(ip, int(qstrnlen(ip, sizeof ip))));
  ipAddressLabel->show();
  bluetooth->reOpenHid(1, 0);
  bluetooth->setMode(1);
  int support = -1;
  if (bluetooth->getBluetoothSupport(&support, 0) == 0 && support == 0) {
    infoButton->show();
    char address[28] = {};
    bluetooth->getBluetoothAddress(address);
    btMacLabel->setText(tr("BT MAC ") + QString::fromLatin1(address, int(qstrnlen(address, sizeof address))));
    btMacLabel->show();
  } else {
    infoButton->hide();
    btMacLabel->hide();
  }
  serialNumberLabel->show();
  updateButton->show();
  resetPasswordButton->show();
  connectionLabel->setGeometry(largeLayout ? QRect(0, 0, 675, 202) : QRect(0, 0, 500, 150));
  int kind = 0;
  const int n = phone->getExpansionMicCount(&kind, UVCZudManager::MasterIndex);
  if (n >= 1) {
    setPicture(pagesupport::picture(kind == 0 ? QStringLiteral("connectionZivu63Mic%1.png").arg(n - 1)
                                              : QStringLiteral("connectionZivu63Zivu%1.png").arg(n)));
    speakerphoneStatus = true;
  } else {
    setPicture(pagesupport::picture("connectionZivu63Zivu0.png"));
    speakerphoneStatus = false;
  }
}

void UiDiagnosticZivuForm::onChangeDevice(QString name, QString path) {
  deviceName = name;
  devicePath = path;
  onUpdateUiContent();
}

void UiDiagnosticZivuForm::on_testSpeakerphoneButton_clicked() {
  delete testDialog;
  testDialog = new UiSpeakerphoneDialog(this, devicePath, deviceName);
  connect(this, &UiDiagnosticZivuForm::resetStyleSheet, testDialog, &UiSpeakerphoneDialog::onResetStyleSheet);
  connect(this, &UiDiagnosticZivuForm::signalLanguage, testDialog, &UiSpeakerphoneDialog::onSignalLanguage);
  connect(this, &UiDiagnosticZivuForm::setSpeakerphoneStatus, testDialog, &UiSpeakerphoneDialog::onSetSpeakerphoneStatus);
  showToolDialog(testDialog, &UiDiagnosticZivuForm::scaleTestSpeakerphoneDialogWidgets,
                 [this] { emit setSpeakerphoneStatus(speakerphoneStatus); });
}

void UiDiagnosticZivuForm::on_autoTuneSpeakerphoneButton_clicked() {
  delete autoTuneDialog;
  autoTuneDialog = new UiAutoTuneDialog(this, devicePath, deviceName);
  connect(this, &UiDiagnosticZivuForm::zivuRemoved, autoTuneDialog, &UiAutoTuneDialog::onZivuRemoved);
  connect(this, &UiDiagnosticZivuForm::resetStyleSheet, autoTuneDialog, &UiAutoTuneDialog::onResetStyleSheet);
  connect(this, &UiDiagnosticZivuForm::signalLanguage, autoTuneDialog, &UiAutoTuneDialog::onSignalLanguage);
  showToolDialog(autoTuneDialog, &UiDiagnosticZivuForm::scaleAutoTuneDialogWidgets);
}

void UiDiagnosticZivuForm::showToolDialog(QWidget *dialog, void (UiDiagnosticZivuForm::*scale)(),
                                          const std::function<void()> &beforeShow) {
  // A dialog opened after the page was restyled takes the page's scale,
  // style and language before it shows.
  if (styleReset) {
    (this->*scale)();
    emit resetStyleSheet();
    emit signalLanguage(language);
  }
  if (beforeShow)
    beforeShow();
  dialog->setFixedSize(dialog->size());
  dialog->show();
}

bool UiDiagnosticZivuForm::writeResult(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  QTextStream out(&file);
  out << QStringLiteral("CPU Loading : %1 \r\n").arg(double(MacAppService::getInstance()->getCPULoading()));
  out << "Video Device : \r\n";
  for (const QString &line : diagnostic->getVideoDeviceList())
    out << line << "\r\n";
  out << "Audio Input Device : \r\n";
  for (const QString &line : diagnostic->getAudioDeviceList(0))
    out << line << "\r\n";
  out << "Audio Output Device : \r\n";
  for (const QString &line : diagnostic->getAudioDeviceList(1))
    out << line << "\r\n";
  QString sn;
  if (diagnostic->getDeviceSN(&sn) == 0)
    out << QStringLiteral("Current Device SN : %1\r\n").arg(sn);
  int value = 0;
  if (diagnostic->getFocusCount(&value) == 0)
    out << QStringLiteral("Camera Focus Count : %1\r\n").arg(value);
  if (diagnostic->getOperationDuration(&value) == 0)
    out << QStringLiteral("Camera Operation Duration : %1(Sec)\r\n").arg(value);
  int fvalue = 0, backlash = 0, piZoom = 0, piFocus = 0, barZoom = 0, barFocus = 0;
  unsigned char seven[14] = {};
  if (diagnostic->getLensInfo(&fvalue, &backlash, seven, &piZoom, &piFocus, &barZoom, &barFocus) == 0) {
    out << QStringLiteral("Camera Len info : FVALUE %1 BACKLASH %2 \r\n").arg(fvalue).arg(backlash);
    out << QStringLiteral("                : PI_ZOOM %1 PI_FOCUS %2 \r\n").arg(piZoom).arg(piFocus);
    out << QStringLiteral("                : BARCODE_PI_ZOOM %1 BARCODE_PI_FOCUS %2 \r\n").arg(barZoom).arg(barFocus);
    QStringList points;
    for (int i = 0; i < 7; ++i)
      points << QString::number(seven[2 * i] | seven[2 * i + 1] << 8);
    out << "                : SEVEN_POINT :" << points.join(' ') << "\r\n";
  }
  out.flush();
  return file.error() == QFile::NoError;
}

// The bundle is gathered in a folder of its own rather than in "debug" under
// the chosen folder, so nothing of the user's is zipped or removed; "zip" is
// run with an argument list, and a failure is told rather than hidden.
void UiDiagnosticZivuForm::on_getProcessButton_clicked() {
  const QString folder = chooseFolder(this);
  if (folder.isEmpty())
    return;
  QTemporaryDir staging(QDir::tempPath() + "/razoza-troubleshooting-XXXXXX");
  QString failure;
  if (!staging.isValid()) {
    failure = tr("The troubleshooting data could not be gathered.");
  } else {
    const QString d = staging.path();
    if (!writeResult(d + "/result.txt"))
      failure = tr("The troubleshooting summary could not be written.");
    emit captureCamera(d);
    diagnostic->collectLogFiles(d);
    const QString zipPath = folder + "/info.zip";
    if (QFile::exists(zipPath))
      QFile::remove(zipPath);
    vuri::sys::ChildProcess zip;
    zip.start("zip", {"-r", "-j", zipPath, d});
    const bool ran = zip.waitForStarted() && zip.waitForFinished(kZipWaitMs);
    if (failure.isEmpty() && (!ran || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0 ||
                              !QFile::exists(zipPath)))
      failure = tr("The troubleshooting file could not be made:\n%1").arg(QString::fromLocal8Bit(zip.readAllStandardError()).trimmed());
  }
  if (!failure.isEmpty()) {
    qWarning() << "troubleshooting:" << failure;
    QMessageBox::warning(this, tr("Warning"), failure, QMessageBox::Ok);
  }
}

void UiDiagnosticZivuForm::on_updateLabel_linkActivated(QString) { on_updateButton_clicked(); }

void UiDiagnosticZivuForm::on_updateButton_clicked() {
  if (!updateDialog) {
    updateDialog = new UiFirmwareUpdateDialog(this);
    updateDialog->followDownloader(downloader);
    connect(updateDialog, &UiFirmwareUpdateDialog::updateFirmwareVersion, this, &UiDiagnosticZivuForm::onUpdateUiContent);
    connect(updateDialog, &UiFirmwareUpdateDialog::ispReboot, this, &UiDiagnosticZivuForm::ispReboot);
    connect(this, &UiDiagnosticZivuForm::resetStyleSheet, updateDialog, &UiFirmwareUpdateDialog::onResetStyleSheet);
    // The core tells the agent of the update as it does for the camera
    // window's dialog: its start, progress, result and ready state.
    if (cmsManager) {
      connect(updateDialog, SIGNAL(updateMsg(QString)), cmsManager, SLOT(onUpdateMsg(QString)));
      connect(updateDialog, SIGNAL(updateStarted(QString)), cmsManager, SLOT(onUpdateStarted(QString)));
      connect(updateDialog, SIGNAL(updateFWing(bool)), cmsManager, SLOT(onUpdateFWing(bool)));
      connect(updateDialog, SIGNAL(NotifyVideoChangeEvent()), cmsManager, SLOT(onNotifyVideoChangeEvent()));
    }
  }
  if (updateDialogRestylePending) {
    emit resetStyleSheet();
    scaleUpdateDialogWidgets();
    updateDialogRestylePending = false;
  }
  updateDialog->setFixedSize(updateDialog->size());
  const QString text = updateLabel->text();
  const int eq = text.indexOf('=');
  const QString address = text.mid(eq + 1, text.indexOf('>') - eq - 1);
  if (downloader.findDevice()) {
    const bool network = IfFirmwareDownloader::isNetworkAvailable();
    updateDialog->resetDialog();
    if (!network)
      updateDialog->setNetworkAvailable(false);
    updateDialog->showCheckingFirmware();
    updateDialog->currentDevice.deviceName = deviceName;
    downloader.setWaitMode(false);
    if (network)
      downloader.startDownload(QUrl(address), false);
  } else {
    updateDialog->resetDialog();
    updateDialog->showDeviceNotFound();
  }
  updateDialog->show();
}

void UiDiagnosticZivuForm::on_resetPasswordButton_clicked() {
  delete resetPasswordDialog;
  resetPasswordDialog = new UiResetPasswordDialog(this);
  resetPasswordDialog->show();
}

void UiDiagnosticZivuForm::on_infoButton_clicked() {
  if (!infoForm) {
    infoForm = new UiInfoForm(this);
    connect(this, &UiDiagnosticZivuForm::resetStyleSheet, infoForm, &UiInfoForm::onResetStyleSheet);
    connect(this, &UiDiagnosticZivuForm::signalLanguage, infoForm, &UiInfoForm::onSignalLanguage);
    infoForm->setGeometry(10, 20, 260, 83);
    scaleInfoDialogWidgets();
    if (styleReset)
      emit resetStyleSheet();
    emit signalLanguage(language);
  }
  infoForm->updateInfo(deviceName);
  infoForm->show();
}

void UiDiagnosticZivuForm::onResetStyleSheet() {
  for (const char *name : {"swVersionLabel", "fwVersionLabel", "updateLabel", "serialNumberLabel"})
    findChild<QLabel *>(name)->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(33, 33, 33);}").arg(QLatin1String(name)));
  for (QPushButton *b : {testSpeakerphoneButton, autoTuneSpeakerphoneButton, getProcessButton})
    b->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/"
                                    "buttonWidth212.png);}")
                         .arg(b->objectName()));
  updateButton->setStyleSheet("QPushButton#updateButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/"
                              "buttonWidth212.png); font-size: 8pt;}");
  styleReset = true;
  updateDialogRestylePending = true;
  largeLayout = true;
}

void UiDiagnosticZivuForm::onSignalLanguage(int value) {
  if (value == 1)
    for (QPushButton *b : {testSpeakerphoneButton, autoTuneSpeakerphoneButton, getProcessButton})
      b->setStyleSheet(QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/"
                                      "buttonWidth212.png);}")
                           .arg(b->objectName()));
  language = value;
}

void UiDiagnosticZivuForm::scaleUpdateWidgets() {
  if (!registry()->largeScreen)
    return;
  resize(int(width() * 1.35), int(height() * 1.35));
  for (QWidget *w : findChildren<QWidget *>()) {
    const QRect g = w->geometry();
    w->setGeometry(int(g.x() * 1.35), int(g.y() * 1.35), int(g.width() * 1.35), int(g.height() * 1.35));
    w->setMinimumSize(int(w->minimumWidth() * 1.35), int(w->minimumHeight() * 1.35));
    const auto bound = [](int v) { return v == QWIDGETSIZE_MAX ? v : int(v * 1.35); };
    w->setMaximumSize(bound(w->maximumWidth()), bound(w->maximumHeight()));
  }
}

void UiDiagnosticZivuForm::scaleTestSpeakerphoneDialogWidgets() {
  pagesupport::scaleForLargeScreen(testDialog, kDialogFontFactor);
}
void UiDiagnosticZivuForm::scaleUpdateDialogWidgets() {
  pagesupport::scaleForLargeScreen(updateDialog, kDialogFontFactor);
}
void UiDiagnosticZivuForm::scaleAutoTuneDialogWidgets() {
  pagesupport::scaleForLargeScreen(autoTuneDialog, kDialogFontFactor);
}
void UiDiagnosticZivuForm::scaleInfoDialogWidgets() {
  if (!infoForm || !registry()->largeScreen)
    return;
  infoForm->move(int(infoForm->x() * 1.35), int(infoForm->y() * 1.35));
  pagesupport::scaleForLargeScreen(infoForm, kDialogFontFactor);
}

void UiDiagnosticZivuForm::on_testSpeakerphoneButton_pressed() { setButtonImage(testSpeakerphoneButton, "buttonWidth212-dn.png"); }
void UiDiagnosticZivuForm::on_testSpeakerphoneButton_released() { setButtonImage(testSpeakerphoneButton, "buttonWidth212.png"); }
void UiDiagnosticZivuForm::on_autoTuneSpeakerphoneButton_pressed() { setButtonImage(autoTuneSpeakerphoneButton, "buttonWidth212-dn.png"); }
void UiDiagnosticZivuForm::on_autoTuneSpeakerphoneButton_released() { setButtonImage(autoTuneSpeakerphoneButton, "buttonWidth212.png"); }
void UiDiagnosticZivuForm::on_getProcessButton_pressed() { setButtonImage(getProcessButton, "buttonWidth212-dn.png"); }
void UiDiagnosticZivuForm::on_getProcessButton_released() { setButtonImage(getProcessButton, "buttonWidth212.png"); }
void UiDiagnosticZivuForm::on_updateButton_pressed() { setButtonImage(updateButton, "fwUpdate-dn.png"); }
void UiDiagnosticZivuForm::on_updateButton_released() { setButtonImage(updateButton, "fwUpdate.png"); }
void UiDiagnosticZivuForm::on_resetPasswordButton_pressed() { setButtonImage(resetPasswordButton, "displayLink-dn.png"); }
void UiDiagnosticZivuForm::on_resetPasswordButton_released() { setButtonImage(resetPasswordButton, "displayLink.png"); }

bool UiDiagnosticZivuForm::eventFilter(QObject *watched, QEvent *event) {
  if (qobject_cast<QPushButton *>(watched)) {
    pagesupport::followHoverCursor(event);
    if (event->type() == QEvent::Leave && watched == infoButton && infoForm)
      infoForm->hide();
  }
  return QWidget::eventFilter(watched, event);
}
