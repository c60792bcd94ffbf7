// One simulated USB device: its UVC controls, HID interface and faults, and
// the handles the backend interfaces hand out for it.
#pragma once

#include <atomic>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "hidchannel.h"
#include "presetimage.h"
#include "ptz.h"
#include "simconfig.h"
#include "vuridevices/capture.h"
#include "vuridevices/hid.h"
#include "vuridevices/usb.h"

namespace vuridev::sim {

class Journal;

// The services a device needs from its world.
class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    virtual Journal &journal() = 0;
    // Input that arrives later, from the world's delivery thread.
    virtual void deliverLater(std::weak_ptr<class SimDevice> device, QByteArray report, int delayMs) = 0;
    // Runs `action` on the delivery thread in delayMs, after the input
    // posted before it for the same moment or earlier has been delivered.
    virtual void afterInput(std::function<void()> action, int delayMs) = 0;
    // The device pulled itself out (an injected fault); notify on the GUI thread.
    virtual void unplugLater(const QString &id) = 0;
    // The device restarts: away for ms, then back as described, with what
    // its flash keeps (and its control values when it keeps its settings).
    virtual void rebootLater(const QString &id, int ms, bool keepSettings = false) = 0;
    // What the device's flash keeps across reboots (one per device id).
    virtual std::shared_ptr<IspFlash> ispFlash(const QString &id) = 0;
};

// Thread-safe: UVC and HID transfers come from any thread.
class SimDevice : public std::enable_shared_from_this<SimDevice> {
public:
    SimDevice(DeviceDescription desc, DeviceHost &host);

    const DeviceDescription &desc() const { return m_spec; }  // the parts that never change
    std::vector<ControlDescription> controls() const;            // with their current values
    bool isPresent() const;
    void setAbsent();
    // A silent device stays plugged in and keeps its video running, but
    // answers no HID report and no extension-unit request (those meet
    // NotResponding); its standard units (camera terminal, processing unit)
    // still answer.
    void setSilent(bool silent);
    bool isSilent() const;
    static constexpr int kLastStandardUnit = 4;

    // UVC
    UsbResult openInterface();
    UsbResult controlRequest(UsbControlRequest &request, uint8_t interfaceNumber);
    UsbResult stringDescriptorRequest(UsbControlRequest &request);
    void addFault(const UvcFault &fault);
    // Both as a press move in progress has brought them by now.
    std::optional<QByteArray> controlValue(int unit, int selector);
    PtzPosition ptzPosition();
    void setIspFault(const QString &fault);

    // Capture
    VideoFormat activeFormat() const;
    bool setActiveFormat(const VideoFormat &format);
    void addDroppedFrames(int count);
    bool takeDroppedFrame();
    // Pictures its capture sessions have made, all sessions together.
    void countCapturedFrame() { ++m_capturedFrames; }
    quint64 capturedFrames() const { return m_capturedFrames; }

    // HID
    uint32_t hidOpen();
    uint32_t hidClose();
    bool hidIsOpen() const;
    void setInputHandler(HidDevice::InputReportHandler handler);
    bool hidWrite(HidReportType type, uint8_t reportId, const uint8_t *data, size_t length);
    void addHidRule(const HidReplyRule &rule);
    void removeHidRules(const QByteArray &match);
    // Hands an input report to the open interface (journaled); false when closed or gone.
    bool deliverInput(const QByteArray &report);

private:
    std::optional<FaultKind> takeFault(int unit, int selector, int request);
    // Lets a press move run on to now; called with m_mutex held.
    void runMoves();
    ControlDescription *findControl(int unit, int selector);
    void clamp(const ControlDescription &control, QByteArray &value) const;
    UsbResult answerGet(const ControlDescription &control, UsbControlRequest &request);
    std::vector<QByteArray> repliesFor(const QByteArray &written, int &delayMs, bool &scripted);
    void journalUvc(const UsbControlRequest &request, const QByteArray &data, UsbResult result);

    const DeviceDescription m_spec;
    DeviceHost &m_host;

