#include "UiFirmwareUpdateDialog.h"
#include "PackageArchive.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProcess>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QCoreApplication>
#include <QUrlQuery>
#include <RavikZudFWUpdater.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "DeviceWork.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiFwUpdateProcess.h"
#include "RegularFile.h"

namespace {

// Variants stand ahead of their base names: the first row whose text the
// device name contains wins.
const std::pair<const char *, const char *> kCodeByName[] = {
    {"ZIVU61", "N4M9"},        {"ZIVU63", "N574"},   {"ZIVU81+", "N906"},  {"ZIVU81", "N905"},
    {"Expansion ZIVU", "KN581"}, {"RH45+", "N719"},  {"RH45", "N4R9"},     {"KD42", "N5K8"},
    {"TL46+", "N725"},         {"TL46 Pro", "N726"}, {"TL46", "N4T9"},     {"TL47", "N738"},
    {"TL21", "N763"},          {"TL23", "N764"},     {"RH21 Content", "N787X"}, {"RH21", "N787"},
    {"RH63", "N702"},          {"RH64", "N703"},     {"RH66", "N759"},     {"RHZ57", "M72W"},
    {"RH61 Pro2", "N772"},     {"RH61 Pro3", "N774"}, {"KD61 Pro2", "N582"}, {"KD61 Pro3", "N583"},
    {"RH61 Pro", "N771"},      {"KD61 Pro", "N581"},
};

} // namespace


QString UiFirmwareUpdateDialog::firmwareKeyForName(const QString &name, int deviceType) {
  for (const auto &[word, code] : kCodeByName)
    if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
      return QLatin1String(code);
  switch (deviceType) {
  case 20:
    return QStringLiteral("Z3G6");
  case 10:
    return QStringLiteral("Z3T6X");
  default:
    return QStringLiteral("Z3T6");
  }
}

int UiFirmwareUpdateDialog::deviceTypeOfVersion(const QString &version) {
  const QStringList fields = version.split(QLatin1Char('.'));
  return fields.size() < 3 ? 0 : fields[2].left(2).toInt();
}

QString UiFirmwareUpdateDialog::getFirmwareKeyByName(int deviceType) const {
  return firmwareKeyForName(currentDevice.deviceName, deviceType);
}

QString UiFirmwareUpdateDialog::readListValue(const QString &filePath, const QString &code,
                                              const QString &key) {
  QFile file(filePath);
  if (!vuri::sys::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug() << "Can't open the file!";
    return QString();
  }
  auto nextLine = [&file] {
    const QByteArray raw = file.readLine();
    return QString::fromLatin1(raw.constData(), int(qstrnlen(raw.constData(), uint(raw.size()))));
  };
  bool inSection = false;
  while (!file.atEnd()) {
    const QString line = nextLine();
    if (!inSection) {
      inSection = line.contains(QLatin1Char('[')) && line.contains(code);
      continue;
    }
    if (line.contains(key)) {
      const int open = line.indexOf(QLatin1Char('"'));
      const int close = open < 0 ? -1 : line.indexOf(QLatin1Char('"'), open + 1);
      // A value must be quoted: anything else is no value.
      const QString value = close < 0 ? QString() : line.mid(open + 1, close - open - 1);
      qDebug().noquote() << "readConfig" << value;
      return value;
    }
    if (line.contains(QLatin1Char('[')))
      return QString();
  }
  return QString();
}

QString UiFirmwareUpdateDialog::readConfig(const QString &key) const {
  RavikZudFWUpdater *library = RavikZudFWUpdater::getInstance();
  const bool libraryDevice = library->isRavikDevice(currentDevice.productId);
  const QString code =
      libraryDevice ? library->getFirmwareType(currentDevice.productId)
                    : getFirmwareKeyByName(deviceTypeOfVersion(currentDevice.firmwareVersion));
  const char *file = libraryDevice ? kLibraryListFile : kUsbListFile;
  return readListValue(IfFirmwareDownloader::dataFolder() + QLatin1String(file), code, key);
}

QString UiFirmwareUpdateDialog::readExpansionConfig(const QString &key) {
  return readListValue(IfFirmwareDownloader::dataFolder() + QLatin1String(kUsbListFile),
                       QLatin1String(kExpansionCode), key);
}

// ---- construction -------------------------------------------------------------

namespace {

const QRect kLeft(25, 155, 134, 35), kLeftL(33, 209, 180, 47);
const QRect kMiddle(192, 155, 134, 35), kMiddleL(259, 209, 180, 47);
const QRect kRight(341, 155, 134, 35), kRightL(460, 209, 180, 47);

bool has(const QString &text, const char *word) { return text.contains(QLatin1String(word)); }

int field(const QString &version, int number) { return version.section(QLatin1Char('.'), number - 1, number - 1).toInt(); }

int typeOf(const QString &version, int number) {
  return version.section(QLatin1Char('.'), number - 1, number - 1).left(2).toInt();
}

UVCZud *deviceAt(int index) { return UVCZudManager::getInstance()->getUVCZudInstance(index); }

int clockDivisorValue = 1;

// A plain file name: one segment, nothing hidden, nothing that climbs.
bool isPlainName(const QString &name) {
  return !name.isEmpty() && QFileInfo(name).fileName() == name && !name.startsWith(QLatin1Char('.')) &&
         !name.contains(QLatin1Char('\\'));
}

// The simulator's serial devices are pseudo-terminals, which the system's
// port list never shows: while the simulator is the device world, the
// serial-port updater searches its ports as well.
void offerSimulatedSerialPorts() {
  static std::once_flag once;
  std::call_once(once, [] {
    RavikZudFWUpdater::setExtraSerialPortSource([] {
      QList<RavikZudFWUpdater::SerialPort> ports;
      if (!dynamic_cast<vuridev::sim::SimBackend *>(&vuridev::deviceBackend()))
        return ports;
      for (const vuridev::SerialPortDescription &port : vuridev::deviceBackend().serial().ports())
        ports.append({port.portName, port.systemLocation, port.vendorId ? int(*port.vendorId) : -1,
                      port.productId ? int(*port.productId) : -1});
      return ports;
    });
  });
}

} // namespace

// The dialog's picture is built into this static library, which a program
// links only in part: the dialog registers it.
static void registerFirmwarePictures() { Q_INIT_RESOURCE(firmware_pictures); }

UiFirmwareUpdateDialog::UiFirmwareUpdateDialog(QWidget *parent)
    : QDialog(parent), uploadProcess(new UiFwUpdateProcess(nullptr)), statusTimer(new QTimer),
      updater(RavikZudFWUpdater::getInstance()) {
  [[maybe_unused]] static const bool picturesRegistered = (registerFirmwarePictures(), true);
  uploadProcess->moveToThread(uploadProcess);
  deviceWorker.setMaxThreadCount(1);
  offerSimulatedSerialPorts();
  buildForm();
  setWindowTitle(tr("Firmware Upgrade"));
  setClosable(true);
  setModal(true);
  dotTimer.setInterval(1000);
  reprogramTimer.setInterval(1000);
  reprogramPowerTimer.setInterval(3000);
  restartTimer.setInterval(2000);
  abNormalTimer.setInterval(2000);
  statusTimer->setInterval(2000);
  returnCheckTimer.setSingleShot(true);
  statusTimer->moveToThread(&statusPollThread);
  connect(&dotTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onDotTimerTimeout);
  connect(&reprogramTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onReprogramTimerTimeout);
  connect(&reprogramPowerTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onReprogramPowerTimerTimeout);
  connect(&restartTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onRestartTimerTimeout);
  connect(&abNormalTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onAbNormalTimeout);
  connect(&returnCheckTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onRestartTimerTimeout);
  connect(statusTimer, &QTimer::timeout, this, &UiFirmwareUpdateDialog::onRavikZudUpdateStatusTimerTimeout);
  connect(&statusPollThread, &QThread::started, statusTimer, qOverload<>(&QTimer::start));
  connect(&statusPollThread, &QThread::finished, statusTimer, &QTimer::stop, Qt::DirectConnection);
  connect(&downloader, &IfFirmwareDownloader::sendPercentage, this, &UiFirmwareUpdateDialog::onSendPercentage);
  connect(&downloader, &IfFirmwareDownloader::networkIdle, this, &UiFirmwareUpdateDialog::onNetworkIdle);
  connect(this, &UiFirmwareUpdateDialog::cancelDownloading, &downloader, &IfFirmwareDownloader::onCancelDownloading);
  connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this, &UiFirmwareUpdateDialog::onSaveFileToDisk);
  connect(this, &UiFirmwareUpdateDialog::firmwareUpload, uploadProcess, &UiFwUpdateProcess::onFirmwareUpload,
          Qt::QueuedConnection);
  connect(uploadProcess, &UiFwUpdateProcess::uploadFinish, this, &UiFirmwareUpdateDialog::onUploadFinish,
          Qt::QueuedConnection);
  connect(uploadProcess, &UiFwUpdateProcess::sendPercentage, this, &UiFirmwareUpdateDialog::onSendPercentage,
          Qt::QueuedConnection);
  connect(updater, &RavikZudFWUpdater::firmwareCheckResult, this, &UiFirmwareUpdateDialog::onFirmwareCheckResult);
  QMetaObject::connectSlotsByName(this);
}

void UiFirmwareUpdateDialog::followDownloader(IfFirmwareDownloader &downloader) {
  connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this, &UiFirmwareUpdateDialog::onSaveFileToDisk);
  connect(&downloader, &IfFirmwareDownloader::networkNoResponding, this, &UiFirmwareUpdateDialog::onNetworkNoResponding);
}

