// The state behind a simulated device's HID command channel: feature items
// of the audio side (report 8, tag 0x11) and named JSON options (codes 0xF0 to
// 0xF4), so a value written reads back as on the device.
#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QJsonObject>

namespace vuridev::sim {

class HidCommandChannel {
public:
    void setItem(uint8_t item, const QByteArray &value) { m_items[item] = value; }
    void setOptions(const QJsonObject &options) { m_options = options; }

    // The reply to an output report, or empty when the report is not a
    // command of this channel.
    std::optional<QByteArray> answer(const QByteArray &report);

private:
    QByteArray answerItem(const QByteArray &report);
    QByteArray answerOption(const QByteArray &report);

    std::map<uint8_t, QByteArray> m_items;
    QJsonObject m_options;
};

}  // namespace vuridev::sim
