// The decision rules of one positioning iteration once the engine's status
// has been read: general rules, the zoom-2 ambiguity switch, the success
// streak with its miss gate, the lost-code search and the centring.

#include "IfRunZivuACThread.h"

#include <cmath>

#include "IfZivuAutoCalibration.h"
#include "ZivuACChannel.h"
#include "ZivuPace.h"

using namespace zivu;

namespace {
constexpr int kOkTarget = 5;
constexpr double kSafeMarginY = 162;
constexpr double kFarPx = 160;
constexpr int kMissLimit = 2;
constexpr double kOpTolerance = 10;
constexpr int kAcFramesForStopLoss = 5;
}  // namespace

IfRunZivuACThread::Next IfRunZivuACThread::generalRules()
{
    const AcStatus &s = r.st;
    const int effCalRes = s.valid && r.phase != 3 ? 0 : s.calRes;
    const bool centring = effCalRes == 0 && s.valid;
    if (!centring)
        log(ansi::Green, "[IfRunZivuACThread]", "phase=", phaseWord(r.phase), "cal_res=", s.calRes, "reason=",
            reasonText(s.reason), "status=", r.status, "bbox=", s.boxText());
    if (s.valid && !r.alreadyFound) {
        log(ansi::Yellow, "[IfRunZivuACThread] valid bbox exists; mark alreadyFound", "cal_res=", s.calRes,
            "reason=", reasonText(s.reason), "bbox=", s.boxText());
        r.alreadyFound = true;
    }
    if (!centring) {
        resetGate(false);
        r.nearCenterCount = 0;
        if (r.phase != 3)
            setBurstRequested(false);
    }
    if (s.forceOutFromZoomInWarn) {
        resetGate(false);
        setBurstRequested(false);
        const unsigned int base = latestResultId();
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=0, force zoom out from ZOOM_IN_WRN", "reason=",
            reasonText(s.reason), "baseResultId=", base);
        zoomPulse(-1, 100, 0);
        waitFreshResult(base, 1);
        return Next::Again;
    }
    if (mIsZoom2Mode && !r.ambigActive && !r.ambigRetryDisabled && !r.multiCodeSession) {
        const Next next = ambiguityEntry();
        if (next != Next::GoOn)
            return next;
    }
    if (effCalRes == 1)
        return successRules();
    if (effCalRes == 0 || effCalRes == -1) {
        const Next gate = missGate(effCalRes);
        if (gate != Next::GoOn)
            return gate;
        r.okCount = 0;
        r.softMissCount = 0;
        r.farMissCount = 0;
        return effCalRes == -1 ? lostRules() : centringRules();
    }
    return Next::Sleep;
}

IfRunZivuACThread::Next IfRunZivuACThread::ambiguityEntry()
{
    const AcStatus &s = r.st;
    if (!s.valid)
        return Next::GoOn;
    if (s.minY >= kSafeMarginY && s.maxY <= 1080 - kSafeMarginY) {
        const float z = mCamera->readCurrentZoomRatio();
        if (z <= 0) {
            sleepInterval();
            return Next::Again;
        }
        if (!mZivuAC->setAnalyserAmbig(true, false))
            return Next::GoOn;
        r.ambigActive = true;
        r.ambigStartVersion = mZivuAC->getCxCyUpdateVersion();
        log(ansi::GreenBackground, "[IfRunZivuACThread] Zoom2 mode: ACSync setAmbig(true)", ", zoomAmbig=", z,
            ", minY=", s.minY, ", maxY=", s.maxY, ", safeMarginY=", kSafeMarginY);
        // The wait is made without the engine's lock, so frames and status
        // requests on the main thread go on meanwhile.
        sleepInterval();
        r.ambigPhase = true;
        return Next::Again;
    }
    log(ansi::Yellow, "[IfRunZivuACThread] Zoom2 mode: wait vertical safe zone before setAmbig", ", minY=", s.minY,
        ", maxY=", s.maxY, ", safeMarginY=", kSafeMarginY);
    r.st.calRes = 0;
    r.okCount = 0;
    log(ansi::Yellow, "[IfRunZivuACThread] zoom2 force continue centering before ambig", ", reset okCount to 0");
    return Next::GoOn;
}