UiFirmwareUpdateDialog::~UiFirmwareUpdateDialog() {
  // An exchange under way posts its result to this dialog.
  deviceWorker.waitForDone();
  delete uploadProcess;
  statusPollThread.quit();
  statusPollThread.wait();
  delete statusTimer;
}

void UiFirmwareUpdateDialog::buildForm() {
  setObjectName(QStringLiteral("UiFirmwareUpdateDialog"));
  setStyleSheet(QStringLiteral("QDialog#UiFirmwareUpdateDialog{background-color:rgb(255,255,255);}"));
  resize(500, 210);
  auto label = [this](const char *name, QRect r, int size, const QString &text) {
    auto *l = new QLabel(text, this);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(r);
    QFont f(QStringLiteral("Arial"));
    if (size > 0)
      f.setPointSize(size);
    l->setFont(f);
    return l;
  };
  auto button = [this](const char *name, QRect r, const QString &text) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(r);
    return b;
  };
  promptLabel = label("promptLabel", QRect(25, 25, 450, 41), 11,
                      QStringLiteral("Current firmware version:X.XXX.1\nChecking latest firmware"));
  cancelButton = button("cancelButton", kLeft, tr("Cancel"));
  cancelButton->setStyleSheet(QStringLiteral("QPushButton#cancelButton{color:rgb(0,0,0);}"));
  downloadUpdateButton = button("downloadUpdateButton", kRight, tr("Auto Update"));
  okButton = button("okButton", QRect(341, 115, 134, 35), tr("OK"));
  fwProgressBar = new QProgressBar(this);
  fwProgressBar->setObjectName(QStringLiteral("fwProgressBar"));
  fwProgressBar->setGeometry(25, 50, 475, 23);
  fwProgressBar->setValue(24);
  manualUpdateButton = button("manualUpdateButton", kMiddle, tr("Manual Update"));
  warningLabel = label("warningLabel", QRect(25, 90, 450, 21), 12,
                       tr("<font color = 'red'>Please make sure USB & Power are connected!</font>"));
  remindCheck = new QCheckBox(tr("Do not remind me for this version, please."), this);
  remindCheck->setObjectName(QStringLiteral("remindCheck"));
  remindCheck->setGeometry(192, 187, 311, 24);
  percentageLabel = label("percentageLabel", QRect(430, 50, 59, 16), 10, QStringLiteral("1%"));
  replugLabel = label("replugLabel", QRect(25, 120, 50, 20), 0, QString());
  noticeLabel = label("noticeLabel", QRect(25, 137, 450, 42), 12,
                      tr("<font color = 'red'>Notice: The Expansion speakerphone must be independently <br>USB cable "
                         "connected to the computer for firmware updating!!</font>"));
  cancelButton->setEnabled(true);
  downloadUpdateButton->setEnabled(false);
  for (QWidget *w : {static_cast<QWidget *>(okButton), static_cast<QWidget *>(fwProgressBar),
                     static_cast<QWidget *>(warningLabel), static_cast<QWidget *>(noticeLabel),
                     static_cast<QWidget *>(percentageLabel)})
    w->hide();
}

void UiFirmwareUpdateDialog::place(QWidget *w, QRect normal, QRect large) { w->setGeometry(largeLayout ? large : normal); }

void UiFirmwareUpdateDialog::setPrompt(const QString &text, QRect normal, QRect large) {
  promptLabel->setText(text);
  if (!normal.isNull())
    place(promptLabel, normal, large);
}

void UiFirmwareUpdateDialog::fixSize(int w, int h, int wl, int hl) {
  if (largeLayout)
    setFixedSize(wl, hl);
  else
    setFixedSize(w, h);
}

void UiFirmwareUpdateDialog::setClosable(bool closable) {
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
  if (closable)
    flags |= Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
}

void UiFirmwareUpdateDialog::showUnlessSilent() {
  if (!silentMode)
    show();
}

void UiFirmwareUpdateDialog::setClockDivisor(int divisor) { clockDivisorValue = divisor > 0 ? divisor : 1; }

int UiFirmwareUpdateDialog::clockDivisor() { return clockDivisorValue; }

int UiFirmwareUpdateDialog::scaled(int ms) { return qMax(1, ms / clockDivisorValue); }

int UiFirmwareUpdateDialog::returnCheckLimit(const QString &deviceName, bool libraryDevice, int libraryTarget) {
  if (libraryDevice)
    return (libraryTarget == 0 ? 50 : 150) + (has(deviceName, "PX44") ? 80 : 0);
  if (has(deviceName, "RH61") || has(deviceName, "KD61") || has(deviceName, "TL47"))
    return 100;
  return 50;
}

int UiFirmwareUpdateDialog::returnLimit() const {
  const int pid = currentDevice.productId;
  const bool library = updater->isRavikDevice(pid);
  return returnCheckLimit(currentDevice.deviceName, library, library ? updater->getCameraInfo(pid).updateTarget : 0);
}

void UiFirmwareUpdateDialog::setPollIntervals(int restartMs, int statusMs) {
  restartTickOverride = restartMs;
  restartTimer.setInterval(restartMs);
  QMetaObject::invokeMethod(statusTimer, [this, statusMs] { statusTimer->setInterval(statusMs); }, Qt::QueuedConnection);
  if (!statusPollThread.isRunning())
    statusTimer->setInterval(statusMs);
}

// ---- screens --------------------------------------------------------------------

void UiFirmwareUpdateDialog::resetDialog() {
  stopAll();
  // The screens that grew (the reminder, the power notice) give their room back.
  fixSize(500, 210, 675, 283);
  // The screen shows at once; the version follows when the device answers.
  currentDevice.firmwareVersion.clear();
  readOpeningVersion();
  for (QWidget *w : {static_cast<QWidget *>(okButton), static_cast<QWidget *>(fwProgressBar),
                     static_cast<QWidget *>(percentageLabel), static_cast<QWidget *>(replugLabel),
                     static_cast<QWidget *>(noticeLabel), static_cast<QWidget *>(warningLabel),
                     static_cast<QWidget *>(remindCheck)})
    w->hide();
  place(cancelButton, kLeft, kLeftL);
  cancelButton->show();
  cancelButton->setEnabled(true);
  place(manualUpdateButton, kMiddle, kMiddleL);
  manualUpdateButton->show();
  place(downloadUpdateButton, kRight, kRightL);
  downloadUpdateButton->setText(tr("Auto Update"));
  downloadUpdateButton->show();
  downloadUpdateButton->setEnabled(false);
  place(percentageLabel, QRect(430, 50, 59, 16), QRect(580, 67, 79, 21));
  fwProgressBar->resize(400, fwProgressBar->height());
  dotTimer.start();
  updateState = Checking;
  networkAvailable = true;
  powerIspCount = lostDeviceCount = deviceCountBeforeRestart = 0;
  currentDevice.deviceName.clear();
  presetFirmwarePath.clear();
  silentMode = false;
  expecting = Expect::List;
}

void UiFirmwareUpdateDialog::showCheckingFirmware() {
  if (networkAvailable)
    setPrompt(tr("Current firmware version:") + currentDevice.firmwareVersion + QLatin1Char('\n') +
                  tr("Checking latest firmware") + dots,
              QRect(25, 25, 391, 41), QRect(33, 33, 527, 55));
  else
    setPrompt(tr("No Internet connection or not able to locate server,\nplease check back later."),
              QRect(25, 25, 391, 41), QRect(33, 33, 527, 55));
}

void UiFirmwareUpdateDialog::showDeviceNotFound() {
  dotTimer.stop();
  setPrompt(tr("Can not find the device, please make sure the device is\nconnected."), QRect(25, 25, 391, 45),
            QRect(33, 33, 607, 55));
  for (QWidget *w : {static_cast<QWidget *>(fwProgressBar), static_cast<QWidget *>(percentageLabel),
                     static_cast<QWidget *>(cancelButton), static_cast<QWidget *>(manualUpdateButton),
                     static_cast<QWidget *>(downloadUpdateButton)})
    w->hide();
  place(okButton, kRight, kRightL);
  okButton->show();
}

void UiFirmwareUpdateDialog::checkNewFirmware() {
  const QString latest = readConfig(QStringLiteral("Version"));
  setPrompt(tr("New firmware is available.\nCurrent firmware version:") + currentDevice.firmwareVersion + QLatin1Char('\n') +
                tr("Latest version: ") + latest + QLatin1Char('\n'),
            QRect(25, 5, 450, 100), QRect(33, 6, 607, 135));
  place(cancelButton, kMiddle, kMiddleL);
  cancelButton->show();
  cancelButton->setEnabled(true);
  // Below the buttons, the whole width for its text: the screen grows to take it.
  place(remindCheck, QRect(25, 195, 450, 24), QRect(33, 263, 608, 32));
  remindCheck->show();
  downloadUpdateButton->setText(tr("Update"));
  downloadUpdateButton->setEnabled(true);
  downloadUpdateButton->show();
  for (QWidget *w : {static_cast<QWidget *>(okButton), static_cast<QWidget *>(fwProgressBar),
                     static_cast<QWidget *>(percentageLabel), static_cast<QWidget *>(manualUpdateButton),
                     static_cast<QWidget *>(warningLabel), static_cast<QWidget *>(noticeLabel)})
    w->hide();
  fixSize(500, 225, 675, 304);
  updateState = Checking;
  networkAvailable = true;
  expecting = Expect::List;
}

void UiFirmwareUpdateDialog::applyCompactGeometry() {
  if (!largeLayout)
    return;
  promptLabel->setGeometry(33, 6, 607, 135);
  cancelButton->setGeometry(kMiddleL);
}

