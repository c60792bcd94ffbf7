#pragma once

// The arithmetic behind the positioning thread's decisions: what the engine's
// status text says about the tracked code, and how long a camera pulse lasts.

#include <QString>
#include <QtGlobal>

namespace zivu {

// The engine's status text "cal_res,reason,x0,y0,...,x3,y3" read against the
// tracked centre (tcx, tcy) and the wanted box size.
struct AcStatus {
    bool parsed = false;       // two fields at least, cal_res an integer
    int calRes = 0;            // 1 good, 0 warnings only, -1 error or no result
    quint32 reason = 0;        // CalQualityReason bits
    bool valid = false;        // four corners spanning a box
    double width = 0, height = 0, minY = 0, maxY = 0;
    double cx = 0, cy = 0;     // mean of the corners
    double dx = 0, dy = 0;     // from the tracked centre, 0 without a box
    double maxOffset = 0;
    double tol = 40;           // centring tolerance, pixels
    bool boxInRange = false;
    bool holdNoVuri = false;
    bool forceOutFromZoomInWarn = false;

    QString boxText() const;
};

AcStatus parseAcStatus(const QString &text, double tcx, double tcy, int minBBox, int maxBBox);

// Pan/tilt pulse length and the wait after it. The pulse shortens near the
// centre (stepScale) and at high zoom (gain); tilt moves wait twice as long
// in zoom-2 positioning before the two-code mode, diagonal ones two thirds.
struct PulseTiming {
    int durationMs;
    int sleepMs;
};
PulseTiming ptStepTiming(double offsetPx, double stepScale, double gain, bool tiltInvolved, bool diagonal,
                         bool slowTilt);
// The pulse of the detect-size phase: 90 to 100 ms.
int centerPulseMs(double dx, double dy, double zoom);
// Pulse gain at high zoom ratios.
double zoomGain(double zoom);

}  // namespace zivu
