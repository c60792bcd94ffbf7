#include "simdongle.h"

#include <QJsonArray>
#include <QStringList>

namespace vuridev::sim {

namespace {

constexpr uint8_t kReport = 2;
constexpr uint8_t kTag = 0x11;
constexpr int kPayload = 16;
constexpr int kReplySize = 19;  // report id and 18 bytes
enum Command : uint8_t { Scan = 0x10, State = 0x11, Paired = 0x12, PairFinish = 0x13, PairStart = 0x15, Unpair = 0x17 };
constexpr uint8_t kPairedState = 4;
constexpr uint8_t kIdleState = 1;

bool validMac(const QString &mac)
{
    const QStringList parts = mac.split('-');
    if (parts.size() != 6)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        if (part.size() != 2 || part.toInt(&ok, 16) < 0 || !ok)
            return false;
    }
    return true;
}

std::optional<DongleScript::Nearby> parseNearby(const QJsonObject &o, QString *error)
{
    DongleScript::Nearby n;
    n.name = o.value("name").toString();
    n.mac = o.value("mac").toString().toLower();
    n.pairable = o.value("pairable").toBool(true);
    if (!validMac(n.mac) || n.name.toUtf8().size() > 32) {
        *error = "a dongle device needs a \"mac\" of six two-digit hexadecimal parts joined by \"-\" and a "
                 "\"name\" of at most 32 bytes";
        return std::nullopt;
    }
    return n;
}

}  // namespace

std::optional<DongleScript> parseDongle(const QJsonObject &json, QString *error)
{
    DongleScript script;
    for (const QJsonValue &v : json.value("nearby").toArray()) {
        auto n = parseNearby(v.toObject(), error);
        if (!n)
            return std::nullopt;
        script.nearby.push_back(*n);
    }
    if (json.contains("paired")) {
        auto n = parseNearby(json.value("paired").toObject(), error);
        if (!n)
            return std::nullopt;
        script.paired = n;
    }
    script.stateReadsToPair = json.value("stateReadsToPair").toInt(1);
    if (script.stateReadsToPair < 1) {
        *error = "\"stateReadsToPair\" must be 1 or more";
        return std::nullopt;
    }
    return script;
}

SimDongle::SimDongle(DongleScript script) : m_script(std::move(script)), m_paired(m_script.paired) {}

QByteArray SimDongle::packet(uint8_t code, uint8_t flag, const QByteArray &payload)
{
    QByteArray r;
    r.append(char(kReport)).append(char(code)).append(char(flag)).append(payload.left(kPayload));
    return r + QByteArray(kReplySize - r.size(), '\0');
}

QByteArray SimDongle::macBytes(const QString &mac)
{
    QByteArray bytes;
    for (const QString &part : mac.split('-'))
        bytes.append(char(part.toInt(nullptr, 16)));
    return bytes;
}

// A name as the dongle sends it: up to 16 bytes, and when it fills them a
// continuation with the rest (length 0 when there is none).
std::vector<QByteArray> SimDongle::namePackets(uint8_t code, uint8_t more, const QString &name) const
{
    const QByteArray utf8 = name.toUtf8();
    std::vector<QByteArray> packets{packet(code, uint8_t(qMin(utf8.size(), kPayload)), utf8.left(kPayload))};
    if (utf8.size() >= kPayload)
        packets.push_back(packet(more, uint8_t(utf8.size() - kPayload), utf8.mid(kPayload)));
    return packets;
}

std::optional<std::vector<QByteArray>> SimDongle::answer(const QByteArray &report)
{
    if (report.size() < 3 || uint8_t(report[0]) != kReport || uint8_t(report[1]) != kTag)
        return std::nullopt;
    const uint8_t command = uint8_t(report[2]);
    const QByteArray data = report.mid(3);
    std::vector<QByteArray> out;
    switch (command) {
    case Scan:
        if (data.isEmpty() || data[0] == 0) {
            out.push_back(packet(Scan, 0));
            break;
        }
        out.push_back(packet(Scan, 1));
        for (const DongleScript::Nearby &n : m_script.nearby) {
            out.push_back(packet(0x14, 0xFF));
            out.push_back(packet(0x15, 0x01, macBytes(n.mac)));
            for (const QByteArray &p : namePackets(0x1C, 0x1D, n.name))
                out.push_back(p);
            out.push_back(packet(0x16, 0x00));
        }
        out.push_back(packet(Scan, 0x00, QByteArray(1, '\x01')));
        break;
    case State:
        if (m_pending && --m_pendingReads <= 0) {
            m_paired = m_pending;
            m_pending.reset();
        }
        out.push_back(packet(State, m_paired ? kPairedState : kIdleState));
        break;
    case Paired:
        if (m_paired) {
            out.push_back(packet(Paired, 0, macBytes(m_paired->mac)));
            for (const QByteArray &p : namePackets(0x82, 0x92, m_paired->name))
                out.push_back(p);
        } else {
            out.push_back(packet(Paired, 0, QByteArray(6, '\0')));
        }
        break;
    case PairStart:
        out.push_back(packet(PairStart, 1));
        break;
    case PairFinish: {
        const QByteArray mac = data.left(6);
        std::optional<DongleScript::Nearby> found;
        for (const DongleScript::Nearby &n : m_script.nearby)
            if (macBytes(n.mac) == mac && n.pairable)
                found = n;
        if (found) {
            m_pending = found;
            m_pendingReads = m_script.stateReadsToPair;
        }
        out.push_back(packet(PairFinish, found ? 1 : 0));
        break;
    }
    case Unpair: {
        const bool had = m_paired || m_pending;
        m_paired.reset();
        m_pending.reset();
        out.push_back(packet(Unpair, had ? 1 : 0));
        break;
    }
    default:
        return std::nullopt;
    }
    return out;
}

}  // namespace vuridev::sim