void UiFirmwareUpdateDialog::onResetStyleSheet() { largeLayout = true; }

void UiFirmwareUpdateDialog::failScreen(const QString &text) {
  // The update has ended: the dialog can be closed again, and a dialog
  // that is not shown stays hidden.
  const bool shown = isVisible();
  setClosable(true);
  if (shown)
    show();
  setPrompt(text, QRect(25, 25, 391, 41), QRect(33, 33, 527, 55));
  fwProgressBar->hide();
  percentageLabel->hide();
  cancelButton->hide();
  place(okButton, kRight, kRightL);
  okButton->show();
}

void UiFirmwareUpdateDialog::finishScreen(const QString &text) {
  setClosable(true);
  showUnlessSilent();
  setPrompt(text);
  fwProgressBar->hide();
  percentageLabel->hide();
  warningLabel->hide();
  okButton->show();
}

void UiFirmwareUpdateDialog::onDotTimerTimeout() {
  dots = dots.size() % 3 == 0 ? QStringLiteral(".") : dots + QLatin1Char('.');
  switch (updateState) {
  case Checking:
    showCheckingFirmware();
    break;
  case Downloading:
    promptLabel->setText(tr("Downloading") + dots);
    break;
  case Uploading:
    promptLabel->setText(inList({"RH45", "KD42", "TL46", "TL47", "TL21", "RH21", "RH63", "RHZ57", "RH61 Pro", "KD61 Pro",
                                 "ZIVU63", "Expansion ZIVU"})
                             ? tr("Updating the device.") + dots
                             : tr("Uploading to device") + dots);
    break;
  default:
    break;
  }
}

// ---- helpers ----------------------------------------------------------------------

bool UiFirmwareUpdateDialog::inList(std::initializer_list<const char *> words) const {
  for (const char *w : words)
    if (has(currentDevice.deviceName, w))
      return true;
  return false;
}

bool UiFirmwareUpdateDialog::libraryServes() const {
  const int pid = currentDevice.productId;
  return updater->isRavikDevice(pid) || has(currentDevice.deviceName, "QN7") || updater->supportsComPortUpdate(pid);
}

int UiFirmwareUpdateDialog::compareVersions(const QString &a, const QString &b) {
  const QStringList x = a.split(QLatin1Char('.')), y = b.split(QLatin1Char('.'));
  for (int i = 0; i < qMax(x.size(), y.size()); ++i) {
    const qlonglong u = x.value(i).trimmed().toLongLong(), v = y.value(i).trimmed().toLongLong();
    if (u != v)
      return u < v ? -1 : 1;
  }
  return 0;
}

QString UiFirmwareUpdateDialog::downloadHost() { return IfFirmwareDownloader::updateListUrl().host(); }

QString UiFirmwareUpdateDialog::packageFolder() { return IfFirmwareDownloader::dataFolder() + QStringLiteral("package/"); }

QUrl UiFirmwareUpdateDialog::listUrl(const QString &path, bool withQuery) const {
  QUrl url = IfFirmwareDownloader::updateListUrl();
  url.setScheme(QStringLiteral("https"));
  url.setPath(path);
  url.setQuery(QString());
  if (withQuery) {
    // Encoded: a model name such as "ZIVU81+" must arrive as it is.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("jv"));
    query.addQueryItem(QStringLiteral("sw"), QString::fromLatin1(QUrl::toPercentEncoding(appVersion)));
    query.addQueryItem(QStringLiteral("model"), QString::fromLatin1(QUrl::toPercentEncoding(currentDevice.deviceName)));
    query.addQueryItem(QStringLiteral("sn"), QString::fromLatin1(QUrl::toPercentEncoding(silentSerialNumber)));
    query.addQueryItem(QStringLiteral("fw"), QString::fromLatin1(QUrl::toPercentEncoding(currentDevice.firmwareVersion)));
    url.setQuery(query);
  }
  return url;
}

void UiFirmwareUpdateDialog::progressWords(int n) {
  fwProgressBar->setValue(n);
  const char *word = updateState == Downloading ? "DOWNLOADING"
                     : updateState == Uploading ? "UPLOADING"
                     : updateState == Updating  ? "UPDATING"
                                                : nullptr;
  if (word) {
    progressPercent = n;
    emit updateMsg(QStringLiteral("%1,%2").arg(QLatin1String(word)).arg(n));
  }
  QString text = QString::asprintf("%d%s", n, "%");
  if (percentageLabel->text() == text)
    text += QLatin1Char(' ');
  percentageLabel->setText(text);
}

void UiFirmwareUpdateDialog::onSendPercentage(int percent) { progressWords(percent); }

void UiFirmwareUpdateDialog::onNetworkIdle() {
  updateState = Failed;
  emit updateMsg(QStringLiteral("DOWNLOAD_FAILED"));
}

void UiFirmwareUpdateDialog::stopAll() {
  reprogramTimer.stop();
  reprogramPowerTimer.stop();
  restartTimer.stop();
  abNormalTimer.stop();
  returnCheckTimer.stop();
  restartRetryCount = 0;
  lostDeviceCount = 0;
  lostWhileReprogramming = false;
  reprogramSeen = false;
  idleTimer.invalidate();
  deviceReadPending = false;
  instanceRenewed = false;
  streamCheckPending = false;
  afterVersion.clear();
  ++watchGeneration;
}

void UiFirmwareUpdateDialog::onDeviceWorker(int index, std::function<void(UVCZud *)> work,
                                            std::function<void()> then) {
  deviceReadPending = true;
  const int generation = watchGeneration;
  runOnDeviceWorker(index, std::move(work), [this, generation, then = std::move(then)] {
    if (generation != watchGeneration)
      return;
    deviceReadPending = false;
    then();
  });
}

void UiFirmwareUpdateDialog::runOnDeviceWorker(int index, std::function<void(UVCZud *)> work,
                                               std::function<void()> then) {
  auto lease = std::make_shared<UVCZudManager::Lease>(UVCZudManager::getInstance()->leaseAt(index));
  deviceWorker.start([this, index, lease, work = std::move(work), then = std::move(then)] {
    {
      // A stop the device owes (a Cancel it did not hear) reaches it before
      // any exchange of the dialog's; while it stays unheard the work gets
      // no instance, as for a device that has left.
      UVCZud *zud = lease->get();
      if (zud && !devicework::reachableNow(zud->getDeviceInfo().uniqueId)) {
        const UVCZudManager::IndexPin pin(index, UVCZudManager::IndexPin::Unreachable());
        work(nullptr);
      } else {
        // The downloader's calls name the index: they reach the held instance.
        const UVCZudManager::IndexPin pin(index, zud);
        work(zud);
      }
    }
    // The destructor waits for this exchange, so the dialog is still there.
    QMetaObject::invokeMethod(
        this,
        [lease, then] {
          lease->reset();
          then();
        },
        Qt::QueuedConnection);
  });
}

void UiFirmwareUpdateDialog::readOpeningVersion() {
  const int generation = ++versionGeneration;
  versionReading = true;
  afterVersion.clear();
  auto version = std::make_shared<QString>();
  runOnDeviceWorker(
      deviceIndex, [version](UVCZud *zud) { *version = IfFirmwareDownloader::firmwareVersionOf(zud); },
      [this, version, generation] {
        if (generation != versionGeneration)
          return;
        versionReading = false;
        currentDevice.firmwareVersion = *version;
        qDebug().noquote() << "getFirmwareVersion : " << *version;
        if (updateState == Checking && dotTimer.isActive())
          showCheckingFirmware();
        // A step may stop everything (an upload begins): the rest goes then.
        while (!afterVersion.isEmpty())
          afterVersion.takeFirst()();
      });
}

void UiFirmwareUpdateDialog::whenVersionKnown(std::function<void()> step) {
  if (versionReading)
    afterVersion.append(std::move(step));
  else
    step();
}

void UiFirmwareUpdateDialog::unlessStreaming(std::function<void()> then, std::function<void()> warn) {
  // A second click while the device is being asked starts nothing more.
  if (streamCheckPending)
    return;
  streamCheckPending = true;
  auto streaming = std::make_shared<bool>(false);
  onDeviceWorker(
      downloader.deviceId, [streaming](UVCZud *zud) { *streaming = IfFirmwareDownloader::isStreamingOf(zud); },
      [this, streaming, then = std::move(then), warn = std::move(warn)] {
        streamCheckPending = false;
        if (*streaming)
          warn();
        else
          then();
      });
}

void UiFirmwareUpdateDialog::readRunningVersion(std::function<void(QString)> then) {
  auto running = std::make_shared<QString>();
  onDeviceWorker(
      deviceIndex, [running](UVCZud *zud) { *running = IfFirmwareDownloader::firmwareVersionOf(zud); },
      [this, running, then] {
        if (!running->isEmpty() || instanceRenewed) {
          then(*running);
          return;
        }
        // The device object of the index still speaks to the device as it
        // was before the restart: a fresh one reaches the one that came back.
        // Once: a device that stays listed and does not answer is not torn
        // from under the others that read it at every check.
        instanceRenewed = true;
        UVCZudManager::getInstance()->releaseUVCZudInstance(deviceIndex);
        onDeviceWorker(
            deviceIndex, [running](UVCZud *zud) { *running = IfFirmwareDownloader::firmwareVersionOf(zud); },
            [running, then] { then(*running); });
      });
}

void UiFirmwareUpdateDialog::checkReturnAfter(int ms) {
  returnCheckTimer.start(restartWaitOverride > 0 ? restartWaitOverride : scaled(ms));
}

