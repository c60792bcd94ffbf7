// Target selection of the scan thread: one walk over the detector's QR
// objects, deciding for each whether it is skipped, deferred to the zoom-2
// phase or positioned now.

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

#include "IfRunZivuACScanThread.h"
#include "IfZivuAutoCalibration.h"
#include "ZivuACChannel.h"
#include "ZivuPace.h"
#include "ZivuScanDecision.h"
#include "ZivuScanGeometry.h"

using namespace zivu;

namespace {

int boxSide(const DetRes &d)
{
    return std::max(std::abs(d.x2 - d.x1), std::abs(d.y2 - d.y1));
}

}  // namespace

bool IfRunZivuACScanThread::processEqrTargets(const QString &sn)
{
    log(ansi::Yellow, "[IfRunZivuACScanThread] processEqrTargets");
    const float zoomPhase = currentConfig().zoom;
    const int statusOfPhase = zoomPhase >= 2.0f ? ZivuStatusDetecting2x : ZivuStatusDetecting1x;
    const std::vector<EqrObj> objs = mZivuAC->getEqrObjects();
    const std::vector<DetRes> dets = mZivuAC->getDetResults();

    float curPan = 0, curTilt = 0;
    if (!mCamera->getPTZValue(sn, &curPan, &curTilt, nullptr)) {
        log(ansi::Failure, "[IfRunZivuACScanThread] processEqrTargets: getPTZValue failed");
        return false;
    }
    const int p0 = roundHalfUp(curPan);
    const int t0 = roundHalfUp(curTilt);
    const float ratio = mCamera->readCurrentZoomRatio();
    if (ratio <= 0)
        return false;
    const int zc = roundHalfUp(double(ratio) * 10.0);
    const int zcE = zc == 0 ? 10 : zc;
    const int zcD = zc >= 11 ? zc : 10;
    const double fE = zcE / 10.0;
    const double fD = zcD / 10.0;
    if (objs.empty())
        return false;

    bool handedOver = false;
    for (const EqrObj &o : objs) {
        if (isInterruptionRequested())
            break;
        const ZivuScanAngles angles = mZivuAC->scanAngles();
        if (!isQrTarget(o.type, o.score))
            continue;
        if (zoomPhase < 2.0f) {
            const float lon = float(o.lonCx);
            if (!mZoom1SeenValid) {
                mZoom1SeenPanMin = mZoom1SeenPanMax = lon;
                mZoom1SeenValid = true;
            } else {
                mZoom1SeenPanMin = std::min(mZoom1SeenPanMin, lon);
                mZoom1SeenPanMax = std::max(mZoom1SeenPanMax, lon);
            }
        }
        if (mHandledEqrIds.contains(o.id))
            continue;

        const ScanDecision decision = decideScanTarget(o, objs, dets, angles, zoomPhase);
        const DetRes *match = decision.match >= 0 ? &dets[decision.match] : nullptr;
        const int detW = decision.detW, detH = decision.detH;
        switch (decision.row) {
        case ScanRow::PendingEntry:
            log(ansi::BlackOnYellow, "[IfRunZivuACScanThread] enter pending-small angle (position deferred small QR):",
                "EqrSeq=", o.id, "LonCx=", o.lonCx, "LatCy=", o.latCy);
            mZivuAC->notePendingSmallEntered(float(o.lonCx), float(o.latCy));
            break;
        case ScanRow::SkipListed:
            log(ansi::BlackOnYellow, "[IfRunZivuACScanThread] skip PTZ: matches dedup-skip angle within", 5, "/", 5,
                "deg", "EqrSeq=", o.id, "LonCx=", o.lonCx, "LatCy=", o.latCy);
            break;
        case ScanRow::TwoFaceDone:
            log(ansi::BlackOnYellow, "[IfRunZivuACScanThread] skip PTZ: two-face device position already done (angle):",
                "EqrSeq=", o.id, "LonCx=", o.lonCx, "LatCy=", o.latCy);
            break;
        case ScanRow::SmallAtDone:
            log(ansi::Red, "[IfRunZivuACScanThread] zoom1x defer PTZ (small at done big's angle), leave for zoom2:",
                "EqrSeq=", o.id, "LonCx=", o.lonCx, "LatCy=", o.latCy, "detW=", detW, "detH=", detH);
            mZivuAC->addPendingSmall(float(o.lonCx), float(o.latCy));
            break;
        case ScanRow::SmallBesideBig:
            log(ansi::BlackOnYellow,
                "[IfRunZivuACScanThread] enter 1big1small small at done big's angle (position small):", "EqrSeq=", o.id,
                "LonCx=", o.lonCx, "LatCy=", o.latCy, "coLocatedDoneNear=", decision.coLocatedDoneNear,
                "coLocatedNear=", decision.coLocatedNear);
            break;
        case ScanRow::Done:
            log(ansi::BlackOnYellow, "[IfRunZivuACScanThread] skip PTZ: position already done (angle):", "EqrSeq=",
                o.id, "LonCx=", o.lonCx, "LatCy=", o.latCy, "coLocatedDoneNear=", decision.coLocatedDoneNear,
                "coLocatedNear=", decision.coLocatedNear);
            break;
        case ScanRow::Small:
            log(ansi::Red, "[IfRunZivuACScanThread] zoom1x defer PTZ: DetRes too small (far QR), leave for zoom2:",
                "EqrSeq=", o.id, "LonCx=", o.lonCx, "LatCy=", o.latCy, "detW=", detW, "detH=", detH, "minPx=", 40);
            mZivuAC->addPendingSmall(float(o.lonCx), float(o.latCy));
            break;
        case ScanRow::Position:
            break;
        }
        if (!decision.positions()) {
            mHandledEqrIds.insert(o.id);
            continue;
        }

        // Nudge off a big neighbour when the small code sits beside it.
        int nudgePan = 0, nudgeTilt = 0;
        bool nudge = false;
        if (zoomPhase >= 2.0f && match) {
            bool anySmall = false;
            const DetRes *bigBox = nullptr;
            for (const DetRes &d : dets) {
                if (!isQrTarget(d.type, d.score) || d.seq != o.seq)
                    continue;
                if (boxSide(d) < 100)
                    anySmall = true;
                else if (!bigBox || boxSide(d) > boxSide(*bigBox))
                    bigBox = &d;
            }
            if (boxSide(*match) <= 99 && anySmall && bigBox) {
                nudge = true;
                const double lonM = (match->lonMin + match->lonMax) / 2, lonB = (bigBox->lonMin + bigBox->lonMax) / 2;
                const double latM = (match->latMin + match->latMax) / 2, latB = (bigBox->latMin + bigBox->latMax) / 2;
                nudgePan = lonM > lonB ? 1 : lonM < lonB ? -1 : 0;
                nudgeTilt = latM > latB ? 1 : latM < latB ? -1 : 0;
            }
        }

        mHandledEqrIds.insert(o.id);
        {
            QMutexLocker lock(&mTargetMutex);
            if (mTargetQRCodeNum > 0 && mCalibratedCount < mTargetQRCodeNum)
                mActiveTargetIndex = mCalibratedCount;
        }

        const PtzTarget fromObject = targetFromObject(o, fE, zcE);
        float pan = fromObject.pan;
        float tilt = fromObject.tilt;
        int z = fromObject.zoomTenths;
        log(ansi::Yellow, joined("[IfRunZivuACScanThread] QR from EqrObj (LiveSeq=", o.seq, "):", " targetPTZ=(", pan,
                                 ",", tilt, ",", z, ")"));
        if (match) {
            const PtzTarget fromBox = targetFromBox(*match, p0, t0, fD, zcD);
            pan = fromBox.pan;
            tilt = fromBox.tilt;
            z = fromBox.zoomTenths;
            if (nudgePan != 0) {
                log(ansi::Yellow, "[IfRunZivuACScanThread] zoom2Mode nudge targetPan by", nudgePan, "=>",
                    pan + nudgePan);
                pan += nudgePan;
            }
            if (nudgeTilt != 0) {
                log(ansi::Yellow, "[IfRunZivuACScanThread] zoom2Mode nudge targetTilt by", nudgeTilt, "=>",
                    tilt + nudgeTilt);
                tilt += nudgeTilt;
            }
            log(ansi::Yellow,
                joined("[IfRunZivuACScanThread] QR from DetRes (matched by LiveSeq=", o.seq, "):", "Box=(", match->x1,
                       ",", match->y1, ")-(", match->x2, ",", match->y2, ")", ", curPTZ=(", p0, ",", t0, ",", zc, ")",
                       ", targetPTZ=(", pan, ",", tilt, ",", z, ")"));
        } else {
            log(ansi::Red, joined("[IfRunZivuACScanThread] QR fallback to EqrObj (no DetRes matched by LiveSeq=",
                                  o.seq, ")"));
        }

        mZivuAC->setAutoScanStatus(ZivuStatusPositioning);
        if (zoomPhase >= 2.0f) {
            // The ambiguity mode of the positioning run needs room to zoom in.
            z -= 10;
            log(ansi::Yellow, "[IfRunZivuACScanThread] zoom2Mode reduce target zoom for Ambig mode:",
                " targetZoom0p1=", z);
        }
        moveToPanTiltZoom(sn, pan, tilt, z / 10.0f);
        mZivuAC->clearACData();
        mZivuAC->setACScanMode(SCAN_QR_ONLY, QStringLiteral("lock-on"));
        log(ansi::Cyan, "[IfRunZivuACScanThread] PTZ lock-on: reset scan mode to SCAN_QR_ONLY, defer ACSync input "
                        "to positioning thread");
        const int settleMs = z >= 46 ? 5000 : 3000;
        log(ansi::White, QStringLiteral("[IfRunZivuACScanThread] sleep %1ms").arg(settleMs));
        Pace::sleepMs(settleMs);
        mZivuAC->requestSaveDetectedQrImage();
        {
            QMutexLocker lock(&mActiveTargetMutex);
            mActiveTarget = {true, pan, tilt, zoomPhase, detW, detH, float(o.lonCx), float(o.latCy)};
        }
        if (nudge) {
            log(ansi::Yellow, "[IfRunZivuACScanThread] zoom2Mode apply small bbox range for AC");
            mCamera->setRunZivuACBBoxRangeOverride(240, 480);
        }
        mCamera->startRunZivuAC();
        if (!waitAfterTarget())
            return true;
        handedOver = true;
        mZivuAC->setAutoScanStatus(statusOfPhase);
    }
    return handedOver;
}
