#include "ptz.h"

#include <algorithm>
#include <cmath>

namespace vuridev::sim {

namespace {

// One ranged field of a control that plays a role in the picture.
struct RoleField {
    size_t control;
    int at;  // byte offset of the field
    int64_t lo, hi;

    int64_t value(const std::vector<ControlDescription> &controls) const
    {
        const ControlDescription &c = controls[control];
        return decodeLittleEndian(c.cur.constData() + at, c.fieldSize, c.isSigned);
    }
};

// The field that shows `role`: the last one with a non-empty range.
std::optional<RoleField> roleField(const std::vector<ControlDescription> &controls, Role role)
{
    std::optional<RoleField> found;
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlDescription &c = controls[i];
        for (size_t field = 0; field < c.roles.size() && int(field) < c.rangedFields; ++field) {
            const int at = int(field) * c.fieldSize;
            const int64_t lo = decodeLittleEndian(c.min.constData() + at, c.fieldSize, c.isSigned);
            const int64_t hi = decodeLittleEndian(c.max.constData() + at, c.fieldSize, c.isSigned);
            if (c.roles[field] == role && hi > lo)
                found = RoleField{i, at, lo, hi};
        }
    }
    return found;
}

int directionOf(uint8_t byte) { return byte == 0x01 ? 1 : byte == 0xFF ? -1 : 0; }
bool isDirection(uint8_t byte) { return byte == 0x00 || byte == 0x01 || byte == 0xFF; }

}  // namespace

PtzPosition ptzPositionOf(const std::vector<ControlDescription> &controls)
{
    PtzPosition p;
    for (auto [role, out] : {std::pair{Role::Pan, &p.pan}, {Role::Tilt, &p.tilt}, {Role::Zoom, &p.zoom}}) {
        if (const auto f = roleField(controls, role))
            *out = std::clamp(double(f->value(controls) - f->lo) / double(f->hi - f->lo), 0.0, 1.0);
    }
    return p;
}

PressMover::PressMover(const MoveProfile &profile, Clock::time_point now)
    : m_profile(profile),
      m_axes{Axis{Role::Pan, profile.panPerSecond}, Axis{Role::Tilt, profile.tiltPerSecond},
             Axis{Role::Zoom, profile.zoomPerSecond}},
      m_last(now)
{
}

bool PressMover::handles(int unit, int selector) const
{
    return unit == m_profile.unit && selector >= 0 &&
           (selector == m_profile.panTiltSelector || selector == m_profile.zoomSelector);
}

bool PressMover::apply(int selector, const QByteArray &command, std::vector<ControlDescription> &controls,
                       Clock::time_point now)
{
    const bool panTilt = selector == m_profile.panTiltSelector;
    const int size = panTilt ? 4 : 3;
    if (command.size() < size || !isDirection(uint8_t(command[0])) || (panTilt && !isDirection(uint8_t(command[2]))))
        return false;
    advance(controls, now);  // what ran so far ran at the old speeds
    const auto start = [&](Axis &axis, int directionAt, int speedAt) {
        axis.direction = directionOf(uint8_t(command[directionAt]));
        axis.speed = uint8_t(command[speedAt]);
    };
    if (panTilt) {
        start(m_axes[0], 0, 1);
        start(m_axes[1], 2, 3);
    } else {
        start(m_axes[2], 0, 2);
    }
    return true;
}

void PressMover::advance(std::vector<ControlDescription> &controls, Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    m_last = now;
    for (Axis &axis : m_axes) {
        const std::optional<RoleField> f = roleField(controls, axis.role);
        if (!f)
            continue;
        const int64_t held = f->value(controls);
        if (!axis.known || held != axis.written) {
            axis.position = double(held);  // set from outside: go on from there
            axis.known = true;
        }
        if (axis.direction != 0 && seconds > 0)
            axis.position = std::clamp(axis.position + axis.direction * axis.speed * axis.perSecond * seconds,
                                       double(f->lo), double(f->hi));
        axis.written = std::llround(axis.position);
        if (axis.written != held) {
            ControlDescription &c = controls[f->control];
            c.cur.replace(f->at, c.fieldSize, encodeLittleEndian(axis.written, c.fieldSize));
        }
    }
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
