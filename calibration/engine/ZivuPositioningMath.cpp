#include "ZivuPositioningMath.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include "VuriACTypes.h"
#include "ZivuScanGeometry.h"

namespace zivu {

QString AcStatus::boxText() const
{
    if (!valid)
        return QStringLiteral("none");
    return QStringLiteral("%1x%2 @ (%3,%4)").arg(width, 0, 'g', 6).arg(height, 0, 'g', 6).arg(cx, 0, 'g', 6).arg(
        cy, 0, 'g', 6);
}

AcStatus parseAcStatus(const QString &text, double tcx, double tcy, int minBBox, int maxBBox)
{
    AcStatus s;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 2)
        return s;
    bool ok = false;
    s.calRes = parts[0].trimmed().toInt(&ok);
    if (!ok)
        return s;
    s.parsed = true;
    s.reason = parts[1].trimmed().toUInt(&ok, 0);
    if (!ok)
        s.reason = 0;

    if (parts.size() >= 10) {
        double x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = parts[2 + 2 * i].trimmed().toDouble();
            y[i] = parts[3 + 2 * i].trimmed().toDouble();
        }
        const double minX = *std::min_element(x, x + 4), maxX = *std::max_element(x, x + 4);
        s.minY = *std::min_element(y, y + 4);
        s.maxY = *std::max_element(y, y + 4);
        s.width = maxX - minX;
        s.height = s.maxY - s.minY;
        s.cx = (x[0] + x[1] + x[2] + x[3]) / 4;
        s.cy = (y[0] + y[1] + y[2] + y[3]) / 4;
        s.valid = s.width > 0 && s.height > 0;
        if (!s.valid)
            s.width = s.height = s.minY = s.maxY = 0;
    }
    if (s.valid) {
        s.dx = s.cx - tcx;
        s.dy = s.cy - tcy;
    }
    s.maxOffset = std::max(std::fabs(s.dx), std::fabs(s.dy));
    s.tol = (!s.valid || (s.width <= minBBox && s.height <= minBBox)) ? 40 : 20;
    s.boxInRange = s.valid && s.width >= minBBox && s.width <= maxBBox && s.height >= minBBox && s.height <= maxBBox;
    s.holdNoVuri = s.calRes == -1 && (s.reason & NO_VURI_ERR) && !(s.reason & NO_CODE_ERR) && s.valid &&
                   s.width >= 360 && s.width <= maxBBox && s.height >= 360 && s.height <= maxBBox;
    s.forceOutFromZoomInWarn = s.calRes == 0 && (s.reason & ZOOM_IN_WRN);
    return s;
}

PulseTiming ptStepTiming(double offsetPx, double stepScale, double gain, bool tiltInvolved, bool diagonal,
                         bool slowTilt)
{
    const int duration = int((offsetPx <= 320 ? 200 / stepScale : 200.0) / gain);
    int sleep = duration;
    if (tiltInvolved && slowTilt)
        sleep *= 2;
    if (diagonal)
        sleep = std::max(roundHalfUp(sleep * 2.0 / 3.0), 1);
    return {duration, sleep};
}

int centerPulseMs(double dx, double dy, double zoom)
{
    const int ms = int(std::max(std::fabs(dx), std::fabs(dy)) * 2 / (zoom > 0.1 ? zoom : 1.0));
    return std::clamp(ms, 90, 100);
}

double zoomGain(double zoom)
{
    if (zoom >= 8)
        return double(1.8f);
    if (zoom >= 7)
        return 1.5;
    if (zoom >= 6)
        return 1.25;
    return 1.0;
}

}  // namespace zivu
