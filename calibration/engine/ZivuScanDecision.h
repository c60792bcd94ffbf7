#pragma once

// How the scan thread decides one QR target of the detector: skip it, leave
// it for the zoom-2 sweep, or position it now; and where the camera is sent
// for it.

#include <vector>

#include "IfZivuAutoCalibration.h"
#include "VuriACTypes.h"

namespace zivu {

// The rows of the decision, in the order they are tried.
enum class ScanRow {
    PendingEntry,    // zoom 2, at a small code left for this sweep: position
    SkipListed,      // at an angle to skip: skip
    TwoFaceDone,     // at a committed two-face device: skip
    SmallAtDone,     // a small code at a committed angle: leave for zoom 2
    SmallBesideBig,  // the small one of a big and small pair at a committed angle: position
    Done,            // at a committed angle: skip
    Small,           // too small at zoom 1: leave for zoom 2
    Position,        // position
};

struct ScanDecision {
    ScanRow row = ScanRow::Position;
    int match = -1;  // index of the detector box matched to the target, -1 none
    int detW = 0, detH = 0;
    int coLocatedNear = 0, coLocatedDoneNear = 0;

    bool positions() const
    {
        return row == ScanRow::PendingEntry || row == ScanRow::SmallBesideBig || row == ScanRow::Position;
    }
};

// A detector object or box that counts as a QR code.
inline bool isQrTarget(int type, double score)
{
    return type == 2 && score >= 0.6;
}

// The decision for the QR object `o` of `objs`.
ScanDecision decideScanTarget(const EqrObj &o, const std::vector<EqrObj> &objs, const std::vector<DetRes> &dets,
                              const ZivuScanAngles &angles, float zoomPhase);

struct PtzTarget {
    float pan;
    float tilt;
    int zoomTenths;
};

// From the object's angles: its centre, zoomed so it fills 240 pixels (at
// least the current zoom fE, in tenths zcE when its size is unknown).
PtzTarget targetFromObject(const EqrObj &o, double fE, int zcE);
// From its box in the frame taken at (p0, t0) with the zoom fD (tenths zcD).
PtzTarget targetFromBox(const DetRes &box, int p0, int t0, double fD, int zcD);

}  // namespace zivu
