// The simulated world: its devices, the backend parts that show them, the
// journal and the thread that delivers delayed HID input.
#pragma once

#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include <QObject>

#include "journal.h"
#include "simaudio.h"
#include "simcapture.h"
#include "simdevice.h"
#include "simserial.h"
#include "vuridevices/sim.h"

namespace vuridev::sim {

class SimUsbSystem final : public UsbSystem {
public:
    explicit SimUsbSystem(SimWorld &world) : m_world(world) {}
    std::vector<std::shared_ptr<UsbDevice>> devices() const override;

private:
    SimWorld &m_world;
};

class SimHidSystem final : public HidSystem {
    Q_OBJECT
public:
    explicit SimHidSystem(SimWorld &world) : m_world(world) {}
    void startMatching(std::optional<uint16_t> vendorId) override;
    std::vector<std::shared_ptr<HidDevice>> devices() const override;

    void notifyMatched(std::shared_ptr<HidDevice> device);
    void notifyRemoved(std::shared_ptr<HidDevice> device);

private:
    bool matches(const HidDevice &device) const;

    SimWorld &m_world;
    bool m_matching = false;
    std::optional<uint16_t> m_vendorId;
};

class SimHotKeySystem final : public HotKeySystem {
    Q_OBJECT
public:
    bool registerHotKey(int keyCode, uint32_t modifiers) override;
    bool unregisterHotKey(int keyCode, uint32_t modifiers) override;
    bool isRegistered(int keyCode, uint32_t modifiers) const override;

    void refuse(int keyCode, uint32_t modifiers) { m_refused.insert({keyCode, modifiers}); }
    bool simulate(int keyCode, uint32_t modifiers, bool pressed);

private:
    std::set<std::pair<int, uint32_t>> m_registered;
    std::set<std::pair<int, uint32_t>> m_refused;
};

// Everything a present device shows to the backend parts.
struct PluggedDevice {
    std::shared_ptr<SimDevice> device;
    std::shared_ptr<SimUsbDevice> usb;          // null for a virtual camera
    std::shared_ptr<SimCaptureDevice> capture;  // null without video
    std::shared_ptr<SimHidDevice> hid;          // null without HID
};

class SimWorld final : public QObject, public DeviceHost {
    Q_OBJECT
public:
    SimWorld();
    ~SimWorld() override;

    enum class Announce { No, Yes };

    bool load(const WorldDescription &desc, QString *error);
    bool plug(const DeviceDescription &desc, Announce announce, QString *error);
    // A restarting device keeps its serial port: the host's open port
    // outlives the restart, as it does on a device that only reboots its camera.
    // A device pulled out while it restarts (away, its return pending) does
    // not come back.
    bool unplug(const QString &id, bool keepSerial = false);
    std::vector<PluggedDevice> plugged() const;
    QStringList pluggedIds() const;
    // Every device the world has had, in the order it first came.
    QStringList knownIds() const;
    // Plugs a known device back in as it was described.
    bool plugBack(const QString &id, QString *error);
    std::shared_ptr<SimDevice> find(const QString &id) const;
    // A device the world has had turns silent or answers again; it stays so
    // across unplugs, restarts and plug-ins. False for an unknown id.
    bool setSilent(const QString &id, bool silent);
    bool isSilent(const QString &id) const;
    std::shared_ptr<SimCaptureDevice> findCapture(const QString &id) const;

    SimCaptureSystem &capture() { return m_capture; }
    SimUsbSystem &usb() { return m_usb; }
    SimHidSystem &hid() { return m_hid; }
    SimAudioSystem &audio() { return m_audio; }
    SimAudioCapture &audioCapture() { return m_audioCapture; }
    SimSerialSystem &serial() { return m_serial; }
    SimHotKeySystem &hotKeys() { return m_hotKeys; }

    Journal &journal() override { return m_journal; }
    void deliverLater(std::weak_ptr<SimDevice> device, QByteArray report, int delayMs) override;
    void afterInput(std::function<void()> action, int delayMs) override;
    void unplugLater(const QString &id) override;
    void rebootLater(const QString &id, int ms, bool keepSettings = false) override;
    std::shared_ptr<IspFlash> ispFlash(const QString &id) override;

private:
    void deliveryLoop();

    mutable std::mutex m_mutex;
    std::vector<PluggedDevice> m_plugged;
    std::vector<DeviceDescription> m_known;  // by id, the last description
    std::set<QString> m_silent;              // ids of the devices that answer nothing
    std::set<QString> m_restarting;          // ids of the devices away for a restart
    std::mutex m_flashMutex;  // not m_mutex: a device asks for its flash while it is plugged in
    std::map<QString, std::shared_ptr<IspFlash>> m_flash;

    SimCaptureSystem m_capture{*this};
    SimUsbSystem m_usb{*this};
    SimHidSystem m_hid{*this};
    SimAudioSystem m_audio{&m_journal};
    SimAudioCapture m_audioCapture{m_audio};
    Journal m_journal;
    SimSerialSystem m_serial{*this};
    SimHotKeySystem m_hotKeys;

    // Delayed input reports and what follows them, by due time.
    struct Pending {
        std::weak_ptr<SimDevice> device;
        QByteArray report;
        std::function<void()> action{};  // instead of a report
    };
    std::mutex m_deliveryMutex;
    std::condition_variable m_deliveryWake;
    std::multimap<std::chrono::steady_clock::time_point, Pending> m_pending;
    bool m_stopping = false;
    std::thread m_deliveryThread;
};

}  // namespace vuridev::sim
