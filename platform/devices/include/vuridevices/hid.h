// HID interfaces: matching by vendor id, properties, reports, arrival and removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

namespace vuridev {

enum class HidReportType { Input, Output, Feature };

// One HID interface. Properties that the device does not report are empty.
// Thread-safe: reports may be written from any thread.
class HidDevice {
public:
    // Bytes of one input report; byte 0 is the report id when the device uses
    // report ids. The bytes are valid only during the call.
    using InputReportHandler = std::function<void(const uint8_t *data, size_t length)>;

    virtual ~HidDevice() = default;

    virtual std::optional<uint32_t> vendorId() const = 0;
    virtual std::optional<uint32_t> productId() const = 0;
    virtual std::optional<QString> product() const = 0;
    virtual std::optional<QString> manufacturer() const = 0;
    virtual std::optional<QString> serialNumber() const = 0;
    virtual std::optional<uint32_t> locationId() const = 0;

    // 0 on success, else a platform-style status code for the log line.
    virtual uint32_t open() = 0;
    virtual uint32_t close() = 0;
    virtual bool isOpen() const = 0;

    // Input reports of an open device go to the handler. It runs on whichever
    // thread the report arrives on (a reply to a write may arrive before the
    // write returns), so it must lock what it touches. Once this call (or
    // close()) returns, the previous handler is not running and is never
    // called again. An empty handler stops delivery.
    virtual void setInputReportHandler(InputReportHandler handler) = 0;

    // Sends an output or feature report. `reportId` is the id the platform is
    // given; `data` is sent as is (callers that use report ids put the id in
    // byte 0). False when the device is closed, gone or refuses it.
    virtual bool setReport(HidReportType type, uint8_t reportId, const uint8_t *data,
                           size_t length) = 0;
};

// The set of HID interfaces. Notifications are delivered on the thread that
// owns this object (the GUI thread) through its event loop.
class HidSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts matching: only interfaces whose vendor id equals `vendorId` are
    // reported (every interface when empty). Every interface present already
    // is announced through deviceMatched from the event loop, like later ones.
    virtual void startMatching(std::optional<uint16_t> vendorId) = 0;
    // The matching interfaces present now.
    virtual std::vector<std::shared_ptr<HidDevice>> devices() const = 0;

signals:
    void deviceMatched(std::shared_ptr<vuridev::HidDevice> device);
    void deviceRemoved(std::shared_ptr<vuridev::HidDevice> device);
};

}  // namespace vuridev

Q_DECLARE_METATYPE(std::shared_ptr<vuridev::HidDevice>)