void UiFirmwareUpdateDialog::beginReprogramWatch() {
  lostDeviceCount = 0;
  lostWhileReprogramming = false;
  reprogramSeen = false;
  idleTimer.invalidate();
  deviceReadPending = false;
  ++watchGeneration;
  // Counted while the device is surely here: it may already be gone when it
  // reports its restart.
  deviceCountBeforeRestart = downloader.getDeviceCount(currentDevice.deviceName);
  reprogramTimer.start();
}

void UiFirmwareUpdateDialog::startReprogramming() {
  onDeviceWorker(
      downloader.deviceId, [](UVCZud *zud) { IfFirmwareDownloader::startReprogramOf(zud); },
      [this] { beginReprogramWatch(); });
}

bool UiFirmwareUpdateDialog::locateDevice() {
  const QString serial = serialNumber.isEmpty() ? silentSerialNumber : serialNumber;
  if (serial.isEmpty())
    return downloader.findDevice();
  UVCZud *master = deviceAt(UVCZudManager::MasterIndex);
  const DeviceInfoList list = master ? master->getDeviceList() : DeviceInfoList();
  for (int i = 0; i < list.size(); ++i) {
    if (list[i].serialNumber != serial)
      continue;
    deviceIndex = i;
    downloader.deviceId = i;
    return true;
  }
  return false;
}

void UiFirmwareUpdateDialog::succeed() {
  finishScreen(tr("Your device has latest firmware now."));
  qDebug() << "found device!Your device has latest firmware now\n";
  stopAll();
  sendUpdateRecord();
  UVCZudManager::getInstance()->firmwareUpdating = false;
  emit ispReboot(false);
  emit updateMsg(QStringLiteral("SUCCESS"));
  emit updateFirmwareVersion();
  emit ispCompleted();
  emit updateFWing(false);
  updateState = Idle;
}

void UiFirmwareUpdateDialog::endCutReprogramming() {
  reprogramTimer.stop();
  reprogramPowerTimer.stop();
  readRunningVersion([this](const QString &running) {
    if (!newVersion.isEmpty() && !running.isEmpty() && compareVersions(running, newVersion) == 0) {
      currentDevice.firmwareVersion = running;
      succeed();
      return;
    }
    qDebug().noquote() << "Reprogramming ended without the new firmware, the device runs" << running;
    stopAll();
    updateState = Failed;
    failTime.start();
    failScreen(tr("Upload file fail, Please try again!"));
    abandon(QStringLiteral("FAILED"));
    emit NotifyVideoChangeEvent();
  });
}

void UiFirmwareUpdateDialog::announceStart(const QString &serial) {
  emit updateStarted(serial);
  emit updateFWing(true);
}

void UiFirmwareUpdateDialog::stopStatusPoll() {
  statusPollThread.quit();
  statusPollThread.wait();
}

// An update that ends here: the device layer free again, then its word.
// The window rebuilds its device list at the end of the restart first, so
// that whoever the word makes read the list reads it without a device that
// left meanwhile.
void UiFirmwareUpdateDialog::abandon(const QString &word) {
  UVCZudManager::getInstance()->firmwareUpdating = false;
  emit ispReboot(false);
  emit updateMsg(word);
  emit updateFWing(false);
}

// ---- list, package, silent update -------------------------------------------------

void UiFirmwareUpdateDialog::onSaveFileToDisk(bool ok, int phase) {
  const Expect expected = expecting;
  if (expected == Expect::Nothing)
    return; // the update record, or a download nobody here waits for
  if (!ok) {
    expecting = Expect::Nothing;
    dotTimer.stop();
    abandon(updateState == Downloading ? QStringLiteral("DOWNLOAD_FAILED") : QStringLiteral("FAILED"));
    return;
  }
  if (phase == 1 && expected == Expect::List && versionReading) {
    // The list is compared with the device's version, still on its way.
    whenVersionKnown([this] { onSaveFileToDisk(true, 1); });
    return;
  }
  if (phase == 1 && expected == Expect::List) {
    expecting = Expect::Nothing;
    const QString latest = readConfig(QStringLiteral("Version"));
    const QString current = currentDevice.firmwareVersion;
    dotTimer.stop();
    noticeLabel->hide();
    fixSize(500, 210, 675, 283);
    bool newer = compareVersions(current, latest) < 0 && !latest.isEmpty();
    if (has(currentDevice.deviceName, "ZIVU61"))
      newer = (field(current, 3) == 1 && field(current, 4) == 26) || (field(current, 3) >= 2 && newer);
    if (newer) {
      setPrompt(tr("New firmware is available.\nCurrent firmware version:") + current + QLatin1Char('\n') +
                    tr("Latest version: ") + latest + QLatin1Char('\n') + tr("Select Auto Update to use latest firmware."),
                QRect(25, 5, 450, 100), QRect(33, 6, 607, 135));
      place(cancelButton, kLeft, kLeftL);
      place(manualUpdateButton, kMiddle, kMiddleL);
      place(downloadUpdateButton, kRight, kRightL);
      cancelButton->setEnabled(true);
      downloadUpdateButton->setEnabled(true);
    } else {
      setPrompt(tr("No new firmware is available.\nCurrent firmware version:") + current + QLatin1Char('\n') +
                    tr("Latest version: ") + latest + QLatin1Char('\n'),
                QRect(25, 5, 450, 100), QRect(33, 6, 607, 162));
      place(okButton, kRight, kRightL);
      place(downloadUpdateButton, kRight, kRightL);
      place(manualUpdateButton, kMiddle, kMiddleL);
      fixSize(500, 245, 675, 330);
    }
    return;
  }
  if (phase != 2 || expected != Expect::Package)
    return;
  expecting = Expect::Nothing;
  if (!presetFirmwarePath.isEmpty()) {
    updateState = Uploading;
    const QString file = IfFirmwareDownloader::fileNameOf(QUrl(presetFirmwarePath));
    presetFirmwarePath.clear();
    uploadFirmware(file, IfFirmwareDownloader::dataFolder());
    return;
  }
  qDebug().noquote() << "settingFilePath : " << IfFirmwareDownloader::dataFolder();
  const QString zip = readConfig(QStringLiteral("Path")).section(QLatin1Char('/'), -1);
  const QString zipPath = IfFirmwareDownloader::dataFolder() + zip;
  // The package is unpacked only once its checksum from the list matched.
  const QString crc = readConfig(QStringLiteral("CRC"));
  const bool crcOk = isPlainName(zip) && !crc.isEmpty() && IfFirmwareDownloader::calcCRC32(zipPath, crc);
  qDebug() << "calcFileCRC32" << (crcOk ? "true" : "false");
  if (!crcOk) {
    if (isPlainName(zip))
      QFile::remove(zipPath);
    dotTimer.stop();
    abandon(QStringLiteral("DOWNLOAD_FAILED"));
    return;
  }
  QDir(packageFolder()).removeRecursively();
  QDir().mkpath(packageFolder());
  QString why;
  const bool unpacked = packagearchive::extractInto(packagearchive::Format::Zip, zipPath, packageFolder(), &why);
  QFile::remove(zipPath);
  promptLabel->clear();
  if (!unpacked) {
    qDebug().noquote() << "Firmware package:" << why;
    dotTimer.stop();
    abandon(QStringLiteral("DOWNLOAD_FAILED"));
    return;
  }
  if (!downloader.findDevice()) {
    showDeviceNotFound();
    abandon(QStringLiteral("FAILED"));
    return;
  }
  updateState = Uploading;
  if (inList({"RH45", "KD42", "TL46", "TL47", "TL21", "RH21", "RH63", "RH64", "RH66", "RHZ57", "RH61 Pro", "KD61 Pro",
              "ZIVU63", "ZIVU81", "Expansion ZIVU"})) {
    setClosable(false);
    showUnlessSilent();
    setPrompt(tr("Updating the device."));
    warningLabel->show();
    cancelButton->hide();
  } else {
    setPrompt(tr("Uploading to device."));
  }
  fwProgressBar->setValue(0);
  percentageLabel->setText(QStringLiteral("0%"));
  const QString version = readConfig(QStringLiteral("Version"));
  if (updater->isRavikDevice(currentDevice.productId)) {
    const QString file = packageFolder() + version + QStringLiteral(".dat");
    if (!QFile::exists(file))
      qDebug().noquote() << "OTA ISP file does not exist:" << file;
    updateState = Uploading;
    whenVersionKnown([this, version] {
      uploadFirmware(version + QStringLiteral(".dat"), packageFolder());
      if (!version.isEmpty())
        newVersion = version;
    });
  } else if (!version.isEmpty()) {
    newVersion = version;
    serialNumber = downloader.getDeviceSerialNumber();
    qDebug().noquote() << "FW_UPDATE_UPLOAD updateVersion" << newVersion;
    uploadPending = true;
    emit ispReboot(true);
    emit firmwareUpload(currentDevice.deviceName, newVersion + QStringLiteral(".dat"), packageFolder(), serialNumber,
                        deviceIndex);
  } else {
    // A list without a version names nothing to install.
    abandon(QStringLiteral("FAILED"));
  }
}

