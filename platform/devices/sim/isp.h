// The in-system-programming side of a simulated camera: the 60-byte file
// records of its extension unit (status, file start, data, end, reprogram,
// stop), the flash that keeps every received file byte for byte, and the
// reprogramming that ends in a reboot with the new version. A camera made
// of several parts also takes raw parts and its microcontroller's program
// over raw commands of its HID command channel.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>

namespace vuridev::sim {

// What the device keeps across reboots: the files it took and its version.
struct IspFlash {
    std::mutex mutex;
    std::map<QString, QByteArray> files;
    QString version;  // empty: the version of the device file
    int reboots = 0;
    // The checksum a host asked about before writing a part, by the part's
    // code, once that part arrived whole: asked again, the part is current.
    std::map<quint32, quint32> currentParts;
};

struct IspProfile {
    int unit = 5;           // the UVC unit of the file records (selectors 1-6)
    int versionUnit = 5;    // where the version text lives (selector versionSelector)
    int versionSelector = 20;
    int rebootMs = 300;     // how long the device is away while it restarts
    int reprogramSteps = 3; // progress reports between "begun" and "restarting"
    // "", "reject", "busy", "vanish"; raw parts: "part2-write" (every
    // write of a type-2 part is refused), "part2-write-once" (the first one)
    QString fault;
    bool raw = false;       // takes raw parts and a microcontroller program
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
    // The status reply (report 9) to a raw command (report 8) of a camera
    // that takes raw parts; nothing when the report is not such a command.
    std::optional<QByteArray> answerRaw(const QByteArray &report);
    void setFault(const QString &fault)
    {
        m_profile.fault = fault;
        m_refusedOnce = false;
    }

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

    // The raw part being written: its type, the size announced (-1: none),
    // the bytes at their offsets, and whether a write or a check failed.
    struct RawPart {
        int type = -1;
        qint64 size = -1;
        QByteArray data;
        bool failed = false;
    };
    int writeRaw(int type, const QByteArray &report);
    int verifyRaw(const QByteArray &report);
    int endRaw(int type);
    int mcuCommand(const QByteArray &report);
    RawPart m_raw;
    bool m_refusedOnce = false;
    quint32 m_askedCode = 0;   // the last checksum query: part code and checksum
    quint32 m_askedChecksum = 0;
    // The microcontroller's upload: the query it answers, the program pages
    // announced by its header (-1 before it), those confirmed, the program.
    quint32 m_mcuCode = 0;
    quint32 m_mcuChecksum = 0;
    int m_mcuPages = -1;
    int m_mcuPagesDone = 0;
    QByteArray m_mcuProgram;
};

}  // namespace vuridev::sim
