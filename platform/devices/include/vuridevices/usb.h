// USB devices and class control requests on their default pipe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

namespace vuridev {

// Outcome of a USB transfer. The kinds are those the camera layer tells apart
// when it decides whether to try again.
enum class UsbResult {
    Success,
    NoDevice,         // the device is gone
    NotResponding,    // the device did not answer in time
    Stall,            // the device refused the request (unsupported control, bad length)
    Overrun,          // the device sent more than was asked for
    Underrun,         // the device sent less than it announced
    ExclusiveAccess,  // another client holds the interface open
    Error             // anything else
};

// The status word the platform would report for a result, for log lines that
// print the code as "0x%08x".
uint32_t usbResultCode(UsbResult result);
// A short English text for a result, e.g. "(kIOReturnNotResponding)"-like words.
const char *usbResultText(UsbResult result);

// One control transfer. `data` points at `length` bytes: the payload of an OUT
// request or the room for an IN request. `lengthDone` is set to the bytes moved.
struct UsbControlRequest {
    uint8_t requestType = 0;  // bmRequestType
    uint8_t request = 0;      // bRequest
    uint16_t value = 0;       // wValue
    uint16_t index = 0;       // wIndex
    uint16_t length = 0;      // wLength
    void *data = nullptr;
    uint32_t lengthDone = 0;
};

// Constants of the USB Video Class that the callers build requests from.
namespace uvc {
constexpr uint8_t kRequestTypeSet = 0x21;  // host to device, class, interface
constexpr uint8_t kRequestTypeGet = 0xA1;  // device to host, class, interface
constexpr uint8_t SET_CUR = 0x01;
constexpr uint8_t GET_CUR = 0x81;
constexpr uint8_t GET_MIN = 0x82;
constexpr uint8_t GET_MAX = 0x83;
constexpr uint8_t GET_RES = 0x84;
constexpr uint8_t GET_LEN = 0x85;
constexpr uint8_t GET_INFO = 0x86;
constexpr uint8_t GET_DEF = 0x87;
constexpr uint8_t kVideoClass = 14;
constexpr uint8_t kVideoControlSubclass = 1;
}  // namespace uvc

// Standard device requests used to read string descriptors.
namespace usbstd {
constexpr uint8_t kRequestTypeGetDescriptor = 0x80;
constexpr uint8_t GET_DESCRIPTOR = 0x06;
constexpr uint16_t kStringDescriptor = 0x0300;  // plus the string index
constexpr uint16_t kLangUsEnglish = 0x0409;
}  // namespace usbstd

// One interface of a USB device. Requests are sent between open() and close();
// an open that answers ExclusiveAccess still lets requests through, as on the
// platform the camera layer was written for. Thread-safe.
class UsbInterface {
public:
    virtual ~UsbInterface() = default;
    virtual uint8_t number() const = 0;
    virtual UsbResult open() = 0;
    virtual UsbResult close() = 0;
    // A class request on the default pipe addressed to this interface.
    virtual UsbResult controlRequest(UsbControlRequest &request) = 0;
};

// One USB device. Thread-safe; a handle stays valid after the device has gone,
// and then answers NoDevice.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    virtual uint32_t locationId() const = 0;
    virtual uint16_t vendorId() const = 0;
    virtual uint16_t productId() const = 0;
    // Index of the serial-number string descriptor; NoDevice or Error when the
    // device has none.
    virtual UsbResult serialNumberStringIndex(uint8_t &index) const = 0;
    // A standard request on the device's default pipe (GET_DESCRIPTOR).
    virtual UsbResult deviceRequest(UsbControlRequest &request) = 0;
    // The first interface of the given class and subclass, or null.
    virtual std::unique_ptr<UsbInterface> findInterface(uint8_t interfaceClass,
                                                        uint8_t interfaceSubclass) = 0;
};

class UsbSystem {
public:
    virtual ~UsbSystem() = default;
    // Every USB device present now, in enumeration order.
    virtual std::vector<std::shared_ptr<UsbDevice>> devices() const = 0;
};

}  // namespace vuridev
