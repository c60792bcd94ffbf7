#include "presetimage.h"

#include <QBuffer>

#include "simcapture.h"

namespace vuridev::sim {

namespace {

constexpr uint8_t kRequestReport = 8;
constexpr uint8_t kReplyReport = 9;
constexpr int kDeviceError = 0xEEEE;
constexpr int kJpegQuality = 85;

void putLe16(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8 & 0xFF));
}

QByteArray jpegOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kJpegQuality) ? bytes
                                                                                        : QByteArray();
}

// One reply report: report 9, the code, chunk number, chunk count and
// length, the bytes, zero padding.
QByteArray chunk(int sequence, int total, const QByteArray &data)
{
    QByteArray reply;
    reply.reserve(PresetImageSender::kReportSize);
    reply.append(char(kReplyReport));
    reply.append(char(PresetImageSender::kCode));
    putLe16(reply, sequence);
    putLe16(reply, total);
    putLe16(reply, data.size());
    reply.append(data);
    reply.append(QByteArray(PresetImageSender::kReportSize - reply.size(), '\0'));
    return reply;
}

}  // namespace

std::optional<QByteArray> PresetImageSender::answer(const QByteArray &report, const PresetBank &presets,
                                                    const QString &cameraName)
{
    if (report.size() < 4 || uint8_t(report[0]) != kRequestReport || uint8_t(report[1]) != kCode)
        return std::nullopt;
    if (report[2] == 0) {  // a new transfer
        m_image.clear();
        m_sent = 0;
        if (const auto position = presets.position(uint8_t(report[3])))
            m_image = jpegOf(renderTestPicture(cameraName, *position, kWidth, kHeight));
    }
    const int total = (m_image.size() + kChunkData - 1) / kChunkData;
    if (m_image.isEmpty() || m_sent >= total)
        return chunk(kDeviceError, 0, {});
    ++m_sent;
    return chunk(m_sent, total, m_image.mid((m_sent - 1) * kChunkData, kChunkData));
}

}  // namespace vuridev::sim
