// The positioning run: start, the loop, the status step with the identify,
// identity-refresh, center-qr, not-level and re-acquire rules, and the exit.

#include "IfRunZivuACThread.h"

#include "IfZivuAutoCalibration.h"
#include "ZivuACChannel.h"
#include "ZivuPace.h"

using namespace zivu;

namespace {
constexpr qint64 kWatchdogMs = 90000;
constexpr int kRollLimit = 3;
constexpr int kReacquireNudgeCap = 6;
}  // namespace

IfRunZivuACThread::IfRunZivuACThread(ZivuACChannel *channel, IfZivuAutoCalibration *engine, QObject *parent)
    : QThread(parent), mCamera(channel), mZivuAC(engine)
{
}

IfRunZivuACThread::~IfRunZivuACThread() = default;

QString IfRunZivuACThread::debugPrefix() const
{
    return mZivuAC ? mZivuAC->debugPrefix() : QStringLiteral("[ZUD?]");
}

void IfRunZivuACThread::setZoom2Mode(bool on)
{
    log(ansi::Yellow, "[IfRunZivuACThread] setZoom2Mode:", on);
    mIsZoom2Mode = on;
}

void IfRunZivuACThread::setMultiCameraThrottleEnabled(bool on)
{
    log(ansi::Yellow, "[IfRunZivuACThread] setMultiCameraThrottleEnabled:", on);
    mMultiCameraThrottle = on;
}

void IfRunZivuACThread::setBBoxSizeRangeOverride(int min, int max)
{
    mMinBBoxOverride = min;
    mMaxBBoxOverride = max;
    mBBoxOverridePending = true;
}

void IfRunZivuACThread::sleepInterval(int factor) const
{
    Pace::sleepMs(qint64(r.intervalMs) * factor);
}

unsigned int IfRunZivuACThread::latestResultId() const
{
    return mZivuAC->getLastDetectFrameId();
}

int IfRunZivuACThread::ordinarySleepMs() const
{
    const int base = r.acted ? r.intervalMs / 4 : r.intervalMs;
    const bool slowFull = mIsZoom2Mode && !r.ambigActive && r.phase == 3 && r.st.calRes == 0 && !r.ambigRetryDisabled;
    return slowFull ? 8 * base : base;
}

bool IfRunZivuACThread::startRun()
{
    log(ansi::Cyan, "[IfRunZivuACThread] start");
    mSkipAngle = false;
    mNotLevel = false;
    if (!mCamera || !mZivuAC) {
        log(ansi::Failure, "[IfRunZivuACThread] invalid mCamera or mZivuAC");
        return false;
    }
    r = Run();
    r.sn = mCamera->getZIVU81PrimaryZudSN();
    if (r.sn.isEmpty()) {
        log(ansi::Failure, "[IfRunZivuACThread] empty primary camera SN");
        return false;
    }
    r.intervalMs = mMultiCameraThrottle ? (mIsZoom2Mode ? 1000 : 750) : 500;
    if (mBBoxOverridePending) {
        r.minBBoxSize = mMinBBoxOverride;
        r.maxBBoxSize = mMaxBBoxOverride;
        mBBoxOverridePending = false;
    }
    r.zoom2Outcome = mIsZoom2Mode ? 2 : 0;
    log(ansi::Cyan, "[IfRunZivuACThread] mIsZoom2Mode=", mIsZoom2Mode, ", multiCameraThrottle=",
        mMultiCameraThrottle, ", intervalMs=", r.intervalMs, ", minBBoxSize=", r.minBBoxSize, ", maxBBoxSize=",
        r.maxBBoxSize);

    if (mIsZoom2Mode) {
        r.opBaselineAvailable = mZivuAC->computeOpBaseline(r.avgOP, r.sampleCount);
        log(ansi::Cyan, "[IfRunZivuACThread] zoom2 phase1 OP baseline:", "available=", r.opBaselineAvailable,
            ", avgOP=", r.avgOP, ", sampleCount=", r.sampleCount);
    }

    mZivuAC->setAutoScanStatus(ZivuStatusPositioning);
    mZivuAC->clearCurrentPositioningIdentity();
    mZivuAC->resetTrackTarget();
    mZivuAC->resetSessionCategory();
    mZivuAC->clearDebugDetBoxes();
    mZivuAC->resetTargetCenter();
    mZivuAC->setPositioningZoom2Mode(mIsZoom2Mode);
    mZivuAC->resetTemporalResult();
    mZivuAC->exchangeAcInputEnabled(false);
    setPhase(0);
    r.zoomLimit = mIsZoom2Mode ? 10.0 : 8.0;
    r.detectColour = mZivuAC->debugPrefix().contains(QLatin1String("ZUD1")) ? ansi::MagentaBackground
                                                                            : ansi::BlueBackground;
    mWatchdog.start();
    return true;
}

