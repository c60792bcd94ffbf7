#include "MacHidDevice.h"

#include <vuridevices/backend.h>

#include <QDateTime>
#include <algorithm>
#include <cstring>

#include "MacModelTable.h"
#include "SysLog.h"
#include "UVCZudManager.h"

namespace {

constexpr int kRouteCount = 6;
constexpr uint8_t kRemoteKeyReport = 7;
constexpr uint8_t kReplyReport = 9;
constexpr uint8_t kFirmwareReply = 16;
constexpr uint8_t kAILensData = 18;
constexpr uint8_t kTextChunk = 19;
constexpr uint8_t kPresetImage = 20;
constexpr size_t kTextStart = 10;
constexpr size_t kTextWindow = 130;
// Key reports survive only while someone polls for them.
constexpr double kRemoteKeyKeepSeconds = 3.0;

double nowSeconds() {
  return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

}  // namespace

MacHidDevice::MacHidDevice(std::shared_ptr<vuridev::HidDevice> device)
    : hidDevice_(std::move(device)), lastGetRemoteKeyTime_(nowSeconds()) {}

MacHidDevice::~MacHidDevice() {
  if (hidDevice_)
    hidDevice_->setInputReportHandler({});
}

void MacHidDevice::readProperties() {
  const auto &d = *hidDevice_;
  if (auto vid = d.vendorId()) {
    vendorId_ = *vid;
    sysLog("VID:%04X ", vendorId_);
  }
  if (auto pid = d.productId()) {
    productId_ = *pid;
    sysLog("PID:%04X ", productId_);
  }
  if (auto manufacturer = d.manufacturer())
    sysLog("Manufacturer: %s", LOGSTR(manufacturer->left(1024)));
  if (auto product = d.product()) {
    sysLog("Product: %s", LOGSTR(*product));
    deviceName_ = *product;
    if (deviceName_ == "Vuri J11")
      deviceName_ = productId_ == productid::Zivu81Plus ? "ZIVU81+" : "ZIVU81";
  }
  if (auto serial = d.serialNumber()) {
    serialNumber_ = *serial;
    sysLog("SerialNumber: %s", LOGSTR(serialNumber_));
  }
  if (auto location = d.locationId()) {
    locationId_ = *location;
    deviceUniqueID_ = QString::number(locationId_, 16);
    sysLog("LocationID: %u", locationId_);
    sysLog("LocationID hex: %s", LOGSTR(deviceUniqueID_));
  }
}

void MacHidDevice::registerHIDMessageBack() {
  sysLog("[Hid Device] register %s (%s)", LOGSTR(deviceName_),
         LOGSTR(deviceUniqueID_));
  if (vendorId_ != vuridev::kMakerVendorId)
    return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!buffers_)
      buffers_.reset(new Buffer[kRouteCount]());
  }
  std::weak_ptr<MacHidDevice> self = weak_from_this();
  hidDevice_->setInputReportHandler([self](const uint8_t *data, size_t length) {
    if (auto device = self.lock())
      device->handleInputReport(data, length);
  });
}

MacHidDevice::Buffer &MacHidDevice::buffer(Route route) {
  return buffers_[static_cast<size_t>(route)];
}

void MacHidDevice::handleInputReport(const uint8_t *data, size_t length) {
  if (!data || length == 0)
    return;
  Buffer report{};
  const size_t n = std::min(length, kBufferSize);
  memcpy(report.data(), data, n);

  // Bytes 10 to 139 may carry text; it ends at the first zero byte.
  const char *window = reinterpret_cast<const char *>(report.data() + kTextStart);
  const size_t textLength = strnlen(window, kTextWindow);
  const QByteArray text(window, static_cast<int>(textLength));
  if (text.contains("spkphone") && !text.contains("stop"))
    sysLog("Concatenated zivu81Coord: %s", text.constData());

  std::lock_guard<std::mutex> guard(lock_);
  if (!buffers_)
    return;
  const uint8_t reportId = report[0];
  const uint8_t tag = report[1];
  Route route;
  if (tag == kAILensData) {
    route = Route::AILens;
  } else if (tag == kPresetImage) {
    route = Route::PresetImage;
  } else if (tag == kFirmwareReply) {
    // Firmware records are binary: one without a zero byte in the text
    // window is still a firmware reply, not preset text.
    route = Route::Isp;
  } else if (textLength == kTextWindow && tag != kTextChunk) {
    route = Route::PresetState;
    sysLog("Concatenated string length: %zu\n", kTextWindow);
  } else if (text.contains("spkphone")) {
    route = Route::Zivu81;
  } else if (text.contains("_start_ack.")) {
    route = Route::Isp;
  } else {
    route = Route::Latest;
  }

  if (productId_ == productid::LinkDongle) {
    allBufferArray_.emplace_back(reinterpret_cast<const char *>(data),
                                 static_cast<int>(n));
  } else if (reportId == kRemoteKeyReport) {
    if (!deviceName_.contains("ZIVU", Qt::CaseInsensitive))
      remoteKeyBufferArray_.emplace_back(reinterpret_cast<const char *>(data),
                                         static_cast<int>(n));
  } else {
    Buffer &target = buffer(route);
    // An unread command reply is never replaced by unrelated traffic.
    if (reportId == kReplyReport || target[0] != kReplyReport) {
      target.fill(0);
      memcpy(target.data(), data, n);
    }
  }

  if (route == Route::PresetState) {
    const QByteArray payload(reinterpret_cast<const char *>(report.data() + 2),
                             static_cast<int>(std::min<size_t>(n >= 2 ? n - 2 : 0, 128)));
    const QString decoded = QString::fromUtf8(payload);
    const bool valid = decoded.toUtf8() == payload;
    sysLog("[route] id=%02x tag=%02x len=%zu -> %s payload=%s", reportId, tag, n,
           "presetState", valid ? payload.constData() : "<non-utf8>");
  }
}