void UiFirmwareUpdateDialog::onSilentUpdate(QString zudName, QString Url, int ZudId) {
  stopAll();
  if (!deviceAt(ZudId) || ZudId == UVCZudManager::MasterIndex) {
    qDebug().noquote() << "Silent update: no device" << zudName;
    abandon(QStringLiteral("FAILED"));
    return;
  }
  // An opening's version read no longer concerns this update.
  ++versionGeneration;
  versionReading = false;
  currentDevice.deviceName = zudName;
  deviceIndex = ZudId;
  downloader.deviceId = ZudId;
  currentDevice.productId = downloader.getProductId();
  updateState = Idle;
  progressPercent = 0;
  newVersion.clear();
  silentSerialNumber = downloader.getDeviceSerialNumber();
  // The version of the part being updated, the camera's or its relay box's,
  // read on the device worker; the update goes on when it is known.
  struct Read {
    bool typeRead = false;
    QString version;
  };
  auto read = std::make_shared<Read>();
  const bool relayBox = has(zudName, "QN7");
  onDeviceWorker(
      ZudId,
      [read, relayBox](UVCZud *zud) {
        unsigned char record[8] = {};
        read->typeRead = zud && zud->getExProperty(14, record, sizeof record, 10) == 0;
        if (!read->typeRead)
          read->version = IfFirmwareDownloader::firmwareVersionOf(zud);
        else if (!relayBox)
          read->version = IfFirmwareDownloader::xuUpdateFlagOf(zud) ? IfFirmwareDownloader::firmwareVersionOf(zud)
                                                                    : IfFirmwareDownloader::xuFirmwareVersionOf(zud);
        else
          read->version = IfFirmwareDownloader::xuUpdateFlagOf(zud) ? IfFirmwareDownloader::xuFirmwareVersionOf(zud)
                                                                    : IfFirmwareDownloader::firmwareVersionOf(zud);
      },
      [this, read, relayBox, Url] {
        if (read->typeRead && relayBox)
          currentDevice.productId = 1844;
        currentDevice.firmwareVersion = read->version;
        continueSilentUpdate(Url);
      });
}

void UiFirmwareUpdateDialog::continueSilentUpdate(const QString &Url) {
  if (Url.isEmpty()) {
    const bool test = QFile::exists(IfFirmwareDownloader::dataFolder() + QStringLiteral("OTA_TEST_ENABLE"));
    QUrl list;
    if (test) {
      list = listUrl(QLatin1String(kUsbTestListPath), false);
    } else {
      const QSettings versionIni(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/Version.ini"),
                                 QSettings::IniFormat);
      appVersion = versionIni.value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL")).toString();
      const bool library = updater->isRavikDevice(currentDevice.productId);
      list = listUrl(QLatin1String(library ? kLibraryListPath : kUsbListPath), true);
      qDebug().noquote() << (library ? "IPE OTA Update Record before : " : "SIU OTA Update Record before : ")
                         << list.toString();
    }
    if (downloadHost().isEmpty()) {
      qDebug() << "No update list address is configured";
      abandon(QStringLiteral("FAILED"));
      return;
    }
    // The update goes on at the one report of the list download (retries
    // included), after this dialog's own list handling has seen it.
    expecting = Expect::List;
    downloader.setWaitMode(false);
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(&downloader, &IfFirmwareDownloader::saveFileToDisk, this, [this, once, Url](bool ok, int) {
      disconnect(*once);
      if (ok) // a failure is reported by the list handling
        startSilentUpdate(Url);
    });
    downloader.startDownload(list, false);
    return;
  }
  startSilentUpdate(Url);
}

void UiFirmwareUpdateDialog::startSilentUpdate(const QString &Url) {
  qDebug().noquote() << "onSilentUpdate curDevice:" << currentDevice.deviceName << "curDevicePID"
                     << currentDevice.productId;
  if (Url.isEmpty()) {
    const QString latest = readConfig(QStringLiteral("Version"));
    if (latest.isEmpty() || compareVersions(currentDevice.firmwareVersion, latest) >= 0) {
      emit updateMsg(QStringLiteral("LATEST"));
      emit updateFWing(false);
      return;
    }
  }
  updateState = Checking;
  presetFirmwarePath = Url;
  silentMode = true;
  if (!presetFirmwarePath.isEmpty() && !presetFirmwarePath.contains(QLatin1String("http"), Qt::CaseInsensitive)) {
    autoUpdate = false;
    on_manualUpdateButton_clicked();
  } else {
    autoUpdate = true;
    on_downloadUpdateButton_clicked();
  }
}

// ---- buttons ------------------------------------------------------------------------

void UiFirmwareUpdateDialog::on_downloadUpdateButton_clicked() {
  if (updateState != Checking && updateState != Downloading) {
    // "Continue": the device reprograms itself from the uploaded file.
    setClosable(false);
    showUnlessSilent();
    updateState = Updating;
    setPrompt(tr("Reprogramming device"), QRect(25, 25, 261, 21), QRect(33, 33, 352, 28));
    fwProgressBar->setValue(0);
    fwProgressBar->show();
    percentageLabel->setText(QStringLiteral("0%"));
    percentageLabel->show();
    warningLabel->show();
    cancelButton->hide();
    downloadUpdateButton->hide();
    dotTimer.stop();
    reprogramTimer.setInterval(1000);
    startReprogramming();
    return;
  }
  updateState = Downloading;
  if (has(currentDevice.deviceName, "ZIVU") || silentMode) {
    startPackageDownload();
    return;
  }
  // The device is asked on its worker; the download starts when it answers
  // that it does not stream.
  unlessStreaming([this] { startPackageDownload(); },
                  [this] {
                    dotTimer.stop();
                    const QString name = currentDevice.deviceName.section(QLatin1Char('('), 0, 0);
                    QMessageBox::warning(this, tr("Warning"),
                                         tr("During firmware update, %1 can't be used by another application.  Please "
                                            "close any communication or streaming applications using %2 first!\n")
                                             .arg(name, name));
                  });
}

void UiFirmwareUpdateDialog::startPackageDownload() {
  setPrompt(tr("Downloading"), QRect(25, 25, 261, 21), QRect(33, 33, 352, 28));
  fwProgressBar->setValue(0);
  fwProgressBar->resize(400, fwProgressBar->height());
  fwProgressBar->show();
  percentageLabel->setText(QStringLiteral("0%"));
  percentageLabel->show();
  place(cancelButton, kRight, kRightL);
  manualUpdateButton->hide();
  downloadUpdateButton->hide();
  remindCheck->hide();
  downloader.setWaitMode(true);
  downloader.setPackagePhase(true);
  announceStart(downloader.getDeviceSerialNumber());
  QUrl address(presetFirmwarePath.isEmpty() ? readConfig(QStringLiteral("Path")) : presetFirmwarePath);
  if (address.scheme() == QLatin1String("http"))
    address.setScheme(QStringLiteral("https"));
  // Firmware comes only from the server that publishes the lists.
  if (address.scheme() != QLatin1String("https") || address.host().isEmpty() ||
      address.host().compare(downloadHost(), Qt::CaseInsensitive) != 0) {
    qDebug().noquote() << "Firmware package refused, not from the update server:" << address.toString();
    abandon(QStringLiteral("DOWNLOAD_FAILED"));
    return;
  }
  expecting = Expect::Package;
  downloader.startDownload(address, false);
  dotTimer.start();
}

void UiFirmwareUpdateDialog::on_manualUpdateButton_clicked() {
  if (has(currentDevice.deviceName, "ZIVU") || silentMode) {
    chooseManualFile();
    return;
  }
  unlessStreaming([this] { chooseManualFile(); },
                  [this] {
                    QString name = currentDevice.deviceName.section(QLatin1Char('('), 0, 0);
                    if (name.contains(QLatin1String("RH63HI"), Qt::CaseInsensitive))
                      name = QStringLiteral("RH63");
                    QMessageBox::warning(this, tr("Warning"),
                                         tr("During firmware update, %1 can't be used by another application.  Please "
                                            "close any communication or streaming applications using %2 first!\n")
                                             .arg(name, name));
                  });
}

void UiFirmwareUpdateDialog::chooseManualFile() {
  QString path;
  if (!presetFirmwarePath.isEmpty()) {
    path = QString(presetFirmwarePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    presetFirmwarePath.clear();
  } else {
    path = QFileDialog::getOpenFileName(this, tr("Open File"), QDir::currentPath(),
                                        has(currentDevice.deviceName.toUpper(), "RHZ57") ? QStringLiteral("Files(*.dat *.7z)")
                                                                                       : QStringLiteral("Files(*.dat)"));
  }
  const QString file = path.section(QLatin1Char('/'), -1);
  const QString folder = path.left(path.size() - file.size());
  if (!path.isEmpty() && file.left(file.size() - 4).count(QLatin1Char('.')) >= 2)
    uploadFirmware(file, folder);
  else
    abandon(QStringLiteral("WRONG_FW"));
}

void UiFirmwareUpdateDialog::on_cancelButton_clicked() {
  emit cancelDownloading();
  uploadProcess->stop = true;
  // Nothing of the update goes on once it is cancelled.
  stopAll();
  expecting = Expect::Nothing;
  reject();
  // The stop command waits for the device's reply, so it goes on the
  // device's own worker (a silent device holds up neither the window nor
  // the streams), asked once the update's exchanges already under way on
  // the dialog's worker have ended. A stop the device does not hear is owed
  // and sent before anything else reaches it (DeviceWork.h). The update
  // ends once the stop was tried, unless the dialog began another one
  // meanwhile.
  const int index = downloader.deviceId;
  UVCZud *updated = UVCZudManager::getInstance()->getUVCZudInstance(index);
  const QString uniqueId = updated ? updated->getDeviceInfo().uniqueId : QString();
  const int generation = watchGeneration;
  QPointer<UiFirmwareUpdateDialog> dialog(this);
  const auto ended = [generation, dialog](devicework::Outcome) {
    if (!dialog || generation != dialog->watchGeneration)
      return;
    UVCZudManager::getInstance()->firmwareUpdating = false;
    emit dialog->updateFWing(false);
  };
  deviceWorker.start([uniqueId, ended] {
    const bool asked = devicework::runStop(
        uniqueId, QStringLiteral("update"), qApp,
        [](UVCZud *zud) { return IfFirmwareDownloader::stopIspOf(zud) == 0; }, ended);
    if (!asked)
      QMetaObject::invokeMethod(qApp, [ended] { ended(devicework::Outcome::NotTaken); }, Qt::QueuedConnection);
  });
}

void UiFirmwareUpdateDialog::closeEvent(QCloseEvent *event) {
  on_cancelButton_clicked();
  event->accept();
}

void UiFirmwareUpdateDialog::on_okButton_clicked() {
  if (updateState == Failed) {
    QTimer::singleShot(500, this, &UiFirmwareUpdateDialog::onRestartTimerTimeout);
    replugLabel->hide();
    okButton->hide();
    return;
  }
  accept();
}

void UiFirmwareUpdateDialog::on_remindCheck_toggled(bool checked) {
  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));
  iniSettings.setValue(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                       checked ? QStringLiteral("No") : QStringLiteral("Yes"));
}

