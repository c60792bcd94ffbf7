// The snapshot of a stored preset's view, as a camera sends it over its HID
// command channel in numbered chunks.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "ptz.h"

namespace vuridev::sim {

// The host writes report 8 with code 20 and "00 <preset>" to start a
// transfer, then "01 00" for each further chunk. Every reply is report 9,
// code 20, the chunk number (from 1), the chunk count and the chunk length
// (16 bits little-endian each), then the chunk's bytes. An unknown preset or
// a chunk asked for outside a transfer is answered with chunk number 0xEEEE.
class PresetImageSender {
public:
    static constexpr uint8_t kCode = 20;
    static constexpr int kReportSize = 512;
    static constexpr int kChunkData = kReportSize - 8;
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;

    // The reply to `report`, or nothing when it is not a preset-image request.
    std::optional<QByteArray> answer(const QByteArray &report, const PresetBank &presets,
                                     const QString &cameraName);

private:
    QByteArray m_image;  // the JPEG being sent
    int m_sent = 0;      // chunks of it already sent
};

}  // namespace vuridev::sim