IfRunZivuACThread::Next IfRunZivuACThread::ambiguityStep()
{
    const float z = mCamera->readCurrentZoomRatio();
    if (z <= 0) {
        sleepInterval();
        return Next::Again;
    }
    const unsigned int v = mZivuAC->getCxCyUpdateVersion();
    if (v > r.ambigStartVersion) {
        mZivuAC->setAnalyserAmbig(true, true);
        log(ansi::GreenBackground, "[IfRunZivuACThread] Ambig phase done: setAmbig(true, true)", ", zoom=", z,
            ", cxcyVersion=", v);
        sleepInterval();
        r.ambigPhase = false;
    } else if (z > 11) {
        mZivuAC->setAnalyserAmbig(false, false);
        mZivuAC->resetTargetCenter();
        r.ambigActive = false;
        r.okCount = 0;
        log(ansi::Failure, joined("[IfRunZivuACThread] Ambig timeout: zoom>", z, ", no new CxCy, setAmbig(false), ",
                                  "fallback center=(", 960, ",", 540, ")", ", disable ambig retry for this target"));
        sleepInterval();
        r.ambigRetryDisabled = true;
        r.ambigPhase = false;
    } else {
        // A second zoom ratio lets the library estimate a new zoom centre.
        log(ansi::Yellow, "[IfRunZivuACThread] Ambig phase zoom-in only", ", zoom=", z, ", hasNewCxCy=", false);
        zoomPulse(1, 100, 2 * r.intervalMs);
    }
    return Next::Again;
}

IfRunZivuACThread::Next IfRunZivuACThread::successRules()
{
    const AcStatus &s = r.st;
    if (s.valid && !s.boxInRange) {
        const bool in = s.width < r.minBBoxSize || s.height < r.minBBoxSize;
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=1, adjust zoom", in ? "in" : "out", "width=", s.width,
            "height=", s.height);
        r.alreadyFound = true;
        zoomPulse(in ? 1 : -1, 100, r.intervalMs);
        return Next::Sleep;
    }
    if (s.reason != 0) {
        r.okCount = 0;
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=1 but reason!=0; not complete (okCount reset)", "reason=",
            reasonText(s.reason));
        sleepInterval();
        r.alreadyFound = true;
        return Next::Again;
    }
    ZiviriCoord cur;
    const bool have = mZivuAC->getCurrentZiviriCoord(cur);
    if (!have || cur.DevOrder <= 0 || cur.Orient == -1 || cur.Distance <= 1) {
        r.okCount = 0;
        log(ansi::Red, "[IfRunZivuACThread] full-scan pose not ready yet; wait (okCount reset)", "hasZiviri=", have,
            "DevOrder=", have ? cur.DevOrder : -1, "Orient=", have ? cur.Orient : -1, "Distance=",
            have ? cur.Distance : -1.0);
        sleepInterval();
        r.alreadyFound = true;
        return Next::Again;
    }
    if (mIsZoom2Mode) {
        if (!r.opBaselineAvailable) {
            r.okCount = 0;
            log(ansi::Red, "[IfRunZivuACThread] zoom2 OP check unavailable:", "hasCurrentOP=", true,
                ", hasPhase1AvgOP=", false, ", phase1SampleCount=", r.sampleCount, ", okCount reset to 0");
            sleepInterval();
            r.alreadyFound = true;
            return Next::Again;
        }
        const double opForCheck = IfZivuAutoCalibration::opForCheck(cur);
        const double diff = IfZivuAutoCalibration::axialDifference(opForCheck, r.avgOP);
        if (diff > kOpTolerance) {
            r.okCount = 0;
            log(ansi::Red, "[IfRunZivuACThread] zoom2 OP check failed:", "currentOP=", cur.OP, ", orient=",
                cur.Orient, ", opForCheck=", opForCheck, ", phase1AvgOP=", r.avgOP, ", diff=", diff,
                ", sampleCount=", r.sampleCount, ", okCount reset to 0");
            sleepInterval();
            r.alreadyFound = true;
            return Next::Again;
        }
    }
    if (r.postZoomSettle > 0) {
        --r.postZoomSettle;
        log(ansi::Yellow, "[IfRunZivuACThread] post-zoom settle: skip OK frame, remaining=", r.postZoomSettle);
        waitFreshResult(latestResultId(), r.okCount);
        r.alreadyFound = true;
        return Next::Again;
    }

    if (r.okCount++ == 0)
        r.okStreak.clear();
    r.softMissCount = r.farMissCount = 0;
    if (!mIsZoom2Mode && !r.okStreak.empty() &&
        IfZivuAutoCalibration::axialDifference(cur.OP, r.okStreak.front().OP) > kOpTolerance) {
        log(ansi::Red, "[IfRunZivuACThread] zoom1 OK-frame OP inconsistent (solvePnP flip?), restart streak:",
            "streakOP0=", r.okStreak.front().OP, "newOP=", cur.OP, "(okCount", r.okCount, "-> 1)");
        r.okStreak.clear();
        r.okCount = 1;
    }
    r.okStreak.push_back(cur);
    if (mIsZoom2Mode)
        log(ansi::Green, "[IfRunZivuACThread] calibration OK, bbox size and OP in range, okCount =", r.okCount,
            ", currentOP=", cur.OP, ", phase1AvgOP=", r.avgOP, ", sampleCount=", r.sampleCount);
    else
        log(ansi::Green, "[IfRunZivuACThread] calibration OK, bbox size in range, okCount =", r.okCount);
    if (r.okCount < kOkTarget) {
        r.alreadyFound = true;
        return Next::Sleep;
    }

    if (r.ambigActive) {
        mZivuAC->setAnalyserAmbig(false, false);
        r.ambigActive = false;
        log(ansi::Yellow, "[IfRunZivuACThread] calibration success: ACSync setAmbig(false)");
        mZivuAC->resetTargetCenter();
    }
    if (mIsZoom2Mode)
        r.zoom2Outcome = 1;
    if (!r.okStreak.empty())
        mZivuAC->setTemporalResult(r.okStreak);
    log(ansi::Cyan, "[IfRunZivuACThread] calibration OK for", kOkTarget, "consecutive checks, exit thread");
    mZivuAC->requestSaveCalibratedQrImage();
    emit calibrationSucceeded();
    return Next::End;
}

