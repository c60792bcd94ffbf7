// The in-system-programming side of a simulated camera: the 60-byte file
// records of its extension unit (status, file start, data, end, reprogram,
// stop), the flash that keeps every received file byte for byte, and the
// reprogramming that ends in a reboot with the new version.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QString>

namespace vuridev::sim {

// What the device keeps across reboots: the files it took and its version.
struct IspFlash {
    std::mutex mutex;
    std::map<QString, QByteArray> files;
    QString version;  // empty: the version of the device file
    int reboots = 0;
};

struct IspProfile {
    int unit = 5;           // the UVC unit of the file records (selectors 1-6)
    int versionUnit = 5;    // where the version text lives (selector versionSelector)
    int versionSelector = 20;
    int rebootMs = 300;     // how long the device is away while it restarts
    int reprogramSteps = 3; // progress reports between "begun" and "restarting"
    QString fault;          // "", "reject", "busy", "vanish"
    // Data records over the command channel fill a whole report; this many
    // of their bytes are file data (the host's large-block size).
    int hidBlockSize = 508;
};

class IspEngine {
public:
    enum class After { Nothing, Reboot, Vanish };

    IspEngine(const IspProfile &profile, std::shared_ptr<IspFlash> flash) : m_profile(profile), m_flash(std::move(flash)) {}
    bool handles(int unit, int selector) const { return unit == m_profile.unit && selector >= 1 && selector <= 6; }
    // A SET_CUR of `data`; false stalls.
    bool write(int selector, const QByteArray &data, After &after);
    // A GET_CUR of `length` bytes; false stalls.
    bool read(int selector, int length, QByteArray &out, After &after);
    void setFault(const QString &fault) { m_profile.fault = fault; }

private:
    IspProfile m_profile;
    std::shared_ptr<IspFlash> m_flash;
    QString m_name;
    qint64 m_size = 0;
    QByteArray m_received;
    QByteArray m_lastBlock;
    QString m_endReply;
    QString m_lastFile;   // the last file accepted, reprogrammed on request
    int m_step = -1;      // -1: not reprogramming
    int m_blocks = 0;
};

}  // namespace vuridev::sim