// ---- upload -----------------------------------------------------------------------------

void UiFirmwareUpdateDialog::uploadFirmware(const QString &file, const QString &folder) {
  // A list still on its way (the file was picked by hand meanwhile) neither
  // ends nor changes the upload.
  expecting = Expect::Nothing;
  // The file is checked against the device's version.
  if (versionReading) {
    whenVersionKnown([this, file, folder] { uploadFirmware(file, folder); });
    return;
  }
  stopAll();
  // The version the library path is to find is set by the caller (it is
  // cleared before the device's answer comes).
  newVersion.clear();
  // The device is followed by its serial number while it restarts.
  serialNumber = downloader.getDeviceSerialNumber();
  libraryFileName = file;
  libraryFolder = folder;
  const int pid = currentDevice.productId;
  qDebug() << "DevicePID : " << pid;
  if (!libraryServes()) {
    continueUpload(file, folder, false, false);
    return;
  }
  // Whether a relay box stands in front of the camera, asked on the device
  // worker; the upload goes on when it answers.
  auto first = std::make_shared<quint32>(0);
  onDeviceWorker(
      deviceIndex,
      [first](UVCZud *zud) {
        unsigned char record[8] = {};
        if (zud && zud->getExProperty(14, record, sizeof record, 10) == 0)
          *first = quint32(record[0]) | quint32(record[1]) << 8 | quint32(record[2]) << 16 | quint32(record[3]) << 24;
      },
      [this, first, file, folder, pid] {
        const bool relay = *first != 0;
        continueUpload(file, folder, !updater->supportsEnhancedHIDUpdate(pid) || relay, relay);
      });
}

void UiFirmwareUpdateDialog::continueUpload(const QString &file, const QString &folder, bool library, bool relay) {
  const int pid = currentDevice.productId;
  if (library) {
    RavikZudFWUpdater::RavikCameraInfo info;
    info.vendorId = vuridev::kMakerVendorId;
    info.productId = (pid == 3008 || pid == 3009) ? 3010 : pid;
    info.updateTarget = 0;
    if (relay) {
      if (has(currentDevice.deviceName, "QN7")) {
        info.updateTarget = 1;
        info.productId = 1844;
      } else {
        info.updateTarget = 2;
      }
    }
    if (updater->isBusy()) {
      updateState = Failed;
      failScreen(tr("Upload file fail, Please try again!"));
      abandon(QStringLiteral("FAILED"));
      return;
    }
    updater->setCameraInfo(info);
    const QString path = folder + file;
    qDebug().noquote() << "Checking firmware file:" << path;
    if (!QFile::exists(path))
      qDebug() << "Firmware file does not exist";
    libraryCheckPending = updater->checkFirmwareFile(path);
    announceStart(serialNumber);
    UVCZudManager::getInstance()->firmwareUpdating = true;
    updateState = Updating;
    if (!libraryCheckPending) {
      updateState = Failed;
      failScreen(tr("Upload file fail, Please try again!"));
      abandon(QStringLiteral("FAILED"));
    }
    return;
  }
  // The upload worker.
  dotTimer.stop();
  newVersion = file.left(file.size() - 4);
  const QString current = currentDevice.firmwareVersion;
  qDebug().noquote() << "uploadFirmware updateVersion from old(" + current + ") to new(" + newVersion + ")";
  const int newBuild = field(newVersion, 3);
  int curBuild = field(current, 3);
  const int newType = typeOf(newVersion, 3);
  int curType = typeOf(current, 3);
  const bool zivu61 = has(currentDevice.deviceName, "ZIVU61");
  const bool free = has(currentDevice.deviceName, "PX") || has(currentDevice.deviceName, "VZ");
  // A device that did not tell its version (it fell silent, or left) has
  // said nothing against the file: the update fails, the file is not
  // called wrong.
  if (current.isEmpty() && !free) {
    qDebug() << "The device did not answer its firmware version";
    // The web follows a user's update to its end, not the one before (an
    // ordered silent update reports only its end).
    if (!silentMode)
      announceStart(serialNumber);
    updateState = Failed;
    failScreen(tr("Upload file fail, Please try again!"));
    abandon(QStringLiteral("FAILED"));
    return;
  }
  auto incompatible = [this] {
    failScreen(tr("This firmware is incompatible with the selected device!"));
    abandon(QStringLiteral("WRONG_FW"));
  };
  if (zivu61 && newType == 0 && newBuild >= 2 && curBuild == 1 && field(current, 4) <= 25) {
    incompatible();
    return;
  }
  if (has(currentDevice.deviceName, "Expansion ZIVU") && curType == 0) {
    curType = typeOf(current, 1);
    curBuild = field(current, 1);
  }
  auto releaseBuild = [](int b) { return b % 2 == 0 || b == 9; };
  bool release = releaseBuild(newBuild) && releaseBuild(curBuild);
  if (zivu61 && (curBuild == 1 || newBuild == 1))
    release = true;
  if (newType != curType && !free) {
    incompatible();
    return;
  }
  if (!free && release && newBuild < curBuild) {
    qDebug() << "Firmware version cannot be downgraded!";
    failScreen(tr("Firmware version cannot be downgraded!"));
    abandon(QStringLiteral("CANT_DOWNGRADE"));
    return;
  }
  dotTimer.start();
  fwProgressBar->show();
  percentageLabel->show();
  manualUpdateButton->hide();
  downloadUpdateButton->hide();
  if (!downloader.findDevice()) {
    showDeviceNotFound();
    abandon(QStringLiteral("FAILED"));
    return;
  }
  updateState = Uploading;
  if (inList({"RH45", "KD42", "TL46", "TL47", "TL21", "RH21", "RH63", "RH64", "RH66", "RHZ57", "RH61 Pro", "KD61 Pro",
              "ZIVU63", "ZIVU81", "Expansion ZIVU"})) {
    setClosable(false);
    showUnlessSilent();
    setPrompt(tr("Updating the device."), QRect(25, 15, 391, 41), QRect(33, 20, 527, 55));
    warningLabel->show();
    cancelButton->hide();
  } else {
    setPrompt(tr("Uploading to device."), QRect(25, 15, 391, 41), QRect(33, 20, 527, 55));
  }
  fwProgressBar->setValue(0);
  percentageLabel->setText(QStringLiteral("0%"));
  serialNumber = downloader.getDeviceSerialNumber();
  downloader.setWaitMode(true);
  downloader.setPackagePhase(false);
  announceStart(serialNumber);
  emit ispReboot(true);
  uploadPending = true;
  emit firmwareUpload(currentDevice.deviceName, file, folder, serialNumber, deviceIndex);
}

void UiFirmwareUpdateDialog::onFirmwareCheckResult(bool ok) {
  // The library answers every dialog: only the one that asked goes on.
  if (!libraryCheckPending)
    return;
  libraryCheckPending = false;
  if (!ok) {
    qDebug() << "Firmware check failed: File is not valid";
    updateState = Failed;
    failScreen(tr("This firmware is incompatible with the selected device!"));
    warningLabel->hide();
    abandon(QStringLiteral("WRONG_FW"));
    return;
  }
  deviceCountBeforeRestart = downloader.getDeviceCount(currentDevice.deviceName);
  if (has(currentDevice.deviceName, "TL26")) {
    startLibraryUpdate();
    return;
  }
  // The switch waits for the camera's reply: on the device worker.
  auto switched = std::make_shared<int>(-1);
  onDeviceWorker(
      downloader.deviceId, [switched](UVCZud *zud) { *switched = IfFirmwareDownloader::switchToSerialPortOf(zud); },
      [this, switched] {
        if (*switched != 0) {
          qDebug() << "Switch to Serial Port Failed.";
          updateState = Failed;
          failScreen(tr("Upload file fail, Please try again!"));
          abandon(QStringLiteral("FAILED"));
          return;
        }
        startLibraryUpdate();
      });
}

void UiFirmwareUpdateDialog::startLibraryUpdate() {
  QString path = libraryFolder + libraryFileName;
  qDebug().noquote() << "fwFileName :" << path;
  if (updater->startUpdateFirmware(path)) {
    statusPollThread.start();
  } else {
    qDebug() << "Start firmware update failed";
    updateState = Failed;
    failScreen(tr("Upload file fail, Please try again!"));
    abandon(QStringLiteral("FAILED"));
  }
}

