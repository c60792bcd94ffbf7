// The Bluetooth link dongle's command set on its generic HID report 2: scan
// for devices, report them, pair, unpair and tell the pairing state, as a
// script of nearby devices decides.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace vuridev::sim {

struct DongleScript {
    struct Nearby {
        QString name;
        QString mac;  // "0a-1b-2c-3d-4e-5f"
        bool pairable = true;
    };
    std::vector<Nearby> nearby;  // what a scan finds, in the order found
    std::optional<Nearby> paired;
    int stateReadsToPair = 1;    // pairing-state reads until an accepted pairing holds
};

// Null with `error` set when the script is not valid.
std::optional<DongleScript> parseDongle(const QJsonObject &json, QString *error);

class SimDongle {
public:
    explicit SimDongle(DongleScript script);

    // The input reports that answer an output report (report id 2, 0x11,
    // command, data), or nothing when it is not a dongle command.
    std::optional<std::vector<QByteArray>> answer(const QByteArray &report);

private:
    static QByteArray packet(uint8_t code, uint8_t flag, const QByteArray &payload = QByteArray());
    static QByteArray macBytes(const QString &mac);
    std::vector<QByteArray> namePackets(uint8_t code, uint8_t more, const QString &name) const;

    DongleScript m_script;
    std::optional<DongleScript::Nearby> m_paired;
    std::optional<DongleScript::Nearby> m_pending;
    int m_pendingReads = 0;
};

}  // namespace vuridev::sim
