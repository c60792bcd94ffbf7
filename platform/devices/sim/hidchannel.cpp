#include "hidchannel.h"

#include <algorithm>

#include <QJsonDocument>

namespace vuridev::sim {

namespace {

constexpr uint8_t kCommandReport = 8;
constexpr uint8_t kReplyReport = 9;
constexpr uint8_t kAudioItem = 0x11;
constexpr uint8_t kItemWrite = 1;      // byte 3 of an item report: 1 writes, 0 reads
constexpr int kItemHeader = 4;         // report id, tag, item, read/write flag
constexpr uint8_t kOptionWrite = 0xF0;
constexpr uint8_t kOptionReadInt = 0xF1;
constexpr uint8_t kOptionReadText = 0xF2;
constexpr uint8_t kOptionWriteArray = 0xF3;
constexpr uint8_t kOptionReadArray = 0xF4;
constexpr int kOptionHeader = 2;       // report id, code

// A reply as long as the request, as the device answers in fixed-size reports.
QByteArray reply(const QByteArray &head, const QByteArray &payload, int length)
{
    QByteArray r = (head + payload).left(std::max(length, int(head.size())));
    return r + QByteArray(std::max(0, length - int(r.size())), '\0');
}

}  // namespace

std::optional<QByteArray> HidCommandChannel::answer(const QByteArray &report)
{
    if (report.size() < kOptionHeader || uint8_t(report[0]) != kCommandReport)
        return std::nullopt;
    const uint8_t tag = uint8_t(report[1]);
    if (tag == kAudioItem && report.size() >= kItemHeader)
        return answerItem(report);
    if (tag >= kOptionWrite && tag <= kOptionReadArray)
        return answerOption(report);
    return std::nullopt;
}

void HidCommandChannel::runAutoTune(uint8_t item, bool write, const QByteArray &data)
{
    constexpr uint8_t kStart = 11, kProgress = 12, kResult = 13;
    if (!m_autoTune || m_autoTune->progress.empty())
        return;
    const auto le32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (8 * i));
        return b;
    };
    if (write && item == kStart) {
        m_tuning = !data.isEmpty() && data[0] == 1;
        m_tuneStep = 0;
        m_items[kProgress] = le32(0);
        m_items[kResult] = le32(0);
    } else if (!write && item == kProgress && m_tuning) {
        const auto &steps = m_autoTune->progress;
        const uint32_t value = steps[std::min(m_tuneStep++, steps.size() - 1)];
        m_items[kProgress] = le32(value);
        if (value >= 100)
            m_items[kResult] = le32(m_autoTune->result);
    }
}

QByteArray HidCommandChannel::answerItem(const QByteArray &report)
{
    const uint8_t item = uint8_t(report[2]);
    const bool write = uint8_t(report[3]) == kItemWrite;
    if (write)
        m_items[item] = report.mid(kItemHeader);
    runAutoTune(item, write, report.mid(kItemHeader));
    QByteArray head = report.left(kItemHeader);
    head[0] = char(kReplyReport);
    head[3] = 0;
    const auto it = m_items.find(item);
    return reply(head, it == m_items.end() ? QByteArray() : it->second, int(report.size()));
}

QByteArray HidCommandChannel::answerOption(const QByteArray &report)
{
    const uint8_t code = uint8_t(report[1]);
    const QByteArray text = report.mid(kOptionHeader).split('\0').first();
    const QJsonObject request = QJsonDocument::fromJson(text).object();
    const QString name = request.value("optName").toString();

    QJsonObject answer;
    if (name.isEmpty()) {
        answer.insert("optName", "ERROR");
    } else if (code == kOptionWrite || code == kOptionWriteArray) {
        if (request.contains("optData")) {
            m_options.insert(name, request.value("optData"));
            answer.insert(name, "OK");
        } else {
            answer.insert(name, "ERROR");
        }
    } else {
        const QJsonValue value = m_options.value(name);
        const bool fits = (code == kOptionReadInt && value.isDouble()) ||
                          (code == kOptionReadText && !value.isUndefined()) ||
                          (code == kOptionReadArray && value.isArray());
        answer.insert(name, fits ? value : QJsonValue("ERROR"));
    }
    QByteArray head;
    head.append(char(kReplyReport)).append(char(code));
    return reply(head, QJsonDocument(answer).toJson(QJsonDocument::Compact), int(report.size()));
}

}  // namespace vuridev::sim