void IfRunZivuACThread::run()
{
    if (!startRun())
        return;
    for (;;) {
        if (isInterruptionRequested())
            break;
        const qint64 elapsed = Pace::elapsedMs(mWatchdog);
        if (elapsed >= kWatchdogMs) {
            log(ansi::Failure, "[IfRunZivuACThread] positioning watchdog timeout, resume scan", "elapsedMs=", elapsed,
                "timeoutMs=", kWatchdogMs);
            cleanupPositioning();
            break;
        }
        const unsigned int id = latestResultId();
        if (id != r.loopResultId) {
            r.focusAttempts = 0;
            r.focusDirection = -1;
            r.loopResultId = id;
        }
        r.acted = false;
        r.tcx = 960;
        r.tcy = 540;
        mZivuAC->getTargetCenter(r.tcx, r.tcy);

        const Next next = r.ambigPhase ? ambiguityStep() : r.phase == 0 ? detectSizeStep() : statusStep();
        if (next == Next::End)
            break;
        if (next == Next::Sleep)
            Pace::sleepMs(ordinarySleepMs());
    }
    exitSteps();
}

IfRunZivuACThread::Next IfRunZivuACThread::statusStep()
{
    r.status = mZivuAC->getACStatus();
    if (r.status.isEmpty() || r.status == QLatin1String("FAIL")) {
        setBurstRequested(false);
        log(ansi::Failure, "[IfRunZivuACThread] getACStatus FAIL");
        sleepInterval();
        r.skipZoomCount = 0;
        return Next::Again;
    }
    r.st = parseAcStatus(r.status, r.tcx, r.tcy, r.minBBoxSize, r.maxBBoxSize);
    if (!r.st.parsed) {
        setBurstRequested(false);
        sleepInterval();
        r.skipZoomCount = 0;
        return Next::Again;
    }
    const quint32 reason = r.st.reason;

    const unsigned int id = latestResultId();
    if (id != r.lastSeenResultId) {
        r.lastSeenResultId = id;
        ++r.acFrames;
    }

    if (r.phase == 3 && !r.fullFresh) {
        if (waitFreshResult(r.fullBaseId, 0)) {
            r.fullFresh = true;
        } else {
            log(ansi::Red, "[IfRunZivuACThread] wait fresh full scan result timeout (focus loss)", "baseResultId=",
                r.fullBaseId);
            if (focusRecovery()) {
                cleanupPositioning();
                return Next::End;
            }
            return Next::Again;
        }
    }

    r.rollCount = (reason & CODE_ROLL_ERR) ? r.rollCount + 1 : 0;
    if (r.rollCount >= kRollLimit)
        return notLevelEnd();
    if (r.rollCount > 0)
        log(ansi::Red, "[IfRunZivuACThread] CODE_ROLL_ERR (QR not level?), count=", r.rollCount, "/", kRollLimit,
            "reason=", reasonText(reason));

    if (r.st.calRes == -1 && !(reason & NO_CODE_ERR) && !r.alreadyFound) {
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=-1 but reason has no NO_CODE_ERR; mark alreadyFound",
            "reason=", reasonText(reason));
        r.alreadyFound = true;
    }

    const bool lost = r.st.calRes == -1 && (reason & (NO_CODE_ERR | NO_VURI_ERR));
    if (lost) {
        if (r.lostSeen && r.lostReason == reason) {
            if (r.lostRepeat == 5) {
                r.forceZoomIn = true;
                r.lostRepeat = 0;
            } else {
                r.forceZoomIn = false;
                ++r.lostRepeat;
            }
        } else {
            r.forceZoomIn = true;
            r.lostRepeat = 0;
            r.lostReason = reason;
            r.lostSeen = true;
        }
    } else {
        if (r.st.calRes != -1) {
            CodeVer ver = 0;
            if (mZivuAC->getCurrentCodeVersion(ver) && ver != 1) {
                cleanupPositioning();
                log(ansi::Red,
                    "[IfRunZivuACThread] unsupported QR version after PTZ, skip positioning and resume scan:", "Ver=",
                    ver);
                return Next::End;
            }
            r.skipZoomCount = 0;
        }
        r.forceZoomIn = false;
        r.lostSeen = false;
        r.lostReason = 0;
        r.lostRepeat = 0;
    }

    if (mZivuAC->getTrackTargetState() == 2)
        return reacquireStep();

    r.reacquireWait = r.reacquireWaitLeft = r.reacquireNudges = 0;
    if (r.phase == 1) {
        const Next next = identifyRules();
        if (next != Next::GoOn)
            return next;
    }
    if (r.phase == 3)
        refreshIdentity();
    if (r.phase == 2 && r.st.valid && std::fabs(r.st.dx) <= r.st.tol && std::fabs(r.st.dy) <= r.st.tol)
        return centerQrRules();
    return generalRules();
}

