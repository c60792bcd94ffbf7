#include "MacCameraManager.h"

#include <vuridevices/backend.h>

#include "DeviceLayerServices.h"
#include "MacCamera.h"
#include "SysLog.h"

namespace {
QString withoutDashes(QString text) { return text.remove('-'); }
}  // namespace

MacCameraManager *MacCameraManager::sharedInstance() {
  static MacCameraManager *instance = new MacCameraManager;  // process-wide
  return instance;
}

MacCameraManager::MacCameraManager()
    : isMacbookAirWithIntel_(devicelayer::isMacBookAirWithIntel()) {
  auto &capture = vuridev::deviceBackend().capture();
  const auto devices = capture.devices();
  QStringList names;
  for (const auto &d : devices)
    names << d->localizedName();
  sysLog("[MacCameraManager] discoverySession devices=%s", LOGSTR(names.join(", ")));
  sysLog("All found devices: %s", LOGSTR(names.join(", ")));
  for (const auto &device : devices) {
    const QString modelId = device->modelId();
    if (modelId.contains("Apple") || modelId.contains("FaceTime")) {
      sysLog("return by Apple Inc devices");
      continue;
    }
    addDiscovered(createCameraWithCaptureDevice(device));
  }
  connect(&capture, &vuridev::CaptureSystem::deviceConnected, this,
          &MacCameraManager::onDeviceConnected);
  connect(&capture, &vuridev::CaptureSystem::deviceDisconnected, this,
          &MacCameraManager::onDeviceDisconnected);
  connect(&capture, &vuridev::CaptureSystem::formatChanged, this,
          [this](const std::shared_ptr<vuridev::CaptureDevice> &,
                 const vuridev::VideoFormat &format) { onFormatChanged(format); });
}

MacCameraList MacCameraManager::macCameraList() const {
  std::lock_guard<std::mutex> guard(listMutex_);
  return macCameraList_;
}

MacCameraList MacCameraManager::virtualCameraList() const {
  std::lock_guard<std::mutex> guard(listMutex_);
  return virtualCameraList_;
}

void MacCameraManager::addDiscovered(const std::shared_ptr<MacCamera> &camera) {
  if (!camera)
    return;
  camera->setIsMacbookAirWithIntel(isMacbookAirWithIntel_);
  sysLog("Is macbookairWithIntel: %d", isMacbookAirWithIntel_);
  std::lock_guard<std::mutex> guard(listMutex_);
  if (camera->isVuriVirtualCamera()) {
    virtualCameraList_.push_back(camera);
    return;
  }
  macCameraList_.push_back(camera);
  sysLog("When cameraList assigned: %s, %s", LOGSTR(camera->deviceName()),
         LOGSTR(camera->deviceUniqueID()));
}

std::shared_ptr<MacCamera> MacCameraManager::createCameraWithCaptureDevice(
    const std::shared_ptr<vuridev::CaptureDevice> &device) {
  if (!device || !device->hasVideo())
    return nullptr;
  return MacCamera::create(device, 0);
}

int MacCameraManager::indexOfCameraMatchingAVDevice(
    const std::shared_ptr<vuridev::CaptureDevice> &device) const {
  return indexOfCamera(macCameraList(), device);
}

int MacCameraManager::indexOfCamera(const MacCameraList &list,
                                    const std::shared_ptr<vuridev::CaptureDevice> &device) {
  if (!device)
    return -1;
  const QString incoming = withoutDashes(device->uniqueId());
  if (!incoming.isEmpty()) {
    for (size_t i = 0; i < list.size(); ++i) {
      const QString managed = withoutDashes(list[i]->deviceUniqueID());
      sysLog("incomingUID: %s, managedUID: %s", LOGSTR(incoming), LOGSTR(managed));
      if (!managed.isEmpty() && managed == incoming)
        return static_cast<int>(i);
    }
    return -1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const MacCamera &camera = *list[i];
    if (!camera.deviceUniqueID().isEmpty() || !camera.captureDevice())
      continue;
    const auto &own = *camera.captureDevice();
    if (own.localizedName() == device->localizedName() ||
        (!device->modelId().isEmpty() && own.modelId() == device->modelId()))
      return static_cast<int>(i);
  }
  return -1;
}

