#include "ZivuScanGeometry.h"

#include <algorithm>
#include <cmath>

namespace zivu {

int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

float roundAwayToTen(double v)
{
    return float(v >= 0 ? 10.0 * std::ceil(v / 10.0) : 10.0 * std::floor(v / 10.0));
}

double zoomFor240(double widthDeg, double heightDeg)
{
    const double zx = widthDeg > 0 ? (kHfov * 240) / (widthDeg * kFrameW) : 0;
    const double zy = heightDeg > 0 ? (kVfov * 240) / (heightDeg * kFrameH) : 0;
    return zx > 0 && zy > 0 ? std::min(zx, zy) : std::max(zx, zy);
}

bool nearAngle(double a, double b)
{
    return std::fabs(std::remainder(a - b, 360.0)) <= 5.0;
}

int zoomTenths(float zoom)
{
    const int tenths = roundHalfUp(double(zoom) * 10.0);
    return tenths < 11 ? 10 : tenths;
}

PanRange phase2PanRange(const std::vector<float> &committedPans, int remaining, bool seenValid, float seenMin,
                        float seenMax, float *fromCommittedLo, float *fromCommittedHi)
{
    float lo = -60, hi = 60;
    if (committedPans.size() == 1) {
        const float c = roundAwayToTen(committedPans.front());
        const float half = remaining < 3 ? 50 : 60;
        lo = c - half;
        hi = c + half;
    } else if (committedPans.size() >= 2) {
        lo = hi = roundAwayToTen(committedPans.front());
        for (float p : committedPans) {
            lo = std::min(lo, roundAwayToTen(p));
            hi = std::max(hi, roundAwayToTen(p));
        }
        if (lo > 0 && hi > 0)
            lo = 0;
        else if (lo < 0 && hi < 0)
            hi = 0;
        if (lo >= hi) {
            const float c0 = roundAwayToTen(committedPans.front());
            lo = c0 - 30;
            hi = c0 + 30;
        }
    }
    if (fromCommittedLo)
        *fromCommittedLo = lo;
    if (fromCommittedHi)
        *fromCommittedHi = hi;
    if (seenValid) {
        lo = std::min(lo, roundAwayToTen(seenMin));
        hi = std::max(hi, roundAwayToTen(seenMax));
    }
    return {lo, hi, hi > lo ? hi : lo + 10, lo};
}

}  // namespace zivu