IfRunZivuACThread::Next IfRunZivuACThread::notLevelEnd()
{
    const int devOrder = r.identityValid && r.identity.DevOrder > 0 ? r.identity.DevOrder : -1;
    if (devOrder > 0) {
        mZivuAC->setQrAutoStatus(devOrder - 1, ZivuStatusNotLevel);
        mZivuAC->addNotLevelDevOrder(devOrder);
    }
    mSkipAngle = true;
    mNotLevel = true;
    cleanupPositioning();
    log(ansi::Failure, "[IfRunZivuACThread] QR not level (CODE_ROLL_ERR): in-plane roll exceeds limit,",
        "PTZ cannot correct roll; mark Not Level and resume scan:", "reason=", reasonText(r.st.reason), "frames=",
        r.rollCount, "DevOrder=", devOrder);
    mCamera->resumeRunZivuACScan();
    return Next::End;
}

IfRunZivuACThread::Next IfRunZivuACThread::identifyRules()
{
    double yaw = 0;
    if (!r.multiCodeSession && mZivuAC->getTrackYaw(yaw) && yaw > 50) {
        mSkipAngle = true;
        log(ansi::Red, "[IfRunZivuACThread] single-QR too oblique, skip and resume scan:", "yaw=", yaw, "limit=", 50);
        cleanupPositioning();
        mCamera->resumeRunZivuACScan();
        return Next::End;
    }

    ZiviriCoord coord;
    unsigned int resultId = 0;
    ScanMode mode = SCAN_FULL;
    if (!mZivuAC->getLastZiviriCoord(coord, &resultId, &mode) || mode != SCAN_QR_MARK ||
        resultId <= r.identifyBaseId || coord.DevOrder <= 0 || coord.Orient == -1)
        return Next::GoOn;

    for (const CodeInfo &info : mZivuAC->codeInfos()) {
        if (info.coord.DevOrder != coord.DevOrder)
            continue;
        log(ansi::Red, "[IfRunZivuACThread] DevOrder duplicate skip:", "phase=", phaseWord(r.phase),
            "ziviriResultId=", resultId, "currentDevOrder=", coord.DevOrder, "currentOrient=", coord.Orient,
            ", matchedCodeIndex=", info.index, ", matchedPan=", info.zudPan, ", matchedTilt=", info.zudTilt);
        mSkipAngle = true;
        cleanupPositioning();
        log(ansi::Red, "[IfRunZivuACThread] duplicate QR target, resume scan without calibrationSucceeded");
        mCamera->resumeRunZivuACScan();
        return Next::End;
    }

    r.identity = coord;
    mZivuAC->setCurrentPositioningIdentity(coord);
    log(ansi::Blue, "[IfRunZivuACThread] positioning identity acquired:", "ziviriResultId=", resultId, "DevOrder=",
        coord.DevOrder, "Orient=", coord.Orient, "Ver=", coord.Ver);
    r.identityValid = true;
    setPhase(2);
    return Next::GoOn;
}

