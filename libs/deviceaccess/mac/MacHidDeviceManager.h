#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vuridev {
class HidDevice;
}
class MacHidDevice;

using MacHidDeviceList = std::vector<std::shared_ptr<MacHidDevice>>;

// The HID interfaces of the maker's devices, one MacHidDevice per opened
// interface in order of arrival. Reports arrivals and removals to the Qt
// layer through two plain callbacks and to the back end through four blocks.
class MacHidDeviceManager : public QObject {
  Q_OBJECT
public:
  using ReadyCallback = void (*)();
  using RemoveCallback = void (*)(char *uniqueId);
  using NameBlock = std::function<void(const QString &deviceName)>;
  using LocationBlock = std::function<void(uint32_t locationId)>;

  // Created on first use; call it first on the GUI thread.
  static MacHidDeviceManager *sharedInstance();

  // A snapshot of the opened interfaces (safe from any thread).
  MacHidDeviceList macHidDeviceList() const;
  long long count() const { return count_; }

  void setHidDeviceReady(ReadyCallback callback) { hidDeviceReady_ = callback; }
  void setHidDeviceRemove(RemoveCallback callback) { hidDeviceRemove_ = callback; }
  void setOnNotifyPlayThroguhDeviceConnected(NameBlock block) {
    onNotifyPlayThroguhDeviceConnected_ = std::move(block);
  }
  void setOnNotifyPlayThroughDeviceDisconnected(NameBlock block) {
    onNotifyPlayThroughDeviceDisconnected_ = std::move(block);
  }
  void setOnNotifyDeviceRemoved(LocationBlock block) {
    onNotifyDeviceRemoved_ = std::move(block);
  }
  void setOnNotifyDeviceAdded(LocationBlock block) {
    onNotifyDeviceAdded_ = std::move(block);
  }

private:
  MacHidDeviceManager();
  void initHIDManager();
  void deviceMatchingCallback(const std::shared_ptr<vuridev::HidDevice> &device);
  void deviceRemovalCallback(const std::shared_ptr<vuridev::HidDevice> &device);
  // Reconciles the list with the devices present and reports: readiness
  // (no location) or the removal of the interface at `location`.
  void printDeviceList(std::optional<uint32_t> location, const QString &name);
  void logDeviceList() const;

  bool matching_ = false;
  long long count_ = 0;
  mutable std::mutex listMutex_;
  MacHidDeviceList macHidDeviceList_;
  ReadyCallback hidDeviceReady_ = nullptr;
  RemoveCallback hidDeviceRemove_ = nullptr;
  NameBlock onNotifyPlayThroguhDeviceConnected_;
  NameBlock onNotifyPlayThroughDeviceDisconnected_;
  LocationBlock onNotifyDeviceRemoved_;
  LocationBlock onNotifyDeviceAdded_;
};
