#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace vuridev {
class HidDevice;
}

// One opened HID interface of the maker. Every input report is sorted into
// one of a few one-shot reply buffers or queues as it arrives; readers copy
// (and clear) them without waiting. All readers answer true when the first
// byte they copied out is non-zero.
class MacHidDevice : public std::enable_shared_from_this<MacHidDevice> {
public:
  static constexpr size_t kBufferSize = 4096;

  explicit MacHidDevice(std::shared_ptr<vuridev::HidDevice> device);
  ~MacHidDevice();
  MacHidDevice(const MacHidDevice &) = delete;
  MacHidDevice &operator=(const MacHidDevice &) = delete;

  // Reads the identity properties of the interface.
  void readProperties();
  // Starts receiving input reports (devices of the maker only).
  void registerHIDMessageBack();

  bool readReport(uint8_t *buffer, size_t length);
  bool readAILensReport(uint8_t *buffer, size_t length);
  bool readPresetImageReport(uint8_t *buffer, size_t length);
  bool readPresetImageStateReport(uint8_t *buffer, size_t length);
  bool readZivu81CoordReport(uint8_t *buffer, size_t length);
  bool readISPingReport(uint8_t *buffer, size_t length);
  bool readReportFromAllBuffer(uint8_t *buffer, size_t length);
  bool getRemoteKey(uint8_t *buffer, size_t length);
  // The reply channel of the device: the report queue of the link dongle,
  // the latest reply buffer of every other device.
  bool getReport(uint8_t *buffer, size_t length);
  // False once the interface is closed, as when its device has left: no
  // report can come any more.
  bool isOpen() const;
  // Sends an output report after clearing the buffer its reply lands in.
  bool setReport(const uint8_t *data, size_t length);

  // The input report callback: routes one report into its buffer or queue.
  void handleInputReport(const uint8_t *data, size_t length);

  uint32_t vendorId() const { return vendorId_; }
  uint32_t productId() const { return productId_; }
  QString deviceName() const { return deviceName_; }
  // The USB location id as lower-case hexadecimal ("%x").
  QString deviceUniqueID() const { return deviceUniqueID_; }
  uint32_t locationId() const { return locationId_; }
  QString serialNumber() const { return serialNumber_; }
  const std::shared_ptr<vuridev::HidDevice> &hidDevice() const { return hidDevice_; }

private:
  using Buffer = std::array<uint8_t, kBufferSize>;
  enum class Route { Latest, AILens, PresetImage, PresetState, Zivu81, Isp };

  Buffer &buffer(Route route);
  bool takeBuffer(Route route, uint8_t *out, size_t length, const char *name);
  bool takeQueued(std::deque<QByteArray> &queue, uint8_t *out, size_t length);

  std::shared_ptr<vuridev::HidDevice> hidDevice_;
  uint32_t vendorId_ = 0;
  uint32_t productId_ = 0;
  uint32_t locationId_ = 0;
  QString deviceName_{""};
  QString deviceUniqueID_{""};
  QString serialNumber_{""};

  std::mutex lock_;
  std::unique_ptr<Buffer[]> buffers_;  // one per Route, allocated on registration
  std::deque<QByteArray> allBufferArray_;
  std::deque<QByteArray> remoteKeyBufferArray_;
  double lastGetRemoteKeyTime_ = 0;
};
