// Where a simulated camera points: the position its controls give, and the
// presets it stores and recalls on its preset control.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>

#include "simconfig.h"

namespace vuridev::sim {

// Where the picture's pan, tilt and zoom stand, each 0..1 of its range.
struct PtzPosition {
    double pan = 0.5;
    double tilt = 0.5;
    double zoom = 0.0;

    bool operator==(const PtzPosition &o) const { return pan == o.pan && tilt == o.tilt && zoom == o.zoom; }
};

// The position the fields with a role of `controls` give.
PtzPosition ptzPositionOf(const std::vector<ControlDescription> &controls);

// The press moves of one camera: a move command starts pan, tilt or zoom at
// the pressed speed, and the position runs on in time, within the range of
// the control with that role, until a stop. A value written to a moving
// control meanwhile (an absolute position, a preset recall) becomes the
// place the move goes on from.
class PressMover {
public:
    using Clock = std::chrono::steady_clock;

    PressMover(const MoveProfile &profile, Clock::time_point now);

    bool handles(int unit, int selector) const;
    // Carries out the write of a move command at `now`; false (the device
    // stalls) for a short write or a direction other than 1, 0xFF and 0.
    bool apply(int selector, const QByteArray &command, std::vector<ControlDescription> &controls,
               Clock::time_point now);
    // Brings the pan, tilt and zoom controls to where the moves have taken
    // them by `now`.
    void advance(std::vector<ControlDescription> &controls, Clock::time_point now);

private:
    struct Axis {
        Role role;
        double perSecond;
        int direction = 0;  // 1, -1 or 0
        int speed = 0;
        double position = 0;   // exact, between the whole values the control holds
        int64_t written = 0;   // what this mover last put into the control
        bool known = false;
    };

    MoveProfile m_profile;
    std::array<Axis, 3> m_axes;
    Clock::time_point m_last;
};

// The presets of one camera. A write to the preset control is byte 0 the
// mode (save, recall, clear), bytes 1 and 2 the preset number (16 bits,
// little-endian). A preset keeps the current values of every control that
// moves the picture, so recalling it puts them back.
class PresetBank {
public:
    enum Mode : uint8_t { Save = 0, Recall = 1, Clear = 2 };

    // Carries out one write on `controls`; false (the device stalls) for an
    // unknown mode, a short write or the recall of a preset never saved.
    bool apply(const QByteArray &command, std::vector<ControlDescription> &controls);

    // Where a saved preset points.
    std::optional<PtzPosition> position(int preset) const;

private:
    struct Preset {
        std::vector<std::pair<size_t, QByteArray>> values;  // control index, value
        PtzPosition position;
    };
    std::map<int, Preset> m_presets;
};

}  // namespace vuridev::sim