void IfRunZivuACThread::refreshIdentity()
{
    ZiviriCoord cur;
    if (!mZivuAC->getCurrentZiviriCoord(cur) || cur.DevOrder <= 0 || cur.Orient == -1)
        return;
    const bool changed = !(r.identityValid && cur.DevOrder == r.identity.DevOrder &&
                           cur.Orient == r.identity.Orient) ||
                         cur.Ver != r.identity.Ver;
    r.identity = cur;
    mZivuAC->setCurrentPositioningIdentity(cur);
    r.identityValid = true;
    if (changed)
        log(ansi::Blue, "[IfRunZivuACThread] positioning identity updated by full scan:", "DevOrder=", cur.DevOrder,
            "Orient=", cur.Orient, "Ver=", cur.Ver);
}

IfRunZivuACThread::Next IfRunZivuACThread::centerQrRules()
{
    resetGate(false);
    const AcStatus &s = r.st;
    const bool tooSmall = s.width < r.minBBoxSize || s.height < r.minBBoxSize;
    const bool tooLarge = !tooSmall && (s.width > r.maxBBoxSize || s.height > r.maxBBoxSize);
    if (tooSmall || tooLarge) {
        const float z = mCamera->readCurrentZoomRatio();
        if (z <= 0) {
            sleepInterval();
            return Next::Again;
        }
        if (tooSmall && z >= r.zoomLimit) {
            if (waitFreshResult(latestResultId(), 1)) {
                log(ansi::Red,
                    "[IfRunZivuACThread] phase2 zoom limit reached, bbox still small (QR too far); resume scan",
                    "bbox=", s.boxText(), "curZoom=", z, "zoomLimit=", r.zoomLimit, "minBBoxSize=", r.minBBoxSize);
                cleanupPositioning();
                return Next::End;
            }
            if (focusRecovery()) {
                cleanupPositioning();
                return Next::End;
            }
            return Next::Again;
        }
        if (tooSmall || z > 2.0f) {
            const unsigned int base = latestResultId();
            if (tooSmall)
                log(ansi::Yellow, "[IfRunZivuACThread] phase2 centered, QR-only zoom in before full scan:", "bbox=",
                    s.boxText(), "minBBoxSize=", r.minBBoxSize, "baseResultId=", base, "curZoom=", z, "zoomLimit=",
                    r.zoomLimit);
            else
                log(ansi::Yellow, "[IfRunZivuACThread] phase2 centered, QR-only zoom out before full scan:", "bbox=",
                    s.boxText(), "maxBBoxSize=", r.maxBBoxSize, "baseResultId=", base, "curZoom=", z,
                    "zoomOutFloor=", 2);
            zoomPulse(tooSmall ? 1 : -1, 200, 0);
            if (!waitFreshResult(base, 1) && focusRecovery()) {
                cleanupPositioning();
                return Next::End;
            }
            return Next::Again;
        }
    }
    log(ansi::Yellow, "[IfRunZivuACThread] phase2 centered and bbox ready, switch to full scan:", "bbox=",
        s.boxText(), "identityDevOrder=", r.identityValid ? r.identity.DevOrder : -1);
    r.fullBaseId = latestResultId();
    r.fullFresh = false;
    setPhase(3);
    r.fullFresh = waitFreshResult(r.fullBaseId, 0);
    return Next::Again;
}

