#include "RavikZudFWUpdateManager.h"

#include "FirmwareFileProcessor.h"
#include "FirmwareUpdateTool.h"
#include "Logger.h"
#include "SerialUpdater.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QThreadPool>

namespace {
constexpr int kPortSearches = 12;
}

RavikZudFWUpdateManager::RavikZudFWUpdateManager(const UpdaterSettings &settings)
    : settings(settings) {
  // The log must outlive the manager at process exit: statics are destroyed
  // in the reverse order of their construction.
  Logger::getInstance();

  serialUpdater = std::make_shared<SerialUpdater>(settings.serial, settings.listPorts);
  updateTool = std::make_shared<FirmwareUpdateTool>();
  fileProcessor = std::make_shared<FirmwareFileProcessor>();
  resetUpdateStatus();

  connect(serialUpdater.get(), &SerialUpdater::passMessage, this, [](const QString &message) {
    qDebug().noquote() << message;
    updaterLog(message);
  });
  connect(serialUpdater.get(), &SerialUpdater::passProgress, this,
          &RavikZudFWUpdateManager::setProgress);
  connect(serialUpdater.get(), &SerialUpdater::statusChanged, this,
          [this](FirmwareUpdateStatus serialStatus) {
            updaterLog(QStringLiteral("Serial port Updater changed to: %1")
                           .arg(statusToString(serialStatus)));
            setStatus(serialStatus);
          });
  connect(serialUpdater.get(), &SerialUpdater::finishUpgrade, this,
          &RavikZudFWUpdateManager::onSerialFinished);

  portCheckTimer.setInterval(settings.portCheckIntervalMs);
  connect(&portCheckTimer, &QTimer::timeout, this,
          &RavikZudFWUpdateManager::checkAndWaitForSerialPort);
  autoResetTimer.setSingleShot(true);
  connect(&autoResetTimer, &QTimer::timeout, this, &RavikZudFWUpdateManager::autoReset);
  connect(fileProcessor.get(), &FirmwareFileProcessor::processingFinished, this,
          &RavikZudFWUpdateManager::onFileProcessingFinished);
}

RavikZudFWUpdateManager::~RavikZudFWUpdateManager() {
  // The serial updater is released below; nothing it says may reach a
  // half-destroyed manager.
  QObject::disconnect(serialUpdater.get(), nullptr, this, nullptr);
  QObject::disconnect(fileProcessor.get(), nullptr, this, nullptr);
}

QString RavikZudFWUpdateManager::statusToString(FirmwareUpdateStatus status) {
  switch (status) {
  case RavikZudFWUpdater::MD5VerificationFailed:
    return QStringLiteral("MD5VerificationFailed");
  case RavikZudFWUpdater::WriteFailed:
    return QStringLiteral("WriteFailed");
  case RavikZudFWUpdater::Failed:
    return QStringLiteral("Failed");
  case RavikZudFWUpdater::Idle:
    return QStringLiteral("Idle");
  case RavikZudFWUpdater::Updating:
    return QStringLiteral("Updating");
  case RavikZudFWUpdater::RebootWaiting:
    return QStringLiteral("RebootWaiting");
  case RavikZudFWUpdater::Completed:
    return QStringLiteral("Completed");
  }
  return QStringLiteral("Unknown");
}

bool RavikZudFWUpdateManager::storeStatus(FirmwareUpdateStatus newStatus) {
  if (status == newStatus)
    return false;
  status = newStatus;
  updaterLog(QStringLiteral("FirmwareUpdateStatus changed to: %1").arg(statusToString(newStatus)));
  return true;
}

void RavikZudFWUpdateManager::setStatus(FirmwareUpdateStatus newStatus) {
  bool changed;
  {
    QMutexLocker lock(&stateMutex);
    changed = storeStatus(newStatus);
  }
  if (changed)
    emit statusChanged(newStatus);
}

bool RavikZudFWUpdateManager::beginWork() {
  {
    QMutexLocker lock(&stateMutex);
    if (status != RavikZudFWUpdater::Idle)
      return false;
    storeStatus(RavikZudFWUpdater::Updating);
  }
  emit statusChanged(RavikZudFWUpdater::Updating);
  return true;
}

RavikZudFWUpdater::FirmwareUpdateStatus RavikZudFWUpdateManager::getStatus() const {
  QMutexLocker lock(&stateMutex);
  return status;
}

bool RavikZudFWUpdateManager::isBusy() const { return getStatus() != RavikZudFWUpdater::Idle; }

int RavikZudFWUpdateManager::getProgress() const {
  QMutexLocker lock(&stateMutex);
  return progress;
}

QString RavikZudFWUpdateManager::getErrorMessage() const {
  QMutexLocker lock(&stateMutex);
  return errorMessage;
}

void RavikZudFWUpdateManager::setProgress(int percent) {
  QMutexLocker lock(&stateMutex);
  progress = percent;
}

