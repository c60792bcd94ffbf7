// The simulated device world: devices described by a JSON file, with state,
// scripted replies, injectable faults, rendered frames and a transfer journal.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "backend.h"

namespace vuridev::sim {

class ControlChannel;
class SimWorld;

// What a UVC request should meet instead of the device's normal answer.
enum class FaultKind { NotResponding, Stall, Overrun, Underrun, ExclusiveAccess, Unplug };

struct UvcFault {
    int unit = -1;          // -1: any unit
    int selector = -1;      // -1: any selector
    int request = -1;       // bRequest (uvc::SET_CUR ...); -1: any; kOpenRequest: the interface open
    FaultKind kind = FaultKind::Stall;
    int count = 1;          // how many matching requests meet it; -1: all of them

    static constexpr int kOpenRequest = 0x100;
};

// A scripted HID reply: an output report whose bytes start with `match` is
// answered with the `replies` as input reports, after `delayMs`. No replies:
// the device swallows the command.
struct HidReplyRule {
    QByteArray match;
    QList<QByteArray> replies;
    int delayMs = 0;
    int count = -1;         // -1: every time
};

class SimBackend final : public DeviceBackend {
public:
    // An empty world. The journal goes to VURI_DEVICE_JOURNAL when it is set.
    SimBackend();
    ~SimBackend() override;

    // A world from a device file (the format of sim/sample-devices.json).
    // Null with `error` set when the file cannot be read or is not valid;
    // nothing is half-loaded.
    static std::unique_ptr<SimBackend> fromFile(const QString &path, QString *error);
    static std::unique_ptr<SimBackend> fromJson(const QByteArray &json, QString *error);
    // fromFile() made the device world of the process (setDeviceBackend);
    // the world stays until another is set. Null with `error` set on failure.
    static SimBackend *installFromFile(const QString &path, QString *error);

    CaptureSystem &capture() override;
    UsbSystem &usb() override;
    HidSystem &hid() override;
    AudioSystem &audio() override;
    AudioCapture &audioCapture() override;
    SerialSystem &serial() override;
    HotKeySystem &hotKeys() override;

    // Writes one line per transfer to `path` (empty: no journal).
    bool setJournalPath(const QString &path, QString *error = nullptr);

    // Hot plug at run time. `device` has the shape of one entry of the file's
    // "devices" array; its "id" names it for the calls below. The
    // notifications of every part (capture, HID) fire through the event loop.
    bool plug(const QJsonObject &device, QString *error = nullptr);
    bool unplug(const QString &id);
    QStringList deviceIds() const;
    // Hot plug for a person at the keyboard: an owner-only local socket at
    // `path` that takes "devices", "unplug <id>", "plug <id>" (a device the
    // world has had, as described), "silent <id>", "answer <id>" (see
    // setSilent) and "captures" (per plugged camera: its id, running capture
    // sessions and pictures captured), one a line, and
    // answers each with
    // lines ending in "OK" or one "ERROR <reason>" line. It closes with the
    // world. False with `error` set when `path` is taken.
    bool openControlChannel(const QString &path, QString *error = nullptr);
    // VURI_DEVICE_SIM_CONTROL, else "vuri-devices-<program>.sock" in the
    // user's runtime folder.
    static QString defaultControlPath();

    bool injectUvcFault(const QString &id, const UvcFault &fault);
    // The device stays plugged in and its video runs on, but it answers no
    // HID report (replies on their way are lost too) and meets every request
    // to an extension unit (units above 4) with NotResponding; silent=false
    // makes it answer again. Kept for the id across unplugs, restarts and
    // plug-ins; false when the world never had the device.
    bool setSilent(const QString &id, bool silent);
    bool addHidReply(const QString &id, const HidReplyRule &rule);
    // Drops the scripted replies whose match is `match`: the device answers
    // such reports as it did before they were added.
    bool removeHidReplies(const QString &id, const QByteArray &match);
    // An unsolicited input report (a remote-control key, a late reply).
    bool sendInputReport(const QString &id, const QByteArray &report);
    // The device switches format; formatChanged fires.
    bool changeFormat(const QString &id, const VideoFormat &format);
    // The next `count` frames of the device's running sessions are dropped
    // (the sessions' drop handlers run instead).
    bool dropFrames(const QString &id, int count);
    // How many capture sessions run now on the camera with this id (0 when
    // it is not plugged in), and the pictures they made since it was.
    int runningCaptureSessions(const QString &id) const;
    quint64 capturedFrames(const QString &id) const;
    // Current value bytes of a UVC control, empty when there is none.
    std::optional<QByteArray> uvcValue(const QString &id, int unit, int selector) const;

    // Firmware files a camera with an "isp" part took, by file name, byte for
    // byte; they and the version they brought survive the camera's restarts.
    std::map<QString, QByteArray> ispFiles(const QString &id) const;
    // The version the camera reports after taking new firmware (empty before).
    QString ispVersion(const QString &id) const;
    int ispReboots(const QString &id) const;
    // The camera's next transfers meet a fault: "reject" (the file is refused
    // at its end), "busy" (the status says busy), "vanish" (the camera drops
    // off during the data), "" (none). Kept until changed; a restart brings
    // back the device file's fault. A camera updated over its serial port
    // answers "bad-md5" with the MD5 of other bytes.
    bool setIspFault(const QString &id, const QString &fault);

    // A key press or release of a registered combination (ignored otherwise).
    bool simulateHotKey(int keyCode, uint32_t modifiers, bool pressed);
    // Combinations that registration refuses, as if another program held them.
    void refuseHotKey(int keyCode, uint32_t modifiers);

private:
    std::unique_ptr<SimWorld> m_world;
    std::unique_ptr<ControlChannel> m_control;
};

}  // namespace vuridev::sim
