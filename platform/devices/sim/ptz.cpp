#include "ptz.h"

#include <algorithm>

namespace vuridev::sim {

PtzPosition ptzPositionOf(const std::vector<ControlDescription> &controls)
{
    PtzPosition p;
    for (const ControlDescription &c : controls) {
        for (size_t field = 0; field < c.roles.size() && int(field) < c.rangedFields; ++field) {
            const int at = int(field) * c.fieldSize;
            const int64_t lo = decodeLittleEndian(c.min.constData() + at, c.fieldSize, c.isSigned);
            const int64_t hi = decodeLittleEndian(c.max.constData() + at, c.fieldSize, c.isSigned);
            const int64_t v = decodeLittleEndian(c.cur.constData() + at, c.fieldSize, c.isSigned);
            if (hi <= lo)
                continue;
            const double fraction = std::clamp(double(v - lo) / double(hi - lo), 0.0, 1.0);
            switch (c.roles[field]) {
            case Role::Pan: p.pan = fraction; break;
            case Role::Tilt: p.tilt = fraction; break;
            case Role::Zoom: p.zoom = fraction; break;
            case Role::None: break;
            }
        }
    }
    return p;
}

bool PresetBank::apply(const QByteArray &command, std::vector<ControlDescription> &controls)
{
    if (command.size() < 3)
        return false;
    const int preset = uint8_t(command[1]) | uint8_t(command[2]) << 8;
    switch (uint8_t(command[0])) {
    case Save: {
        Preset saved{{}, ptzPositionOf(controls)};
        for (size_t i = 0; i < controls.size(); ++i) {
            if (!controls[i].roles.empty())
                saved.values.emplace_back(i, controls[i].cur);
        }
        m_presets[preset] = std::move(saved);
        return true;
    }
    case Recall: {
        const auto it = m_presets.find(preset);
        if (it == m_presets.end())
            return false;
        for (const auto &[index, value] : it->second.values)
            controls[index].cur = value;
        return true;
    }
    case Clear:
        m_presets.erase(preset);
        return true;
    default:
        return false;
    }
}

std::optional<PtzPosition> PresetBank::position(int preset) const
{
    const auto it = m_presets.find(preset);
    return it == m_presets.end() ? std::nullopt : std::optional<PtzPosition>(it->second.position);
}

}  // namespace vuridev::sim