bool MacHidDevice::takeBuffer(Route route, uint8_t *out, size_t length,
                              const char *name) {
  std::lock_guard<std::mutex> guard(lock_);
  // A reply that came before the device left (a restart right after its
  // last answer) is still its answer.
  const bool held = buffers_ && buffer(route)[0] != 0;
  if (!held && (!hidDevice_ || !hidDevice_->isOpen())) {
    sysLog("[%s] readreport hidDevice == nil", name);
    noteDeviceAnswer(false);
    return false;
  }
  if (!buffers_ || !out)
    return false;
  Buffer &source = buffer(route);
  const size_t n = std::min(length, kBufferSize);
  memcpy(out, source.data(), n);
  source.fill(0);  // each reply is read once
  const bool replied = n > 0 && out[0] != 0;
  noteDeviceAnswer(replied);
  return replied;
}

bool MacHidDevice::takeQueued(std::deque<QByteArray> &queue, uint8_t *out,
                              size_t length) {
  if (!out)
    return false;
  std::lock_guard<std::mutex> guard(lock_);
  // As with the reply buffers: what came before the device left is read.
  if (queue.empty() && (!hidDevice_ || !hidDevice_->isOpen()))
    return false;
  memset(out, 0, length);
  if (queue.empty()) {
    noteDeviceAnswer(false);
    return false;
  }
  const QByteArray oldest = queue.front();
  queue.pop_front();
  memcpy(out, oldest.constData(), std::min(length, size_t(oldest.size())));
  const bool replied = length > 0 && out[0] != 0;
  noteDeviceAnswer(replied);
  return replied;
}

bool MacHidDevice::readReport(uint8_t *buffer, size_t length) {
  return takeBuffer(Route::Latest, buffer, length, "readReport");
}
bool MacHidDevice::readAILensReport(uint8_t *buffer, size_t length) {
  return takeBuffer(Route::AILens, buffer, length, "readAILensReport");
}
bool MacHidDevice::readPresetImageReport(uint8_t *buffer, size_t length) {
  return takeBuffer(Route::PresetImage, buffer, length, "readPresetImageReport");
}
bool MacHidDevice::readPresetImageStateReport(uint8_t *buffer, size_t length) {
  return takeBuffer(Route::PresetState, buffer, length, "readPresetImageStateReport");
}
bool MacHidDevice::readZivu81CoordReport(uint8_t *buffer, size_t length) {
  return takeBuffer(Route::Zivu81, buffer, length, "readZivu81CoordReport");
}
bool MacHidDevice::readISPingReport(uint8_t *buffer, size_t length) {
  return takeBuffer(Route::Isp, buffer, length, "readISPingReport");
}

bool MacHidDevice::readReportFromAllBuffer(uint8_t *buffer, size_t length) {
  return takeQueued(allBufferArray_, buffer, length);
}

bool MacHidDevice::getRemoteKey(uint8_t *buffer, size_t length) {
  const double now = nowSeconds();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (now - lastGetRemoteKeyTime_ > kRemoteKeyKeepSeconds ||
        now < lastGetRemoteKeyTime_)
      remoteKeyBufferArray_.clear();
    lastGetRemoteKeyTime_ = now;
  }
  return takeQueued(remoteKeyBufferArray_, buffer, length);
}

bool MacHidDevice::getReport(uint8_t *buffer, size_t length) {
  return productId_ == productid::LinkDongle
             ? readReportFromAllBuffer(buffer, length)
             : readReport(buffer, length);
}

bool MacHidDevice::isOpen() const { return hidDevice_ && hidDevice_->isOpen(); }

bool MacHidDevice::setReport(const uint8_t *data, size_t length) {
  if (!hidDevice_ || !data || length == 0)
    return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (buffers_) {
      const uint8_t tag = length > 1 ? data[1] : 0;
      buffer(tag == kPresetImage ? Route::PresetImage
             : tag == kAILensData ? Route::AILens
                                  : Route::Latest).fill(0);
    }
  }
  const uint8_t reportId = productId_ == productid::LinkDongle ? 2 : 0;
  // A report the device did not take (it has gone) is no answer; one it
  // took waits for its reply, if any, to count as one.
  const bool taken = hidDevice_->setReport(vuridev::HidReportType::Output, reportId, data, length);
  if (!taken)
    noteDeviceAnswer(false);
  return taken;
}