void UiFirmwareUpdateDialog::onRavikZudUpdateStatusTimerTimeout() {
  if (!libraryServes() || !statusPollThread.isRunning())
    return;
  const int s = updater->getStatus();
  const int p = updater->getProgress();
  qDebug() << "Status : " << s << "   Progress : " << p;
  switch (s) {
  case RavikZudFWUpdater::Updating:
    updateState = Updating;
    progressWords(int(p * 0.9));
    break;
  case RavikZudFWUpdater::RebootWaiting:
  case RavikZudFWUpdater::Completed:
    checkReturnAfter(has(currentDevice.deviceName, "HUB") ? 80000 : 30000);
    UVCZudManager::getInstance()->firmwareUpdating = false;
    stopStatusPoll();
    break;
  case RavikZudFWUpdater::Failed:
  case RavikZudFWUpdater::WriteFailed:
  case RavikZudFWUpdater::MD5VerificationFailed:
    stopStatusPoll();
    updateState = Idle;
    failScreen(tr("Upload file fail, Please try again!"));
    abandon(s == RavikZudFWUpdater::Failed ? QStringLiteral("FAILED") : QStringLiteral("WRITE_FAILED"));
    if (s == RavikZudFWUpdater::Failed)
      emit NotifyVideoChangeEvent();
    break;
  case RavikZudFWUpdater::Idle:
    // The library has reset itself after an end this poll did not see: the
    // update is over, and nothing shows that it worked.
    stopStatusPoll();
    updateState = Idle;
    failScreen(tr("Upload file fail, Please try again!"));
    abandon(QStringLiteral("FAILED"));
    emit NotifyVideoChangeEvent();
    break;
  default:
    break;
  }
}

void UiFirmwareUpdateDialog::onUploadFinish(int code) {
  if (!uploadPending)
    return;
  uploadPending = false;
  UVCZudManager::getInstance()->firmwareUpdating = false;
  dotTimer.stop();
  promptLabel->clear();
  const QString &name = currentDevice.deviceName;
  switch (code) {
  case 0:
    if (has(name, "RH45") || has(name, "RHZ57") || (has(name, "RH63") && !has(name, "RH63HI"))) {
      emit ispReboot(true);
      deviceCountBeforeRestart = downloader.getDeviceCount(name);
      promptLabel->setText(tr("Device is restarting") + dots);
      checkReturnAfter(5000);
      return;
    }
    if (inList({"KD42", "TL46", "TL47", "TL21", "TL23", "RH21", "RH63HI", "RH64", "RH66", "RH61 Pro", "KD61 Pro", "ZIVU63",
                "ZIVU81", "PX", "VZ", "Expansion ZIVU"})) {
      if (has(name, "PX")) {
        reprogramTimer.setInterval(6000);
        deviceCountBeforeRestart = downloader.getDeviceCount(name);
      } else {
        reprogramTimer.setInterval(1000);
      }
      updateState = Updating;
      startReprogramming();
      return;
    }
    setPrompt(tr("<font color = 'red'>Please make sure USB & Power are connected!</font><br>During firmware update "
                 "process, please do not disconnect<br>power and cables of computer and Vuri peripherals.<br>Any "
                 "interruption may cause device malfunction."),
              QRect(25, 5, 450, 100), QRect(33, 6, 607, 135));
    fwProgressBar->hide();
    percentageLabel->hide();
    place(cancelButton, kMiddle, kMiddleL);
    downloadUpdateButton->setText(tr("Continue"));
    downloadUpdateButton->setEnabled(true);
    downloadUpdateButton->show();
    if (silentMode)
      on_downloadUpdateButton_clicked();
    return;
  case 1:
  case 5:
    failScreen(tr("Upload file fail, Please try again!"));
    abandon(QStringLiteral("FAILED"));
    break;
  case 2:
    failScreen(tr("Can not find the device, please make sure the device is\nconnected."));
    qDebug() << "CODE_USB_NOT_FOUND";
    abandon(QStringLiteral("FAILED"));
    emit NotifyVideoChangeEvent();
    break;
  case 3:
    failScreen(tr("Please connect to DC 12V power before updating FW!"));
    qDebug() << "CODE_DEVICE_NO_POWER";
    abandon(QStringLiteral("FAILED"));
    break;
  case 4:
    failScreen(tr("This firmware is incompatible with the selected device!"));
    warningLabel->hide();
    abandon(QStringLiteral("WRONG_FW"));
    break;
  default:
    break;
  }
  downloader.reOpenHid(0);
}

// The ISP status of a device that reprograms itself.
void UiFirmwareUpdateDialog::onReprogramTimerTimeout() {
  const QString &name = currentDevice.deviceName;
  if (has(name, "PX43")) {
    if (progressPercent <= 89) {
      progressWords(progressPercent + 1);
    } else {
      reprogramTimer.stop();
      checkReturnAfter(20000);
    }
    return;
  }
  // The step before still waits for the device's answer.
  if (deviceReadPending)
    return;
  // The device by its serial number: while it is away its list index may
  // name another device. Its answer is read on the device worker and
  // handled when it comes.
  const bool located = locateDevice();
  struct Answer {
    bool found = false;
    int result = -1;
    int status = 0;
    int extra = 0;
    int deviceType = 0;
    char text[58] = {};
  };
  auto answer = std::make_shared<Answer>();
  onDeviceWorker(
      deviceIndex,
      [located, answer](UVCZud *zud) {
        answer->found = located && zud && zud->findDevice();
        if (!answer->found)
          return;
        answer->result = IfFirmwareDownloader::readIspStatusOf(zud, &answer->status, answer->text, &answer->extra);
        if (answer->result == 0)
          answer->deviceType = zud->getDeviceType();
      },
      [this, answer] {
        // The poll has ended meanwhile (a restart wait, a failure).
        if (!reprogramTimer.isActive())
          return;
        // A device restarts right after it reports its restart: a read that
        // failed because it left meanwhile found no device. Whether it left
        // is read from the device list here: its leave reached this thread
        // before this answer did. The held instance still has its camera
        // until the window has handled the leave (a running preview is
        // stopped first), so it would report the device found.
        if (answer->found && answer->result != 0)
          answer->found = locateDevice();
        onIspStatus(answer->found, answer->result, answer->status, QString::fromLatin1(answer->text), answer->extra,
                    answer->deviceType);
      });
}

void UiFirmwareUpdateDialog::onIspStatus(bool found, int result, int status, const QString &t, int extra,
                                         int deviceType) {
  const QString &name = currentDevice.deviceName;
  if (!found) {
    ++lostDeviceCount;
    lostWhileReprogramming = true;
    reprogramPowerTimer.stop();
    if (lostDeviceCount >= 6) {
      reprogramTimer.stop();
      updateState = Failed;
      failTime.start();
      // OK looks for the device again (the update is Failed).
      failScreen(tr("Can not find the device, please make sure the device is\nconnected."));
      abandon(QStringLiteral("FAILED"));
      emit NotifyVideoChangeEvent();
    }
    qDebug() << "FW_UPDATE_ABNORMAL USB disconnect";
    return;
  }
  dots = dots.size() % 3 == 0 ? QStringLiteral(".") : dots + QLatin1Char('.');
  lostDeviceCount = 0;
  if (result != 0) {
    qDebug() << "Hid disconnect!";
    reprogramTimer.stop();
    uploadPending = true;
    onUploadFinish(2);
    return;
  }
  if (status == 0) {
    // Idle: a device that was away or had begun has forgotten the
    // reprogramming (it was cut), and one that stays idle never takes it up.
    if (!idleTimer.isValid())
      idleTimer.start();
    if (lostWhileReprogramming || reprogramSeen || idleTimer.elapsed() >= scaled(kIdleLimitMs)) {
      endCutReprogramming();
      return;
    }
  } else {
    idleTimer.invalidate();
    reprogramSeen = true;
  }
  auto partProgress = [&](int low, int high) {
    const int part = t.size() > 0 ? t.mid(0, 1).toInt() : 0;
    const int parts = t.size() > 2 ? t.mid(2, 1).toInt() : 0;
    if (part < 1 || parts < 1)
      return 0;
    return low + ((part * 100 + extra - 100) / parts) * (high - low) / 100;
  };
  switch (status) {
  case 6: {
    const int comma = t.lastIndexOf(QLatin1Char(','));
    const QChar code = comma > 0 ? t.at(comma - 1) : QChar();
    downloader.reOpenHid(0);
    if (code == QLatin1Char('3')) {
      reprogramTimer.stop();
      failScreen(tr("This firmware is incompatible with the selected device!"));
      warningLabel->hide();
      abandon(QStringLiteral("WRONG_FW"));
    } else if (code == QLatin1Char('2')) {
      reprogramTimer.stop();
      qDebug() << "Firmware version cannot be downgraded!";
      failScreen(tr("Firmware version cannot be downgraded!"));
      warningLabel->hide();
      abandon(QStringLiteral("CANT_DOWNGRADE"));
    }
    break;
  }
  case 3:
    promptLabel->setText(tr("Reprogramming device") + dots);
    break;
  case 4: {
    int low = 0, high = 90;
    if (inList({"RH63HI", "RH64", "RH66", "TL47", "ZIVU63", "ZIVU81", "VZ", "Expansion ZIVU"})) {
      low = 50;
    } else if (inList({"TL46", "TL21", "TL23"})) {
      low = deviceType == 0 ? 40 : 70;
      high = deviceType == 0 ? 50 : 90;
    } else if (inList({"KD42", "TL"})) {
      low = 70;
    } else if (inList({"RH61 Pro", "RH21", "PX11"})) {
      low = 40;
    } else if (has(name, "KD61 Pro")) {
      low = deviceType == 0 ? 40 : 70;
      high = deviceType == 0 ? 50 : 90;
    }
    const int progress = partProgress(low, high);
    updateState = Updating;
    progressWords(progress);
    emit ispReboot(true);
    break;
  }
  case 5: {
    qDebug() << "rev ST_REBOOT";
    if (deviceType == 0 && (inList({"TL46+", "TL46 Pro", "TL21", "TL23"}) || has(name, "KD61 Pro"))) {
      reprogramTimer.stop();
      uploadPending = true;
      emit firmwareUpload(has(name, "KD61 Pro") ? QStringLiteral("KDA61") : QStringLiteral("KDA46+"),
                          newVersion + QStringLiteral(".audio.dat"),
                          IfFirmwareDownloader::dataFolder().left(IfFirmwareDownloader::dataFolder().size() - 1),
                          serialNumber, deviceIndex);
      break;
    }
    deviceCountBeforeRestart = qMax(deviceCountBeforeRestart, downloader.getDeviceCount(name));
    int wait = 5000;
    // Sent to the instance the worker holds, never through the dialog's
    // downloader, which this thread goes on using.
    std::function<void(UVCZud *)> commands = [](UVCZud *zud) { zud->reOpentHid(0); };
    if (inList({"ZIVU61", "ZIVU63", "VZ", "Expansion ZIVU"})) {
      const bool restart = inList({"ZIVU63", "Expansion ZIVU"});
      commands = [restart](UVCZud *zud) {
        if (restart)
          IfFirmwareDownloader::sendIspRebootOf(zud, true);
      };
      wait = 35000;
    } else if (has(name, "ZIVU81")) {
      commands = [](UVCZud *zud) { IfFirmwareDownloader::sendIspRebootOf(zud, true); };
      wait = 90000;
    } else if (has(name, "KD61 Pro")) {
      commands = [](UVCZud *zud) {
        IfFirmwareDownloader::sendIspRebootOf(zud, true);
        zud->reOpentHid(0);
        IfFirmwareDownloader::sendIspRebootOf(zud, false);
      };
      wait = 20000;
    } else if (inList({"RH61 Pro", "RH64", "RH66", "TL21", "TL23", "TL46 Pro", "TL47", "PX11", "RH21"})) {
      commands = [](UVCZud *zud) {
        zud->reOpentHid(0);
        IfFirmwareDownloader::sendIspRebootOf(zud, false);
      };
      wait = 20000;
    } else if (inList({"KD42", "TL46", "RH63HI"})) {
      commands = [](UVCZud *zud) {
        zud->reOpentHid(0);
        IfFirmwareDownloader::setIspDoneOf(zud);
      };
      wait = 20000;
    }
    promptLabel->setText(tr("Device is restarting") + dots);
    updateState = Updating;
    progressWords(90);
    percentageLabel->setText(QStringLiteral("90%"));
    reprogramTimer.stop();
    // The restart commands wait for the device's reply pings: on the device
    // worker (the lease keeps the instance), the wait once they went out.
    onDeviceWorker(
        deviceIndex,
        [commands](UVCZud *zud) {
          if (zud)  // gone already: nothing to tell it
            commands(zud);
        },
        [this, wait] { checkReturnAfter(wait); });
    break;
  }
  case 7: {
    reprogramPowerTimer.start();
    if (powerIspCount == 0) {
      powerIspCount = 1;
      break;
    }
    reprogramPowerTimer.stop();
    const int progress = partProgress(0, 100) * 9 / 10;
    promptLabel->setText(tr("Reprogramming device") + dots);
    updateState = Updating;
    progressWords(progress);
    reprogramPowerTimer.start();
    if (progress >= 89)
      reprogramTimer.stop();
    deviceCountBeforeRestart = downloader.getDeviceCount(name);
    qDebug() << "ST_POWERISP " << deviceCountBeforeRestart;
    ++powerIspCount;
    break;
  }
  default:
    break;
  }
}

