#include "RavikZudFWUpdater.h"

#include "RavikZudFWUpdateManager.h"
#include "UpdaterSettings.h"

RavikZudFWUpdater *RavikZudFWUpdater::getInstance() {
  static RavikZudFWUpdater instance;
  return &instance;
}

void RavikZudFWUpdater::setExtraSerialPortSource(std::function<QList<SerialPort>()> source) {
  setExtraSerialPorts(std::move(source));
}

RavikZudFWUpdater::RavikZudFWUpdater() : manager(std::make_shared<RavikZudFWUpdateManager>()) {
  connect(manager.get(), &RavikZudFWUpdateManager::firmwareCheckResult, this,
          &RavikZudFWUpdater::firmwareCheckResult);
}

RavikZudFWUpdater::~RavikZudFWUpdater() = default;

bool RavikZudFWUpdater::setCameraInfo(const RavikCameraInfo &info) {
  return manager->setCameraInfo(info);
}

RavikZudFWUpdater::RavikCameraInfo RavikZudFWUpdater::getCameraInfo(int productId) {
  return manager->getCameraInfo(productId);
}

QString RavikZudFWUpdater::getFirmwareType(int productId) {
  return manager->getFirmwareType(productId);
}

bool RavikZudFWUpdater::isRavikDevice(int productId) { return manager->isRavikDevice(productId); }

bool RavikZudFWUpdater::supportsComPortUpdate(int productId) {
  return manager->supportsComPortUpdate(productId);
}

bool RavikZudFWUpdater::supportsEnhancedHIDUpdate(int productId) {
  return manager->supportsEnhancedHIDUpdate(productId);
}

bool RavikZudFWUpdater::isFWSerialPortUpdateSupported(int productId) {
  return manager->isFWSerialPortUpdateSupported(productId);
}

bool RavikZudFWUpdater::checkFirmwareFile(const QString &path) {
  return manager->checkFirmwareFile(path);
}

bool RavikZudFWUpdater::startUpdateFirmware(QString &path) {
  return manager->startUpdateFirmware(path);
}

bool RavikZudFWUpdater::isBusy() const { return manager->isBusy(); }

RavikZudFWUpdater::FirmwareUpdateStatus RavikZudFWUpdater::getStatus() const {
  return manager->getStatus();
}

int RavikZudFWUpdater::getProgress() const { return manager->getProgress(); }
