#include "UVCCameraControl.h"

#include <vuridevices/backend.h>

#include <QDebug>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "SysLog.h"
#include "UVCZudManager.h"

using vuridev::UsbControlRequest;
using vuridev::UsbResult;

namespace {

constexpr int kAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(5);
// Requests on this selector (the device's network address) are traced.
constexpr int kTracedSelector = 12;

bool isRepeatable(UsbResult result) {
  return result == UsbResult::NoDevice || result == UsbResult::Underrun ||
         result == UsbResult::Overrun || result == UsbResult::NotResponding;
}

UsbControlRequest classRequest(uint8_t code, int length, int selector,
                               int unit, uint8_t interfaceNumber, void *data) {
  UsbControlRequest request;
  request.requestType = code == vuridev::uvc::SET_CUR
                            ? vuridev::uvc::kRequestTypeSet
                            : vuridev::uvc::kRequestTypeGet;
  request.request = code;
  request.value = static_cast<uint16_t>(selector << 8);
  request.index = static_cast<uint16_t>((unit << 8) | interfaceNumber);
  request.length = static_cast<uint16_t>(length);
  request.data = data;
  return request;
}

int32_t readLe32(const uint8_t *bytes) {
  return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                              uint32_t(bytes[2]) << 16 |
                              uint32_t(bytes[3]) << 24);
}

std::optional<int> scaleToAngle(int value, int maximum, int minimum,
                                double span, int offset) {
  const int64_t range = int64_t(maximum) - minimum;
  if (range <= 0)
    return std::nullopt;
  return static_cast<int>(std::trunc((int64_t(value) - minimum) * (span / range))) -
         offset;
}

// The serial-number string descriptor of a device; null when it has none.
QString readSerialNumber(vuridev::UsbDevice &device) {
  uint8_t index = 0;
  const UsbResult indexResult = device.serialNumberStringIndex(index);
  if (indexResult != UsbResult::Success) {
    printf("Could not get serial number string index (error: %x)\n",
           vuridev::usbResultCode(indexResult));
    return QString();
  }
  uint8_t buffer[256] = {};
  UsbControlRequest request;
  request.requestType = vuridev::usbstd::kRequestTypeGetDescriptor;
  request.request = vuridev::usbstd::GET_DESCRIPTOR;
  request.value = vuridev::usbstd::kStringDescriptor + index;
  request.index = vuridev::usbstd::kLangUsEnglish;
  request.length = sizeof buffer;
  request.data = buffer;
  if (device.deviceRequest(request) != UsbResult::Success) {
    printf("Could not get serial number string using index\n");
    return QString();
  }
  // The descriptor states its own length; never trust it beyond the bytes
  // that actually arrived.
  const int declared = std::min<int>(buffer[0], static_cast<int>(request.lengthDone));
  const int textBytes = std::max(0, declared - 2) & ~1;
  QString serial = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer + 2),
                                      textBytes / 2);
  if (serial.isNull())
    serial = QStringLiteral("");
  fprintf(stderr, "%s\n", serial.toUtf8().constData());
  return serial;
}

}  // namespace

UVCCameraControl::UVCCameraControl(uint32_t locationId,
                                   const DeviceIdsCallback &callback) {
  openByLocationId(locationId, callback);
}

UVCCameraControl::UVCCameraControl(
    std::unique_ptr<vuridev::UsbInterface> interface, QString serialNum)
    : interface_(std::move(interface)), serialNum_(std::move(serialNum)) {
  initInterfaceNumber();
}

UVCCameraControl::~UVCCameraControl() = default;

void UVCCameraControl::openByLocationId(uint32_t locationId,
                                        const DeviceIdsCallback &callback) {
  for (const auto &device : vuridev::deviceBackend().usb().devices()) {
    if (device->locationId() != locationId)
      continue;
    serialNum_ = readSerialNumber(*device);
    interface_ = device->findInterface(vuridev::uvc::kVideoClass,
                                       vuridev::uvc::kVideoControlSubclass);
    initInterfaceNumber();
    if (callback)
      callback(device->vendorId(), device->productId());
    else
      sysLog("DeviceSerialNumber = %s", LOGSTR(serialNum_));
    return;
  }
}