void UiFirmwareUpdateDialog::onReprogramPowerTimerTimeout() {
  promptLabel->setText(tr("Device is restarting") + dots);
  fwProgressBar->setValue(90);
  percentageLabel->setText(QStringLiteral("90%"));
  reprogramTimer.stop();
  reprogramPowerTimer.stop();
  checkReturnAfter(inList({"ZIVU61", "ZIVU63", "Expansion ZIVU"}) ? 35000 : 5000);
}

void UiFirmwareUpdateDialog::onRestartTimerTimeout() {
  if (deviceReadPending) {
    // The check before still waits for the device's version: the tick
    // counts toward the limit all the same, so a device that does not
    // answer is given up after the limit's time, not after its reads.
    if (restartRetryCount < (updateState == Failed ? 0 : returnLimit()))
      ++restartRetryCount;
    return;
  }
  QString name = currentDevice.deviceName;
  if (name.contains(QLatin1String("QN7")) && name != QLatin1String("QN7"))
    name.remove(QStringLiteral("QN7"));
  const int count = downloader.getDeviceCount(name);
  qDebug() << "<QN7> curDeviceCount  " << deviceCountBeforeRestart << "    getDeviceCount   " << count << name;
  const bool counted = deviceCountBeforeRestart != 0 && count >= deviceCountBeforeRestart;
  // The device by its serial number (its list index may have changed): a
  // device that is listed is never given up as not found.
  const bool listed = locateDevice();
  // A device that comes back after it was away is reached afresh.
  if (!listed)
    instanceRenewed = false;
  bool back = counted;
  if ((counted || listed) && !newVersion.isEmpty()) {
    // Back, or still here: it counts only when it runs the firmware it was
    // sent. Its version is read on the device worker; the check ends when
    // the answer comes.
    readRunningVersion([this, listed](const QString &running) {
      const bool back = !running.isEmpty() && compareVersions(running, newVersion) == 0;
      if (back)
        currentDevice.firmwareVersion = running;
      finishReturnCheck(listed, back);
    });
    return;
  }
  if (updateState == Failed) {
    // Nothing whose version could be checked was written (the updater
    // library refused or never started): a count proves no success.
    back = false;
  }
  finishReturnCheck(listed, back);
}

void UiFirmwareUpdateDialog::finishReturnCheck(bool listed, bool back) {
  if (back) {
    succeed();
    return;
  }
  const int limit = updateState == Failed ? 0 : returnLimit();
  if (updateState != Failed && !restartTimer.isActive()) {
    restartTimer.setInterval(restartTickOverride > 0 ? restartTickOverride : scaled(kReturnTickMs));
    restartTimer.start();
  }
  if (restartRetryCount >= limit) {
    setClosable(true);
    showUnlessSilent();
    stopAll();
    updateState = Idle;
    if (listed) {
      // The device is here, without the new firmware: the update failed.
      qDebug() << "Device found without the new firmware: Upload file fail";
      failScreen(tr("Upload file fail, Please try again!"));
      warningLabel->hide();
      abandon(QStringLiteral("FAILED"));
      return;
    }
    qDebug() << "Restarted, but device not found...";
    finishScreen(tr("Restarted, but device not found..."));
    abandon(QStringLiteral("FAILED"));
    QTimer::singleShot(3000, this, &UiFirmwareUpdateDialog::NotifyVideoChangeEvent);
    return;
  }
  ++restartRetryCount;
}

void UiFirmwareUpdateDialog::sendUpdateRecord() {
  QUrl record = listUrl(QLatin1String(kUsbListPath), false);
  record.setPath(record.path().replace(QLatin1String("cfg"), QLatin1String("done")));
  const QString serial = autoUpdate ? silentSerialNumber : downloader.getDeviceSerialNumber();
  qDebug().noquote() << "OTA SerialNumber after : " << silentSerialNumber;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("app"), QStringLiteral("jv"));
  query.addQueryItem(QStringLiteral("sw"), QString::fromLatin1(QUrl::toPercentEncoding(appVersion)));
  query.addQueryItem(QStringLiteral("model"), QString::fromLatin1(QUrl::toPercentEncoding(currentDevice.deviceName)));
  query.addQueryItem(QStringLiteral("sn"), QString::fromLatin1(QUrl::toPercentEncoding(serial)));
  query.addQueryItem(QStringLiteral("fw"), QString::fromLatin1(QUrl::toPercentEncoding(newVersion)));
  query.addQueryItem(QStringLiteral("type"), autoUpdate ? QStringLiteral("auto") : QStringLiteral("manual"));
  record.setQuery(query);
  qDebug().noquote() << "OTA Update Record after : " << record.toString();
  if (downloadHost().isEmpty())
    return;
  expecting = Expect::Nothing;
  downloader.setWaitMode(true);
  downloader.setPackagePhase(false);
  downloader.startDownload(record, false);
}

void UiFirmwareUpdateDialog::onAbNormalTimeout() {
  const int a = failTime.isValid() ? int(failTime.elapsed() / 1000) : 0;
  if (a < 600) {
    setPrompt(tr("An unexpected error has occured!<br><font color = 'red'>Make sure your Power cable of the Camera is "
                 "connected.</font><br>To continue with the update, please wait 10 mins."),
              QRect(25, 5, 450, 80), QRect(33, 5, 607, 108));
    fwProgressBar->setTextVisible(false);
    fwProgressBar->setValue(a / 6);
    percentageLabel->setText(tr("Time remaining: %1 mins").arg((600 - a) / 60 + 1));
    warningLabel->hide();
    return;
  }
  downloader.reOpenHid(0);
  abNormalTimer.stop();
  setClosable(true);
  show();
  if (!replugMovie)
    replugMovie = new QMovie(QStringLiteral(":/images/bin/images/replug.gif"), QByteArray(), this);
  replugLabel->setMovie(replugMovie);
  replugMovie->start();
  replugLabel->show();
  setPrompt(tr("Replug in your USB cable and click ") + QStringLiteral("\"OK\""));
  fwProgressBar->hide();
  percentageLabel->hide();
  okButton->show();
}