void RavikZudFWUpdateManager::setErrorMessage(const QString &message) {
  QMutexLocker lock(&stateMutex);
  errorMessage = message;
}

void RavikZudFWUpdateManager::resetUpdateStatus() {
  setStatus(RavikZudFWUpdater::Idle);
  setProgress(0);
  setErrorMessage(QString());
  autoResetTimer.stop();
  portCheckTimer.stop();
  portCheckCount = 0;
  cameraInfo.vendorId = 0;
  cameraInfo.productId = 0;
  cameraInfo.serialPortUpdateSupported = false;
  qDebug() << "All timers reset, status set to Idle";
}

bool RavikZudFWUpdateManager::setCameraInfo(const RavikCameraInfo &info) {
  if (getStatus() != RavikZudFWUpdater::Idle)
    return false;
  resetUpdateStatus();

  const quint16 productId = quint16(info.productId);
  cameraInfo.vendorId = info.vendorId;
  cameraInfo.productId = info.productId;
  cameraInfo.serialPortUpdateSupported = updateTool->isSupportFWUpgradeCDC(productId);
  cameraInfo.updateTarget = info.updateTarget;

  serialUpdater->setVIDPID(quint16(info.vendorId), productId);
  auto blockSize = CDCFWBlockSize(updateTool->getFirmwareChunkSizeType(productId));
  switch (info.updateTarget) {
  case 1:
    serialUpdater->setDeviceConnectType(ViaQNbox);
    serialUpdater->setUpdateType(QNboxUpdate);
    break;
  case 2:
    // The relay box forwards a camera's blocks only in its own block size.
    serialUpdater->setDeviceConnectType(ViaQNbox);
    serialUpdater->setUpdateType(QNbox_Camera_Update);
    blockSize = Block256;
    break;
  default:
    serialUpdater->setDeviceConnectType(Direct);
    serialUpdater->setUpdateType(CameraStandardUpdate);
    break;
  }
  serialUpdater->setFirmwareChunkSize(blockSize);
  updaterLog(QStringLiteral("Camera info set"));
  return true;
}

RavikZudFWUpdater::RavikCameraInfo RavikZudFWUpdateManager::getCameraInfo(int productId) {
  cameraInfo.serialPortUpdateSupported = updateTool->isSupportFWUpgradeCDC(quint16(productId));
  return cameraInfo;
}

QString RavikZudFWUpdateManager::getFirmwareType(int productId) const {
  return updateTool->getFirmwareType(quint16(productId));
}

bool RavikZudFWUpdateManager::isRavikDevice(int productId) const {
  return updateTool->isRavikDevice(kMakerVendorId, productId);
}

bool RavikZudFWUpdateManager::supportsComPortUpdate(int productId) const {
  static const QSet<int> serialProducts = {1367, 1370, 1371, 1372, 1379, 1380, 1382,
                                           1383, 1384, 1385, 1386, 3008, 3009, 3010};
  return serialProducts.contains(productId);
}

bool RavikZudFWUpdateManager::supportsEnhancedHIDUpdate(int productId) const {
  return updateTool->isEnhancedHIDUpgrade(quint16(productId));
}

bool RavikZudFWUpdateManager::isFWSerialPortUpdateSupported(int productId) const {
  return updateTool->isSupportFWUpgradeCDC(quint16(productId));
}

bool RavikZudFWUpdateManager::checkFirmwareFile(const QString &path) {
  const QString notIdle = QStringLiteral("Cannot check firmware file: Current status is not Idle");
  if (getStatus() != RavikZudFWUpdater::Idle) {
    updaterLog(notIdle);
    return false;
  }
  if (path.isEmpty()) {
    updaterLog(QStringLiteral("Cannot check firmware file: Path is empty"));
    return false;
  }
  if (!beginWork()) {
    updaterLog(notIdle);
    return false;
  }
  updaterLog(QStringLiteral("Starting firmware file check for: %1").arg(path));
  QMetaObject::invokeMethod(this, "onStartUpdateFirmware", Qt::QueuedConnection,
                            Q_ARG(QString, path));
  return true;
}

void RavikZudFWUpdateManager::onStartUpdateFirmware(const QString &path) {
  startCheck(path, CheckPurpose::Report);
}

void RavikZudFWUpdateManager::startCheck(const QString &path, CheckPurpose purpose) {
  checkPurpose = purpose;
  const QString firmwareType = getFirmwareType(cameraInfo.productId);
  if (!fileProcessor->setTargetFirmwareType(firmwareType)) {
    updaterLog(QStringLiteral("Failed to set target firmware type: ") + firmwareType);
    setStatus(RavikZudFWUpdater::Failed);
    autoResetTimer.start(settings.autoResetMs);
    if (purpose == CheckPurpose::Report)
      emit firmwareCheckResult(false);
    return;
  }
  checkedFirmwareType = firmwareType;
  std::shared_ptr<FirmwareFileProcessor> processor = fileProcessor;
  QThreadPool::globalInstance()->start([processor, path] { processor->processFile(path); });
}

