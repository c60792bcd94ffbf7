#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "UVCControlTables.h"

namespace vuridev {
class UsbInterface;
struct UsbControlRequest;
}  // namespace vuridev

// What a control getter answers when the control cannot be read.
constexpr int kControlReadFailed = -32768;

// UVC class control requests to one USB camera, found by its location id.
// The VideoControl interface is opened and closed around every request, so
// requests from several threads may overlap.
class UVCCameraControl {
public:
  using DeviceIdsCallback =
      std::function<void(uint16_t vendorId, uint16_t productId)>;

  // Finds the camera with this location id. The callback, when given, gets
  // the device's vendor and product id once, before the constructor returns;
  // it is not called when no device has that location id.
  explicit UVCCameraControl(uint32_t locationId,
                            const DeviceIdsCallback &callback = {});
  // Drives a VideoControl interface that was found elsewhere.
  UVCCameraControl(std::unique_ptr<vuridev::UsbInterface> interface,
                   QString serialNum);
  virtual ~UVCCameraControl();

  UVCCameraControl(const UVCCameraControl &) = delete;
  UVCCameraControl &operator=(const UVCCameraControl &) = delete;

  bool hasInterface() const { return interface_ != nullptr; }
  uint8_t interfaceNumber() const { return intfNumber_; }
  // The camera's USB serial number; null when it could not be read.
  QString serialNum() const { return serialNum_; }
  void setSerialNum(const QString &serial) { serialNum_ = serial; }

  // Sends a request; up to three attempts for the failures that may pass
  // (device gone for a moment, not responding, short or long transfers).
  bool sendControlRequest(vuridev::UsbControlRequest &request);

  bool setData(int value, int length, int selector, int unit);
  bool setStructData(const void *data, int length, int selector, int unit);
  // A little-endian value of at most four bytes; empty when the read failed.
  // A signed control's value of fewer than four bytes is sign-extended
  // from its own length (a two-byte -64 is 0xFFC0, never 65472).
  std::optional<int> getDataFor(int requestCode, int length, int selector,
                                int unit, bool isSigned = false);
  bool getStructDataFor(int requestCode, int length, int selector, int unit,
                        void *buffer);
  bool getPanTiltMinMaxFor(int requestCode, int length, int selector, int unit,
                           void *outData);
  // The pan (type 0) or tilt angle in degrees; empty when the range or the
  // current value cannot be read or the range is empty.
  std::optional<int> getPanTiltFor(int requestCode, int type, int length,
                                   int selector, int unit);

  // Whether a control of a table holds a signed value: the processing
  // unit's brightness and hue (the tables' units other than the camera
  // terminal, 1, are processing units).
  static bool isSignedControl(const UVCControlDescriptor &control);
  // Reads a control of a table; kControlReadFailed when it cannot be read.
  int getValueForControl(const UVCControlDescriptor &control);
  bool setValueForControl(int value, const UVCControlDescriptor &control);

  static int mapForBrightnessValue(int value, bool reading);
  // Angles of a raw value within [minimum, maximum]; empty for an empty range.
  static std::optional<int> convertPanToAngle(int value, int maximum,
                                              int minimum);
  static std::optional<int> convertTiltToAngle(int value, int maximum,
                                               int minimum);
  static int compensateValue(int value) { return value; }

private:
  void openByLocationId(uint32_t locationId, const DeviceIdsCallback &callback);
  void initInterfaceNumber();

  std::unique_ptr<vuridev::UsbInterface> interface_;
  uint8_t intfNumber_ = 0;
  QString serialNum_;
};
