#pragma once

// Angle and zoom arithmetic of the PTZ scan: the camera's view spans 74.3 by
// 45 degrees over a 1920 x 1080 frame at zoom 1 and narrows with the zoom.

#include <vector>

namespace zivu {

constexpr double kHfov = 74.3;
constexpr double kVfov = 45.0;
constexpr double kFrameW = 1920.0;
constexpr double kFrameH = 1080.0;

// Halves upwards, as qRound: 2.5 gives 3, -2.5 gives -2.
int roundHalfUp(double v);
// 10·ceil(v/10) for v ≥ 0, 10·floor(v/10) below: 23 → 30, -23 → -30.
float roundAwayToTen(double v);
// The zoom at which an angular size (degrees) fills 240 pixels of the view.
double zoomFor240(double widthDeg, double heightDeg);
// Two angles within 5 degrees once their difference is folded into ±180.
bool nearAngle(double a, double b);
// A zoom ratio as the tenths the camera is sent: rounded, at least 10.
int zoomTenths(float zoom);

struct PanRange {
    float lo;
    float hi;
    float start;  // the sweep runs from start down to end
    float end;
};

// The phase-2 pan range from the camera pans of the phase-1 commits, the
// targets still missing (-1 when not counted) and the longitudes of the QR
// targets seen at zoom 1.
PanRange phase2PanRange(const std::vector<float> &committedPans, int remaining, bool seenValid, float seenMin,
                        float seenMax, float *fromCommittedLo = nullptr, float *fromCommittedHi = nullptr);

}  // namespace zivu