void UVCCameraControl::initInterfaceNumber() {
  intfNumber_ = 0;
  if (!interface_) {
    sysLog("❌ %s: interface 為 NULL，無法取得 intfNumber", "initInterfaceNumber");
    return;
  }
  intfNumber_ = interface_->number();
  sysLog("✅ The device: %s, Interface Number: %d", LOGSTR(serialNum_),
         intfNumber_);
}

bool UVCCameraControl::sendControlRequest(UsbControlRequest &request) {
  const int selector = request.value >> 8;
  const int unit = request.index >> 8;
  if (!interface_) {
    sysLog("❌ CameraControl: No interface to send request (sel=0x%02x, "
           "unit=0x%02x, intf=%u)",
           selector, unit, intfNumber_);
    return false;
  }
  const bool traced = selector == kTracedSelector;
  if (traced)
    sysLog("➡️ sendControlRequest: sel=0x%02x unit=0x%02x intf=%u bmReq=0x%02x "
           "bReq=0x%02x wVal=0x%04x wIdx=0x%04x wLen=%u",
           selector, unit, intfNumber_, request.requestType, request.request,
           request.value, request.index, request.length);

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    request.lengthDone = 0;
    const UsbResult opened = interface_->open();
    if (opened == UsbResult::Success || opened == UsbResult::ExclusiveAccess) {
      const UsbResult result = interface_->controlRequest(request);
      interface_->close();
      if (result == UsbResult::Success || !isRepeatable(result))
        noteDeviceAnswer(true);
      if (result == UsbResult::Success) {
        if (traced)
          sysLog("✅ ControlRequest OK (sel=0x%02x, unit=0x%02x) lenDone=%u",
                 selector, unit, request.lengthDone);
        return true;
      }
      if (traced) {
        const uint32_t code = vuridev::usbResultCode(result);
        sysLog("❌ ControlRequest failed: 0x%08x (%s) sys=%04x sub=%04x "
               "code=%04x (attempt %d/%d)",
               code, vuridev::usbResultText(result), code >> 26,
               (code >> 14) & 0xFFF, code & 0x3FFF, attempt, kAttempts);
      }
      if (!isRepeatable(result))
        return false;
    } else if (traced) {
      sysLog("❌ USBInterfaceOpen failed (attempt %d/%d): 0x%08x (%s)", attempt,
             kAttempts, vuridev::usbResultCode(opened),
             vuridev::usbResultText(opened));
    }
    std::this_thread::sleep_for(kRetryPause);
  }
  // Three failed attempts: nothing reached the device.
  noteDeviceAnswer(false);
  return false;
}

bool UVCCameraControl::setData(int value, int length, int selector, int unit) {
  if (selector == 11 || selector == 14 || selector == 15)
    sysLog("[%s] current for selector: %x then sendControlReques\\n\\n",
           "setData", selector);
  // The value travels little-endian; a longer control gets zeros behind it.
  uint8_t payload[64] = {};
  const uint32_t raw = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    payload[i] = static_cast<uint8_t>(raw >> (8 * i));
  if (length < 0 || length > static_cast<int>(sizeof payload))
    return false;
  UsbControlRequest request = classRequest(vuridev::uvc::SET_CUR, length,
                                           selector, unit, intfNumber_, payload);
  return sendControlRequest(request);
}

bool UVCCameraControl::setStructData(const void *data, int length,
                                     int selector, int unit) {
  UsbControlRequest request =
      classRequest(vuridev::uvc::SET_CUR, length, selector, unit, intfNumber_,
                   const_cast<void *>(data));
  return sendControlRequest(request);
}