void RavikZudFWUpdateManager::onFileProcessingFinished(bool ok, const QString &message) {
  qDebug() << "RavikZudFWUpdateManager::onFileProcessingFinished - Processing result:"
           << (ok ? "Success" : "Failed");
  if (ok) {
    checkedPath = fileProcessor->processedFilePath();
    checkedMd5 = fileProcessor->processedFileMd5();
    firmwarePath = checkedPath;
    if (checkPurpose == CheckPurpose::BeforeUpdate) {
      startPortCheckTimer();
      return;
    }
    setStatus(RavikZudFWUpdater::Idle);
  } else {
    checkedPath.clear();
    failUpdate(RavikZudFWUpdater::Failed, message);
  }
  if (checkPurpose == CheckPurpose::Report)
    emit firmwareCheckResult(ok);
}

bool RavikZudFWUpdateManager::startUpdateFirmware(const QString &path) {
  if (!beginWork())
    return false;
  QMetaObject::invokeMethod(this, [this, path] { beginUpdate(path); }, Qt::AutoConnection);
  return true;
}

void RavikZudFWUpdateManager::beginUpdate(const QString &path) {
  firmwarePath = path;
  portCheckCount = 0;
  const bool checked = !checkedPath.isEmpty() && checkedPath == path &&
                       checkedFirmwareType == getFirmwareType(cameraInfo.productId);
  if (checked)
    startPortCheckTimer();
  else
    startCheck(path, CheckPurpose::BeforeUpdate);
}

void RavikZudFWUpdateManager::startPortCheckTimer() { portCheckTimer.start(); }

void RavikZudFWUpdateManager::startAutoResetTimer() { autoResetTimer.start(settings.autoResetMs); }

void RavikZudFWUpdateManager::checkAndWaitForSerialPort() {
  if (serialUpdater->findSerialPort()) {
    portCheckTimer.stop();
    executeUpdateFirmwareTask(firmwarePath);
    return;
  }
  const int failedBefore = portCheckCount++;
  if (failedBefore < kPortSearches - 1) {
    qDebug().noquote() << QStringLiteral("Serial port not found. Attempt %1 of %2")
                              .arg(portCheckCount)
                              .arg(kPortSearches);
    return;
  }
  portCheckTimer.stop();
  qDebug().noquote() << QStringLiteral("Serial port not found after %1 attempts. Giving up.")
                            .arg(kPortSearches);
  failUpdate(RavikZudFWUpdater::Failed,
             QStringLiteral("Failed to find serial port after %1 attempts").arg(kPortSearches));
}

void RavikZudFWUpdateManager::executeUpdateFirmwareTask(const QString &path) {
  serialUpdater->setExpectedMd5(checkedMd5);
  QString failure;
  if (!serialUpdater->openSerialPort()) {
    qDebug() << "Failed to open serial port";
    failure = QStringLiteral("Failed to open serial port");
  } else if (!serialUpdater->writeFileAndUpgrade(path)) {
    failure = QStringLiteral("Failed to start firmware update");
  }
  if (failure.isEmpty())
    return;
  serialUpdater->closeAndRelease();
  failUpdate(RavikZudFWUpdater::Failed, failure);
}

void RavikZudFWUpdateManager::onSerialFinished(bool ok, int errorCode) {
  if (ok) {
    updaterLog(QStringLiteral("Serial port Updater Firmware update completed"));
    setStatus(RavikZudFWUpdater::Completed);
    autoResetTimer.start(settings.autoResetMs);
    return;
  }
  serialUpdater->closeAndRelease();
  const FirmwareUpdateStatus failure = errorCode == ErrorWriteData ? RavikZudFWUpdater::WriteFailed
                                       : errorCode == ErrorMd5   ? RavikZudFWUpdater::MD5VerificationFailed
                                                                 : RavikZudFWUpdater::Failed;
  failUpdate(failure, QStringLiteral("Serial port Updater failed with error code: %1").arg(errorCode));
}

void RavikZudFWUpdateManager::failUpdate(FirmwareUpdateStatus failure, const QString &message) {
  setErrorMessage(message);
  setStatus(failure);
  autoResetTimer.start(settings.autoResetMs);
}

void RavikZudFWUpdateManager::autoReset() {
  FirmwareUpdateStatus current;
  int percent;
  {
    QMutexLocker lock(&stateMutex);
    current = status;
    percent = progress;
  }
  updaterLog(QStringLiteral("Executing autoReset. Current status: %1, Progress: %2%")
                 .arg(statusToString(current))
                 .arg(percent));
  resetUpdateStatus();
}