IfRunZivuACThread::Next IfRunZivuACThread::missGate(int effCalRes)
{
    if (r.okCount <= 0)
        return Next::GoOn;
    const AcStatus &s = r.st;
    if (r.phase == 3) {
        const bool softCandidate = effCalRes == 0 && (s.reason & RECL_DFT_WRN) && s.maxOffset <= kFarPx && s.valid;
        const bool farCandidate = s.valid && s.maxOffset > kFarPx;
        if ((softCandidate && r.softMissCount < kMissLimit) || (!softCandidate && farCandidate &&
                                                                 r.farMissCount < kMissLimit)) {
            const unsigned int base = latestResultId();
            if (softCandidate) {
                ++r.softMissCount;
                r.farMissCount = 0;
                log(ansi::Yellow, "[IfRunZivuACThread] success candidate soft miss, wait fresh result without PT",
                    "okCount=", r.okCount, "softMissCount=", r.softMissCount, "softMissLimit=", kMissLimit,
                    "reason=", reasonText(s.reason), "bbox=", s.boxText(), "maxOffsetPx=", s.maxOffset,
                    "farThresholdPx=", kFarPx, "baseResultId=", base);
            } else {
                ++r.farMissCount;
                r.softMissCount = 0;
                log(ansi::Yellow, "[IfRunZivuACThread] success candidate far miss, wait fresh result before PT",
                    "okCount=", r.okCount, "farMissCount=", r.farMissCount, "farMissLimit=", kMissLimit, "reason=",
                    reasonText(s.reason), "bbox=", s.boxText(), "maxOffsetPx=", s.maxOffset, "farThresholdPx=",
                    kFarPx, "baseResultId=", base);
            }
            waitFreshResult(base, r.okCount);
            return Next::Again;
        }
    }
    log(ansi::Yellow, "[IfRunZivuACThread] success candidate gate released, reset okCount", "oldOkCount=", r.okCount,
        "softMissCount=", r.softMissCount, "farMissCount=", r.farMissCount, "cal_res=", s.calRes, "reason=",
        reasonText(s.reason), "bbox=", s.boxText(), "maxOffsetPx=", s.maxOffset);
    return Next::GoOn;
}

