#include "MacHidDeviceManager.h"

#include <vuridevices/backend.h>

#include <QTimer>
#include <algorithm>

#include "MacHidDevice.h"
#include "SysLog.h"

namespace {
// Removal reports wait for the platform to settle its own device list.
constexpr int kRemovalSettleMs = 100;
}  // namespace

MacHidDeviceManager *MacHidDeviceManager::sharedInstance() {
  static MacHidDeviceManager *instance = new MacHidDeviceManager;  // process-wide
  return instance;
}

MacHidDeviceManager::MacHidDeviceManager() { initHIDManager(); }

void MacHidDeviceManager::initHIDManager() {
  if (matching_)
    return;
  matching_ = true;
  auto &hid = vuridev::deviceBackend().hid();
  connect(&hid, &vuridev::HidSystem::deviceMatched, this,
          &MacHidDeviceManager::deviceMatchingCallback);
  connect(&hid, &vuridev::HidSystem::deviceRemoved, this,
          &MacHidDeviceManager::deviceRemovalCallback);
  hid.startMatching(vuridev::kMakerVendorId);
  count_ = static_cast<long long>(hid.devices().size());
}

MacHidDeviceList MacHidDeviceManager::macHidDeviceList() const {
  std::lock_guard<std::mutex> guard(listMutex_);
  return macHidDeviceList_;
}

void MacHidDeviceManager::logDeviceList() const {
  for (const auto &d : macHidDeviceList())
    sysLog("  hid: %s (%s) pid %04x", LOGSTR(d->deviceName()),
           LOGSTR(d->deviceUniqueID()), d->productId());
}

void MacHidDeviceManager::deviceMatchingCallback(
    const std::shared_ptr<vuridev::HidDevice> &device) {
  sysLog("USB device plug detect!");
  auto macDevice = std::make_shared<MacHidDevice>(device);
  const uint32_t result = device->open();
  if (result != 0) {
    printf("HID/macos: error opening device: 0x%08x\n", result);
    sysLog("HID/macos: error opening device: 0x%08x", result);
    printDeviceList(std::nullopt, QString());
    return;
  }
  macDevice->readProperties();
  macDevice->registerHIDMessageBack();
  {
    std::lock_guard<std::mutex> guard(listMutex_);
    macHidDeviceList_.push_back(macDevice);
  }
  logDeviceList();
  printDeviceList(std::nullopt, QString());
  if (macDevice->deviceName().contains("RH66") && onNotifyPlayThroguhDeviceConnected_)
    onNotifyPlayThroguhDeviceConnected_(macDevice->deviceName());
  if (onNotifyDeviceAdded_)
    onNotifyDeviceAdded_(macDevice->locationId());
}

void MacHidDeviceManager::deviceRemovalCallback(
    const std::shared_ptr<vuridev::HidDevice> &device) {
  sysLog("USB device unplug detect!");
  const uint32_t location = device->locationId().value_or(0);
  const QString hex = QString::number(location, 16);
  QString name;
  {
    std::lock_guard<std::mutex> guard(listMutex_);
    const auto found = std::find_if(
        macHidDeviceList_.begin(), macHidDeviceList_.end(),
        [&](const auto &d) { return d->deviceUniqueID() == hex; });
    if (found != macHidDeviceList_.end()) {
      name = (*found)->deviceName();
      macHidDeviceList_.erase(found);
    }
  }
  const uint32_t closed = device->close();
  if (closed != 0) {
    sysLog("[IOReturn]%x on device remove event return", closed);
    logDeviceList();
  }
  QTimer::singleShot(kRemovalSettleMs, this,
                     [this, location, name] { printDeviceList(location, name); });
  if (onNotifyPlayThroughDeviceDisconnected_)
    onNotifyPlayThroughDeviceDisconnected_(name);
  if (onNotifyDeviceRemoved_)
    onNotifyDeviceRemoved_(location);
}

void MacHidDeviceManager::printDeviceList(std::optional<uint32_t> location,
                                          const QString &name) {
  const auto present = vuridev::deviceBackend().hid().devices();
  count_ = static_cast<long long>(present.size());
  MacHidDeviceList list = macHidDeviceList();
  const long long listed = static_cast<long long>(list.size());

  if (listed == count_) {
    if (!location) {
      if (hidDeviceReady_)
        hidDeviceReady_();
      return;
    }
    sysLog("%u", *location);
    QByteArray hex = QString::number(*location, 16).toUtf8();
    // The camera families report their removal through the camera manager.
    const bool cameraFamily = name.contains("RH", Qt::CaseInsensitive) ||
                              name.contains("TL", Qt::CaseInsensitive) ||
                              name.contains("KD", Qt::CaseInsensitive);
    if (!cameraFamily) {
      sysLog("Send HID remove: %s, name: %s", hex.constData(), LOGSTR(name));
      if (hidDeviceRemove_)
        hidDeviceRemove_(hex.data());
    }
    return;
  }
  if (listed < count_)
    return;  // a device that could not be opened

  sysLog("Very special case: list.count > (NSUInteger)count");
  for (const auto &entry : list) {
    const bool stillThere = std::any_of(present.begin(), present.end(), [&](const auto &p) {
      return p == entry->hidDevice() ||
             (p->locationId() && *p->locationId() == entry->locationId());
    });
    if (stillThere)
      continue;
    {
      std::lock_guard<std::mutex> guard(listMutex_);
      macHidDeviceList_.erase(
          std::remove(macHidDeviceList_.begin(), macHidDeviceList_.end(), entry),
          macHidDeviceList_.end());
    }
    QByteArray id = entry->deviceUniqueID().toUtf8();
    if (hidDeviceRemove_)
      hidDeviceRemove_(id.data());
    if (!entry->deviceName().startsWith("ZIVU") && hidDeviceReady_)
      hidDeviceReady_();
  }
}