std::optional<int> UVCCameraControl::getDataFor(int requestCode, int length,
                                                int selector, int unit,
                                                bool isSigned) {
  // Longer controls are read whole; only the first four bytes make the value.
  uint8_t slot[64] = {};
  if (length < 0 || length > static_cast<int>(sizeof slot))
    return std::nullopt;
  UsbControlRequest request =
      classRequest(static_cast<uint8_t>(requestCode), length, selector, unit,
                   intfNumber_, slot);
  if (!sendControlRequest(request))
    return std::nullopt;
  int value = readLe32(slot);
  if (isSigned && length > 0 && length < 4) {
    const int bits = 8 * length;
    const uint32_t low = uint32_t(value) & ((1u << bits) - 1);
    return (low >> (bits - 1)) & 1 ? int(int64_t(low) - (int64_t(1) << bits)) : int(low);
  }
  if (unit == 3 && selector == 2 && value >= 0x81 && value <= 0xFF)
    value -= 256;
  return value;
}

bool UVCCameraControl::getStructDataFor(int requestCode, int length,
                                        int selector, int unit, void *buffer) {
  UsbControlRequest request =
      classRequest(static_cast<uint8_t>(requestCode), length, selector, unit,
                   intfNumber_, buffer);
  return sendControlRequest(request);
}

bool UVCCameraControl::getPanTiltMinMaxFor(int requestCode, int length,
                                           int selector, int unit,
                                           void *outData) {
  return getStructDataFor(requestCode, length, selector, unit, outData);
}

std::optional<int> UVCCameraControl::getPanTiltFor(int requestCode, int type,
                                                   int length, int selector,
                                                   int unit) {
  uint8_t minimum[64] = {}, maximum[64] = {}, current[64] = {};
  const int size = std::clamp(length, 0, 64);
  if (!getPanTiltMinMaxFor(vuridev::uvc::GET_MIN, size, selector, unit, minimum) ||
      !getPanTiltMinMaxFor(vuridev::uvc::GET_MAX, size, selector, unit, maximum) ||
      !getStructDataFor(requestCode, size, selector, unit, current))
    return std::nullopt;
  const int half = type == 0 ? 0 : 4;
  const int low = compensateValue(readLe32(minimum + half));
  const int high = compensateValue(readLe32(maximum + half));
  const int value = compensateValue(readLe32(current + half));
  return type == 0 ? convertPanToAngle(value, high, low)
                   : convertTiltToAngle(value, high, low);
}

int UVCCameraControl::getValueForControl(const UVCControlDescriptor &control) {
  if (control.selector == 13)
    return getPanTiltFor(vuridev::uvc::GET_CUR, control.type, control.size, 13,
                         control.unit)
        .value_or(kControlReadFailed);
  const std::optional<int> value =
      getDataFor(vuridev::uvc::GET_CUR, control.size, control.selector,
                 control.unit, isSignedControl(control));
  if (!value)
    return kControlReadFailed;
  // The generic table's mapping takes the two bytes as sent.
  if (control.unit == 3 && control.selector == 2)
    return mapForBrightnessValue(*value & 0xFFFF, true);
  return *value;
}

bool UVCCameraControl::isSignedControl(const UVCControlDescriptor &control) {
  return control.unit > 1 && (control.selector == 2 || control.selector == 6);
}

bool UVCCameraControl::setValueForControl(int value,
                                          const UVCControlDescriptor &control) {
  if (control.unit == 3 && control.selector == 2)
    value = mapForBrightnessValue(value, false);
  return setData(value, control.size, control.selector, control.unit);
}

int UVCCameraControl::mapForBrightnessValue(int value, bool reading) {
  if (value >= 0 && value <= 127)
    return value;
  if (reading)
    return value >= 0xFF81 && value <= 0xFFFF ? value - 0x10000 : 0;
  return value >= -127 && value <= -1 ? value + 0x10000 : 0;
}

std::optional<int> UVCCameraControl::convertPanToAngle(int value, int maximum,
                                                       int minimum) {
  return scaleToAngle(value, maximum, minimum, 338.0, 169);
}

std::optional<int> UVCCameraControl::convertTiltToAngle(int value, int maximum,
                                                        int minimum) {
  return scaleToAngle(value, maximum, minimum, 120.0, 30);
}