IfRunZivuACThread::Next IfRunZivuACThread::lostRules()
{
    const AcStatus &s = r.st;
    const float z = mCamera->readCurrentZoomRatio();
    if (z <= 0) {
        sleepInterval();
        return Next::Again;
    }
    if (r.alreadyFound && z > 10) {
        log(ansi::Red, "[IfRunZivuACThread] cal_res=-1, zoom stop-loss triggered (already found), zoom-out and "
                       "continue searching");
        zoomPulse(-1, 100, 2 * r.intervalMs);
        r.skipZoomCount = 0;
        return Next::Sleep;
    }

    double limit = 7;
    const char *limitCase = "zoom1(a) DetectSize found nothing";
    if (mIsZoom2Mode) {
        limit = 10;
        limitCase = "zoom2";
    } else if (r.foundAny && r.identifyEntryZoom > 0) {
        limit = r.identifyEntryZoom + 3;
        limitCase = "zoom1(b) identify-relative";
    }
    if (!r.alreadyFound && z > limit) {
        if (z > 10 || r.acFrames >= kAcFramesForStopLoss) {
            log(ansi::Failure, "[IfRunZivuACThread] cal_res=-1, zoom stop-loss triggered (never found), zoom=", z,
                ", limit=", limit, ", case=", limitCase, ", identifyEntryZoom=", r.identifyEntryZoom, ", acFrames=",
                r.acFrames, ", exit thread");
            return Next::End;
        }
        log(ansi::Red, "[IfRunZivuACThread] never-found limit reached but waiting for acsync frames:", "zoom=", z,
            "limit=", limit, "acFrames=", r.acFrames, "/", kAcFramesForStopLoss);
    }

    const bool lost = s.reason & (NO_CODE_ERR | NO_VURI_ERR);
    if (s.holdNoVuri) {
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=-1, NO_VURI (no NO_CODE) & bbox >=", 360,
            ", hold zoom (retry in place):", "reason=", reasonText(s.reason), "bbox=", s.boxText());
        r.skipZoomCount = 0;
        waitFreshResult(latestResultId(), r.okCount);
    } else if (lost) {
        if (r.forceZoomIn) {
            log(ansi::Yellow, "[IfRunZivuACThread] cal_res=-1, force zoom in from ", "reason=", reasonText(s.reason),
                "bboxInRange=", s.boxInRange, "skipCount=", r.lostRepeat);
            r.skipZoomCount = 0;
            zoomInSettle(z);
        } else {
            log(ansi::Yellow, "[IfRunZivuACThread] cal_res=-1, force zoom reason unchanged, skip zoom", "reason=",
                reasonText(s.reason), "bboxInRange=", s.boxInRange, "skipCount=", r.lostRepeat, "skipLimit=", 5);
            r.skipZoomCount = 0;
        }
    } else if (!s.boxInRange) {
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=-1, zoom in");
        r.skipZoomCount = 0;
        zoomInSettle(z);
    } else {
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=-1, bbox already in range, skip zoom");
        if (r.skipZoomCount < 9) {
            ++r.skipZoomCount;
        } else {
            log(ansi::Failure, "[IfRunZivuACThread] cal_res=-1, skip zoom repeated 10x, do zoom nudge");
            zoomPulse(r.nudgeDirection, 100, 0);
            sleepInterval(2);
            r.nudgeDirection = -r.nudgeDirection;
            r.skipZoomCount = 0;
        }
    }
    return Next::Sleep;
}

IfRunZivuACThread::Next IfRunZivuACThread::centringRules()
{
    const AcStatus &s = r.st;
    if (!s.valid) {
        setBurstRequested(false);
        log(ansi::Red, "[IfRunZivuACThread] cal_res=0 but bbox invalid");
        return Next::Sleep;
    }
    const float z = mCamera->readCurrentZoomRatio();
    if (z <= 0) {
        sleepInterval();
        r.alreadyFound = true;
        return Next::Again;
    }
    if (z > 10) {
        if (mIsZoom2Mode || (s.width >= r.minBBoxSize && s.height >= r.minBBoxSize)) {
            zoomPulse(-1, 100, 4 * r.intervalMs);
            r.alreadyFound = true;
            return Next::Again;
        }
        cleanupPositioning();
        log(ansi::Failure,
            "[IfRunZivuACThread] zoom1 stop-loss: cal_res=0, zoom>10x, bbox still too small; exit positioning and "
            "resume scan:",
            "zoom=", z, ", width=", s.width, ", height=", s.height);
        return Next::End;
    }
    return centringStep();
}
