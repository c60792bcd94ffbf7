#include "isp.h"

#include <QRegularExpression>

namespace vuridev::sim {

namespace {

constexpr int kRecord = 60;
constexpr int kNameField = 52;

// Raw commands: report 8, the code, a 32-bit field at 4, another at 8, data
// from 12; the reply is report 9 with a status in byte 1.
constexpr int kRawHeader = 12;
constexpr int kRawBlock = 512;
constexpr quint32 kRawPartLimit = 8u << 20;  // larger than any part a camera takes
constexpr quint32 kMcuExchange = 0xFFF;  // a count word that marks a message, not data
constexpr uint8_t kMcuProgramHeader = 0x3F;
constexpr int kRawReplySize = 512;
constexpr int kRawReplyText = 10;
constexpr char kRawAck[] = "isp_cmd_start_ack.";
enum RawStatus { kRawDone = 1, kRawIncomplete = 2, kRawFailed = 3, kRawCurrent = 11 };

quint32 le32(const QByteArray &data, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(at + i < data.size() ? data[at + i] : 0);
    return v;
}

void putLe32(QByteArray &data, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((v >> (8 * i)) & 0xff);
}

QByteArray textRecord(const QString &text, int field, quint32 a, quint32 b, int at = 0)
{
    QByteArray r(kRecord, '\0');
    const QByteArray t = text.toLatin1().left(field - 1);
    r.replace(at, t.size(), t);
    putLe32(r, 52, a);
    putLe32(r, 56, b);
    return r;
}

}  // namespace

bool IspEngine::write(int selector, const QByteArray &data, After &after)
{
    after = After::Nothing;
    switch (selector) {
    case 1:  // status query: nothing to keep
        return true;
    case 2: {
        m_name = QString::fromLatin1(data.left(kNameField).constData(), int(qstrnlen(data.constData(), kNameField)));
        m_size = le32(data, 52);
        m_received.clear();
        m_endReply.clear();
        m_blocks = 0;
        return true;
    }
    case 3:
        if (m_name.isEmpty())
            return false;
        m_lastBlock = data;
        m_received.append(data);
        ++m_blocks;
        if (m_profile.fault == QLatin1String("vanish") && m_blocks == 3) {
            after = After::Vanish;
            return false;
        }
        return true;
    case 4: {
        if (m_name.isEmpty())
            return false;
        const bool complete = m_received.size() >= m_size && data.size() > 51 && quint8(data.at(51)) == 1;
        if (!complete || m_profile.fault == QLatin1String("reject")) {
            m_endReply = QStringLiteral("isp_file_err");
        } else {
            m_received.truncate(int(m_size));
            std::lock_guard<std::mutex> lock(m_flash->mutex);
            m_flash->files[m_name] = m_received;
            m_lastFile = m_name;
            m_endReply = QStringLiteral("isp_file_end_ack");
        }
        m_name.clear();
        return true;
    }
    case 5:
        if (!m_lastFile.isEmpty())
            m_step = 0;
        return true;
    case 6:  // stop: forget the transfer
        m_name.clear();
        m_received.clear();
        return true;
    }
    return false;
}

bool IspEngine::read(int selector, int length, QByteArray &out, After &after)
{
    after = After::Nothing;
    QByteArray r(kRecord, '\0');
    switch (selector) {
    case 1: {
        if (m_profile.fault == QLatin1String("busy")) {
            r = textRecord(QStringLiteral("0,5,"), 58, 0, 0, 1);
            r[0] = 6;
            break;
        }
        if (m_step < 0)
            break;  // idle: status 0
        if (m_step == 0) {
            r[0] = 3;
        } else if (m_step <= m_profile.reprogramSteps) {
            r = textRecord(QStringLiteral("1,1"), 58, 0, 0, 1);
            r[0] = 4;
            r[59] = char(m_step * 100 / (m_profile.reprogramSteps + 1));
        } else {
            r[0] = 5;
            m_step = -1;
            // The new firmware names its version in its file name.
            static const QRegularExpression version(QStringLiteral("^(\\d+(?:\\.\\d+)+)"));
            const QRegularExpressionMatch m = version.match(m_lastFile);
            {
                std::lock_guard<std::mutex> lock(m_flash->mutex);
                if (m.hasMatch())
                    m_flash->version = m.captured(1);
                ++m_flash->reboots;
            }
            m_lastFile.clear();
            after = After::Reboot;
            break;
        }
        ++m_step;
        break;
    }
    case 2:
        if (m_name.isEmpty())
            return false;
        r = textRecord(QStringLiteral("isp_file_start_ack"), kNameField, quint32(m_size), 64u << 20);
        break;
    case 3:
        r = m_lastBlock;
        break;
    case 4:
        r = textRecord(m_endReply, 51, quint32(m_received.size()), 0);
        break;
    case 5:
    case 6:
        break;
    default:
        return false;
    }
    out = r.leftJustified(length, '\0', true);
    return true;
}

std::optional<QByteArray> IspEngine::answerRaw(const QByteArray &report)
{
    if (!m_profile.raw || report.size() < kRawHeader || uint8_t(report[0]) != 8)
        return std::nullopt;
    int status = kRawDone;
    switch (uint8_t(report[1])) {
    case 0x00:  // version query before a prepare
        status = 0;
        break;
    case 0x01:
    case 0x28:
    case 0x04:
    case 0x1F: {
        const uint8_t code = uint8_t(report[1]);
        m_raw = RawPart{};
        m_raw.type = code == 0x1F ? 2 : (code == 0x04 ? 1 : 0);
        if (m_raw.type == 2)
            m_raw.size = le32(report, 8);
        break;
    }
    case 0x02:
    case 0x29:
        status = writeRaw(0, report);
        break;
    case 0x05:
        status = writeRaw(1, report);
        break;
    case 0x20:
        status = writeRaw(2, report);
        break;
    case 0x21:
        status = verifyRaw(report);
        break;
    case 0x03:
    case 0x2A:
        status = endRaw(0);
        break;
    case 0x06:
        status = endRaw(1);
        break;
    case 0x22:
        status = endRaw(2);
        break;
    case 0x23: {
        m_askedChecksum = le32(report, 4);
        m_askedCode = le32(report, 8);
        std::lock_guard<std::mutex> lock(m_flash->mutex);
        const auto held = m_flash->currentParts.find(m_askedCode);
        status = held != m_flash->currentParts.end() && held->second == m_askedChecksum ? kRawCurrent : kRawDone;
        break;
    }
    case 0x07:  // done: the parts take effect at the next start
        break;
    case 0x24:
    case 0x25:
    case 0x26:
        status = mcuCommand(report);
        break;
    default:
        return std::nullopt;
    }
    // A full report: the status, and the text by which a host tells an ISP
    // reply from other traffic.
    QByteArray reply(qMax(int(report.size()), kRawReplySize), '\0');
    reply[0] = 9;
    reply[1] = char(status);
    reply.replace(kRawReplyText, int(qstrlen(kRawAck)), kRawAck);
    return reply;
}

int IspEngine::writeRaw(int type, const QByteArray &report)
{
    if (m_raw.type != type) {
        m_raw.failed = true;
        return kRawFailed;
    }
    if (type == 2 && (m_profile.fault == QLatin1String("part2-write") ||
                      (m_profile.fault == QLatin1String("part2-write-once") && !m_refusedOnce))) {
        m_refusedOnce = true;
        m_raw.failed = true;
        return kRawFailed;
    }
    const quint32 offset = le32(report, 4);
    if (offset > kRawPartLimit) {
        m_raw.failed = true;
        return kRawFailed;
    }
    const int count = int(qMin<quint32>(le32(report, 8), kRawBlock));
    const QByteArray bytes = report.mid(kRawHeader, count);
    if (m_raw.data.size() < int(offset) + bytes.size())
        m_raw.data.append(QByteArray(int(offset) + bytes.size() - m_raw.data.size(), '\0'));
    m_raw.data.replace(int(offset), bytes.size(), bytes);
    return kRawDone;
}

int IspEngine::verifyRaw(const QByteArray &report)
{
    const int offset = int(le32(report, 4));
    const int count = int(qBound<qint64>(0, m_raw.size - offset, kRawBlock));
    if (m_raw.type != 2 || report.mid(kRawHeader, count) != m_raw.data.mid(offset, count)) {
        m_raw.failed = true;
        return kRawFailed;
    }
    return kRawDone;
}

int IspEngine::endRaw(int type)
{
    const bool whole = m_raw.type == type && !m_raw.failed && !m_raw.data.isEmpty() &&
                       (m_raw.size < 0 || m_raw.data.size() == m_raw.size);
    if (!whole)
        return kRawIncomplete;
    std::lock_guard<std::mutex> lock(m_flash->mutex);
    m_flash->files[QStringLiteral("raw-part-%1").arg(type)] = m_raw.data;
    if (type == 2)
        m_flash->currentParts[m_askedCode] = m_askedChecksum;
    m_raw = RawPart{};
    return kRawDone;
}

int IspEngine::mcuCommand(const QByteArray &report)
{
    const uint8_t code = uint8_t(report[1]);
    if (code == 0x24) {  // boot: the upload the last query asked about starts
        m_mcuCode = m_askedCode;
        m_mcuChecksum = m_askedChecksum;
        m_mcuPages = -1;
        m_mcuPagesDone = 0;
        m_mcuProgram.clear();
        return kRawDone;
    }
    if (code == 0x26)  // read: the microcontroller answers what is expected
        return kRawDone;
    const quint32 countWord = le32(report, 4);
    const QByteArray bytes = report.mid(kRawHeader, int(qMin<quint32>(le32(report, 8), kRawBlock)));
    if (countWord != kMcuExchange) {
        if (m_mcuPages >= 0)
            m_mcuProgram += bytes;
        return kRawDone;
    }
    if (m_mcuPages < 0 && bytes.size() == 7 && uint8_t(bytes[0]) == kMcuProgramHeader) {
        // The header counts one page more than it sends.
        m_mcuPages = ((uint8_t(bytes[4]) << 8) | uint8_t(bytes[5])) - 1;
    } else if (m_mcuPages >= 0 && bytes.size() == 1 && ++m_mcuPagesDone == m_mcuPages) {
        std::lock_guard<std::mutex> lock(m_flash->mutex);
        m_flash->files[QStringLiteral("mcu-program")] = m_mcuProgram;
        m_flash->currentParts[m_mcuCode] = m_mcuChecksum;
    }
    return kRawDone;
}

}  // namespace vuridev::sim