IfRunZivuACThread::Next IfRunZivuACThread::reacquireStep()
{
    double lx = 0, ly = 0;
    if (r.reacquirePan == 0 && r.reacquireTilt == 0 && mZivuAC->getTrackTargetCenter(lx, ly)) {
        const double ex = lx - r.tcx, ey = ly - r.tcy, tol = r.st.tol;
        if (ex < -tol || ex > tol || ey < -tol || ey > tol) {
            r.reacquirePan = ex < -tol ? -1 : ex > tol ? 1 : 0;
            r.reacquireTilt = ey < -tol ? 1 : ey > tol ? -1 : 0;
            r.reacquireMs = 200;
            log(ansi::Red, "[IfRunZivuACThread] re-acquire: seed direction from locked target center", "targetCx=", lx,
                "targetCy=", ly, "panDir=", r.reacquirePan, "tiltDir=", r.reacquireTilt);
        }
    }
    if (r.reacquireNudges >= kReacquireNudgeCap) {
        log(ansi::Red, "[IfRunZivuACThread] re-acquire hold (nudge cap reached, waiting for target)", "nudgeCount=",
            r.reacquireNudges, "sleepMs=", r.intervalMs);
        sleepInterval();
        return Next::Again;
    }

    // One coast, then two waits.
    if (r.reacquireWait == 0 && r.reacquireWaitLeft == 0) {
        r.reacquireWaitLeft = 2;
    } else if (r.reacquireWait > 0) {
        if (--r.reacquireWait == 0)
            r.reacquireWaitLeft = 2;
    } else {
        if (r.reacquireWaitLeft-- <= 1)
            r.reacquireWait = 1;
        log(ansi::Red, "[IfRunZivuACThread] re-acquire wait (only non-target QR)", "waitLeft=", r.reacquireWaitLeft);
        sleepInterval();
        return Next::Again;
    }

    if (r.reacquirePan == 0 && r.reacquireTilt == 0) {
        sleepInterval();
        return Next::Again;
    }
    const int d = r.reacquireMs > 0 ? r.reacquireMs : r.intervalMs;
    ++r.reacquireNudges;
    log(ansi::Red, "[IfRunZivuACThread] re-acquire coast (only non-target QR)", "panDir=", r.reacquirePan,
        "tiltDir=", r.reacquireTilt, "durationMs=", d, "sleepMs=", r.intervalMs, "nudge=", r.reacquireNudges, "/",
        kReacquireNudgeCap);
    mCamera->setPTZRelative(r.sn, r.reacquirePan, r.reacquireTilt, 0);
    Pace::sleepMs(d);
    mCamera->setPTZRelative(r.sn, 0, 0, 0);
    return Next::Again;
}

void IfRunZivuACThread::exitSteps()
{
    if (mIsZoom2Mode) {
        if (r.zoom2Outcome == 1)
            log(ansi::Cyan, "[IfRunZivuACThread] zoom2 positioning finished: SUCCESS");
        else
            log(ansi::Failure, "[IfRunZivuACThread] zoom2 positioning finished: FAILED");
    }
    setBurstRequested(false);
    emit acFrameDivisorOverrideChanged(false, 0);
    mZivuAC->setACScanMode(SCAN_FULL, QStringLiteral("exit"));
    mZivuAC->exchangeAcInputEnabled(false);
    log(ansi::Cyan, "[IfRunZivuACThread] disable ACSync input on exit");
    if (r.ambigActive && mZivuAC->setAnalyserAmbig(false, false))
        log(ansi::Yellow, "[IfRunZivuACThread] exit cleanup: ACSync setAmbig(false)");
    Pace::sleepMs(1000);
    log(ansi::Cyan, "[IfRunZivuACThread] exit\n\n");
}
