#include "isp.h"

#include <QRegularExpression>

namespace vuridev::sim {

namespace {

constexpr int kRecord = 60;
constexpr int kNameField = 52;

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

}  // namespace vuridev::sim