    // Held while the input handler runs, so that once a handler is replaced
    // or the device closed, the old handler is not running and never runs
    // again. Recursive: a handler may write, and a reply comes back at once.
    // Taken before m_mutex.
    std::recursive_mutex m_handlerMutex;
    mutable std::mutex m_mutex;
    bool m_present = true;
    bool m_silent = false;
    std::vector<ControlDescription> m_controls;
    std::deque<UvcFault> m_faults;
    VideoFormat m_activeFormat;
    int m_framesToDrop = 0;
    std::atomic<quint64> m_capturedFrames{0};
    bool m_hidOpen = false;
    HidDevice::InputReportHandler m_inputHandler;
    std::vector<HidReplyRule> m_hidRules;
    HidCommandChannel m_channel;
    PresetBank m_presets;
    bool m_hasPresetControl = false;
    std::optional<PressMover> m_mover;
    PresetImageSender m_presetImage;
    std::unique_ptr<IspEngine> m_isp;
    std::unique_ptr<SimDongle> m_dongle;
};

class SimUsbInterface final : public UsbInterface {
public:
    SimUsbInterface(std::shared_ptr<SimDevice> device) : m_device(std::move(device)) {}
    uint8_t number() const override { return m_device->desc().videoControlInterface; }
    UsbResult open() override;
    UsbResult close() override;
    UsbResult controlRequest(UsbControlRequest &request) override;

private:
    std::shared_ptr<SimDevice> m_device;
};

class SimUsbDevice final : public UsbDevice {
public:
    explicit SimUsbDevice(std::shared_ptr<SimDevice> device) : m_device(std::move(device)) {}
    uint32_t locationId() const override { return m_device->desc().locationId; }
    uint16_t vendorId() const override { return m_device->desc().vendorId; }
    uint16_t productId() const override { return m_device->desc().productId; }
    UsbResult serialNumberStringIndex(uint8_t &index) const override;
    UsbResult deviceRequest(UsbControlRequest &request) override;
    std::unique_ptr<UsbInterface> findInterface(uint8_t interfaceClass, uint8_t interfaceSubclass) override;

private:
    std::shared_ptr<SimDevice> m_device;
};

class SimHidDevice final : public HidDevice {
public:
    explicit SimHidDevice(std::shared_ptr<SimDevice> device) : m_device(std::move(device)) {}
    std::optional<uint32_t> vendorId() const override { return m_device->desc().vendorId; }
    std::optional<uint32_t> productId() const override { return m_device->desc().productId; }
    std::optional<QString> product() const override;
    std::optional<QString> manufacturer() const override;
    std::optional<QString> serialNumber() const override;
    std::optional<uint32_t> locationId() const override { return m_device->desc().locationId; }
    uint32_t open() override { return m_device->hidOpen(); }
    uint32_t close() override { return m_device->hidClose(); }
    bool isOpen() const override { return m_device->hidIsOpen(); }
    void setInputReportHandler(InputReportHandler handler) override;
    bool setReport(HidReportType type, uint8_t reportId, const uint8_t *data, size_t length) override;

private:
    std::shared_ptr<SimDevice> m_device;
};

class SimCaptureDevice final : public CaptureDevice {
public:
    explicit SimCaptureDevice(std::shared_ptr<SimDevice> device) : m_device(std::move(device)) {}
    const std::shared_ptr<SimDevice> &device() const { return m_device; }

    QString uniqueId() const override { return m_device->desc().uniqueId; }
    QString modelId() const override { return m_device->desc().modelId; }
    QString localizedName() const override { return m_device->desc().name; }
    QString manufacturer() const override { return m_device->desc().manufacturer; }
    bool hasVideo() const override { return m_device->desc().hasVideo; }
    bool isConnected() const override { return m_device->isPresent(); }
    std::vector<VideoFormat> formats() const override { return m_device->desc().formats; }
    bool lockForConfiguration() override;
    void unlockForConfiguration() override;
    VideoFormat activeFormat() const override { return m_device->activeFormat(); }
    bool setActiveFormat(const VideoFormat &format) override;
    // The fastest rate set within the format's range, else the format's.
    double activeFrameRate() const override;
    bool setActiveFrameRates(double minFps, double maxFps) override;
    double activeMinFrameRate() const override;

private:
    std::shared_ptr<SimDevice> m_device;
    mutable std::mutex m_configMutex;
    bool m_locked = false;
    // Rates set for this format; 0 when none (a format change clears them).
    VideoFormat m_ratesFormat;
    double m_minFps = 0;
    double m_maxFps = 0;
};

}  // namespace vuridev::sim