void MacCameraManager::handleMacCameraRediscovered(const MacCamera &camera,
                                                   const QString &oldUid,
                                                   const QString &newUid) {
  sysLog("[MacCameraManager] MacCamera rediscovered: %s old=%s new=%s "
         "deviceUniqueID(now)=%s",
         LOGSTR(camera.deviceName()), LOGSTR(oldUid), LOGSTR(newUid),
         LOGSTR(camera.deviceUniqueID()));
}

void MacCameraManager::notify(DeviceCallback callback, const QString &uniqueId) const {
  if (!callback)
    return;
  QByteArray id = uniqueId.toUtf8();
  callback(id.data());
}

void MacCameraManager::onDeviceConnected(
    const std::shared_ptr<vuridev::CaptureDevice> &device) {
  sysLog("Listening camera status changed by %s", "AVCaptureDeviceWasConnectedNotification");
  const std::shared_ptr<MacCamera> camera = createCameraWithCaptureDevice(device);
  if (!camera)
    return;
  camera->setIsMacbookAirWithIntel(isMacbookAirWithIntel_);
  std::unique_lock<std::mutex> guard(listMutex_);
  if (camera->isVuriVirtualCamera()) {
    virtualCameraList_.push_back(camera);
    sysLog("[MacCameraManager] new virtual camera added: %s (%s)",
           LOGSTR(camera->deviceName()), LOGSTR(camera->deviceUniqueID()));
    return;
  }
  const int stale = indexOfCamera(macCameraList_, device);
  if (stale >= 0) {
    const std::shared_ptr<MacCamera> old = macCameraList_[size_t(stale)];
    macCameraList_[size_t(stale)] = camera;
    guard.unlock();
    sysLog("[MacCameraManager] replaced stale camera: %s (%s) → %s (%s)",
           LOGSTR(old->deviceName()), LOGSTR(old->deviceUniqueID()),
           LOGSTR(camera->deviceName()), LOGSTR(camera->deviceUniqueID()));
    notify(deviceDisconnected_, old->deviceUniqueID());
    notify(deviceConnected_, camera->deviceUniqueID());
    return;
  }
  macCameraList_.push_back(camera);
  guard.unlock();
  sysLog("[MacCameraManager] new camera added: %s (%s)",
         LOGSTR(camera->deviceName()), LOGSTR(camera->deviceUniqueID()));
  notify(deviceConnected_, camera->deviceUniqueID());
}

void MacCameraManager::onDeviceDisconnected(
    const std::shared_ptr<vuridev::CaptureDevice> &device) {
  sysLog("Listening camera status changed by %s", "AVCaptureDeviceWasDisconnectedNotification");
  std::unique_lock<std::mutex> guard(listMutex_);
  const QString gone = device ? withoutDashes(device->uniqueId()) : QString();
  const int index = indexOfCamera(macCameraList_, device);
  std::shared_ptr<MacCamera> removed;
  if (index >= 0) {
    removed = macCameraList_[size_t(index)];
    macCameraList_.erase(macCameraList_.begin() + index);
  }
  for (auto it = virtualCameraList_.begin(); it != virtualCameraList_.end();) {
    const auto &own = (*it)->captureDevice();
    if (own && withoutDashes(own->uniqueId()) == gone) {
      sysLog("[MacCameraManager] removed virtual camera (disconnect): %s (%s)",
             LOGSTR((*it)->deviceName()), LOGSTR((*it)->deviceUniqueID()));
      it = virtualCameraList_.erase(it);
    } else {
      ++it;
    }
  }
  guard.unlock();
  if (removed) {
    sysLog("[MacCameraManager] removed camera (disconnect): %s (%s)",
           LOGSTR(removed->deviceName()), LOGSTR(removed->deviceUniqueID()));
    notify(deviceDisconnected_, removed->deviceUniqueID());
  }
}

void MacCameraManager::onFormatChanged(const vuridev::VideoFormat &format) {
  if (deviceFormatChanged_)
    deviceFormatChanged_(format);
}
