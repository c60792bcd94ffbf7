// The state behind a simulated device's HID command channel: feature items
// of the audio side (report 8, tag 0x11) and named JSON options (codes 0xF0 to
// 0xF4), so a value written reads back as on the device.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>

namespace vuridev::sim {

// A speakerphone's auto-tune: once item 11 is set to 1, each read of item 12
// gives the next progress value (the last one stays), and item 13 holds the
// result once the progress has reached 100.
struct AutoTuneScript {
    std::vector<uint32_t> progress{0, 50, 100};
    uint32_t result = 0;  // 0 done, 0xFFFFFFFF too much noise
};

class HidCommandChannel {
public:
    void setAutoTune(const AutoTuneScript &tune) { m_autoTune = tune; }
    void setItem(uint8_t item, const QByteArray &value) { m_items[item] = value; }
    void setOptions(const QJsonObject &options) { m_options = options; }

    // The reply to an output report, or empty when the report is not a
    // command of this channel.
    std::optional<QByteArray> answer(const QByteArray &report);

private:
    QByteArray answerItem(const QByteArray &report);
    QByteArray answerOption(const QByteArray &report);

    void runAutoTune(uint8_t item, bool write, const QByteArray &data);

    std::map<uint8_t, QByteArray> m_items;
    QJsonObject m_options;
    std::optional<AutoTuneScript> m_autoTune;
    bool m_tuning = false;
    size_t m_tuneStep = 0;
};

}  // namespace vuridev::sim
