// The steps of a positioning run: phase changes, clean-up, the burst
// request, waiting for a fresh analysis result, zoom pulses, focus recovery,
// the entry into the identify phase and the pan/tilt step with its gate.

#include "IfRunZivuACThread.h"

#include <cmath>

#include "IfZivuAutoCalibration.h"
#include "ZivuACChannel.h"
#include "ZivuPace.h"

using namespace zivu;

namespace {
constexpr int kFocusAttempts = 2;
constexpr int kFocusWaitMs = 10000;
constexpr int kLightDivisor = 10;
}  // namespace

QString IfRunZivuACThread::phaseWord(int phase)
{
    switch (phase) {
    case 0:
        return QStringLiteral("detect-size");
    case 1:
        return QStringLiteral("identify");
    case 2:
        return QStringLiteral("center-qr");
    case 3:
        return QStringLiteral("full");
    default:
        return QStringLiteral("unknown");
    }
}

void IfRunZivuACThread::setPhase(int phase)
{
    const int old = r.phase;
    r.phase = phase;
    static const ScanMode modes[] = {SCAN_QR_ONLY, SCAN_QR_MARK, SCAN_QR_ONLY, SCAN_FULL};
    const ScanMode mode = phase >= 0 && phase <= 3 ? modes[phase] : SCAN_FULL;
    const QString word = phaseWord(phase);
    mZivuAC->setCurrentPositioningStage(word);
    mZivuAC->setACScanMode(mode, word);
    emit acFrameDivisorOverrideChanged(phase != 3, phase == 3 ? 0 : kLightDivisor);
    setBurstRequested(phase == 3);

    if (phase == 1 && (phase != old || !r.identifyWaitLogged)) {
        ZiviriCoord coord;
        unsigned int resultId = 0;
        ScanMode lastMode = SCAN_FULL;
        if (mZivuAC->getLastZiviriCoord(coord, &resultId, &lastMode)) {
            r.identifyBaseId = resultId;
            log(ansi::Blue, "[IfRunZivuACThread] identify phase waits for fresh QR_MARK identity:",
                "baseZiviriResultId=", resultId, "lastScanMode=", IfZivuAutoCalibration::scanModeName(lastMode),
                "lastDevOrder=", coord.DevOrder, "lastOrient=", coord.Orient);
        } else {
            r.identifyBaseId = 0;
            log(ansi::Blue, "[IfRunZivuACThread] identify phase waits for first QR_MARK identity");
        }
        r.identifyWaitLogged = true;
    }

    if (phase != old) {
        resetGate(true);
        r.focusAttempts = 0;
        r.focusDirection = -1;
        r.reacquireWait = r.reacquireWaitLeft = r.reacquireNudges = 0;
        if (phase != 3) {
            r.fullBaseId = 0;
            r.fullFresh = false;
        }
        log(ansi::Blue, "[IfRunZivuACThread] positioning phase:", "phase=", word, "scanMode=",
            IfZivuAutoCalibration::scanModeName(mode), "lightDivisorOverride=", phase != 3);
    }
}

void IfRunZivuACThread::resetGate(bool withBrake)
{
    r.gateCount = 0;
    r.gateLastId = 0;
    if (withBrake) {
        r.timeoutCount = 0;
        r.brakeActive = false;
        r.brakeBaseId = 0;
    }
}

void IfRunZivuACThread::cleanupPositioning()
{
    mZivuAC->exchangeAcInputEnabled(false);
    setBurstRequested(false);
    emit acFrameDivisorOverrideChanged(false, 0);
    mZivuAC->setACScanMode(SCAN_FULL, QStringLiteral("cleanup"));
    mZivuAC->clearCurrentPositioningIdentity();
    mZivuAC->clearACData();
}

void IfRunZivuACThread::setBurstRequested(bool requested)
{
    if (requested == r.burstRequested)
        return;
    r.burstRequested = requested;
    emit burstRequestedChanged(requested);
    log(ansi::DarkYellow, "[IfRunZivuACThread] burst request", requested ? "enabled" : "disabled");
}

bool IfRunZivuACThread::waitFreshResult(unsigned int baseId, int batch, int timeoutMs)
{
    const int t = timeoutMs < 0 ? 4 * r.intervalMs : timeoutMs;
    QElapsedTimer timer;
    timer.start();
    unsigned int id = latestResultId();
    while (!isInterruptionRequested() && id == baseId) {
        const qint64 elapsed = Pace::elapsedMs(timer);
        if (elapsed >= t) {
            log(ansi::Red, "[IfRunZivuACThread] wait fresh AC result timeout", "baseResultId=", baseId,
                "currentResultId=", id, "batchCount=", batch, "timeoutMs=", t);
            return false;
        }
        Pace::sleepMs(std::min<qint64>(std::max<qint64>(t - elapsed, 1), 50));
        id = latestResultId();
    }
    if (id == baseId)
        return false;
    log(ansi::Yellow, "[IfRunZivuACThread] wait fresh done:", "id", baseId, "->", id, "batch=", batch);
    return true;
}

void IfRunZivuACThread::zoomPulse(int direction, int pulseMs, int afterMs)
{
    // The picture changes while the lens moves: the next two good checks do not count.
    r.okCount = 0;
    r.okStreak.clear();
    r.softMissCount = 0;
    r.farMissCount = 0;
    r.postZoomSettle = 2;
    mCamera->setPTZValue(r.sn, 9, direction);
    Pace::sleepMs(pulseMs);
    mCamera->setPTZValue(r.sn, 9, 0);
    if (afterMs > 0)
        Pace::sleepMs(afterMs);
}

void IfRunZivuACThread::zoomInSettle(double zoom)
{
    zoomPulse(1, 150, 0);
    int settle = 0;
    if (zoom > 6)
        settle += 500;
    if (zoom > 7)
        settle += 500;
    if (zoom > 8)
        settle += 1000;
    if (zoom > 9)
        settle += 1000;
    if (zoom > 10)
        settle += 1000;
    Pace::sleepMs(settle);
    sleepInterval(4);
}

bool IfRunZivuACThread::focusRecovery()
{
    if (r.focusAttempts >= kFocusAttempts) {
        log(ansi::Failure, "[IfRunZivuACThread] focus recovery exhausted, resume scan", "attempts=", r.focusAttempts);
        return true;
    }
    ++r.focusAttempts;
    const unsigned int base = latestResultId();
    log(ansi::Red, "[IfRunZivuACThread] focus loss recovery: AF pulse", "dir=",
        r.focusDirection > 0 ? "zoom-in" : "zoom-out", "attempt=", r.focusAttempts, "max=", kFocusAttempts,
        "waitMs=", kFocusWaitMs);
    zoomPulse(r.focusDirection, 100, 0);
    r.focusDirection = -r.focusDirection;
    if (waitFreshResult(base, r.focusAttempts, kFocusWaitMs)) {
        r.focusAttempts = 0;
        r.focusDirection = -1;
    }
    return false;
}

void IfRunZivuACThread::enterIdentify(double cx, double cy, double area)
{
    if (cx >= 0)
        mZivuAC->seedTrackLock(cx, cy, area);
    mZivuAC->clearACData();
    mZivuAC->exchangeAcInputEnabled(true);
    r.identifyEntryZoom = mCamera->readCurrentZoomRatio();
    r.lastSeenResultId = latestResultId();
    r.acFrames = 0;
    setPhase(1);
}

IfRunZivuACThread::Next IfRunZivuACThread::centringStep()
{
    const AcStatus &s = r.st;
    r.stepScale = s.maxOffset <= 160 ? 4.0 : 2.0;
    const float z = mCamera->readCurrentZoomRatio();
    if (z <= 0) {
        sleepInterval();
        r.alreadyFound = true;
        return Next::Again;
    }
    r.gain = zoomGain(z);
    r.nearStep = s.maxOffset <= 160;
    r.batch = r.nearStep ? 2 : 4;
    r.moved = false;
    r.brakeSkip = false;
    setBurstRequested(r.phase == 3);

    double tol = s.tol;
    r.nearCenterCount = (s.reason & RECL_DFT_WRN) && std::fabs(s.dx) <= tol && std::fabs(s.dy) <= tol
                            ? r.nearCenterCount + 1
                            : 0;
    if (r.nearCenterCount > 3) {
        log(ansi::Yellow, "[IfRunZivuACThread] RECL_DFT_WRN fine dead zone enabled", "nearCenterCount=",
            r.nearCenterCount, "deadZoneX=", 10, "deadZoneY=", 10);
        tol = 10;
    }
    const bool panOut = s.dx < -tol || s.dx > tol;
    const bool tiltOut = s.dy < -tol || s.dy > tol;
    const int panDir = s.dx < -tol ? -1 : s.dx > tol ? 1 : 0;
    const int tiltDir = s.dy < -tol ? 1 : s.dy > tol ? -1 : 0;
    if (panOut && tiltOut)
        ptStep("diagonal", panDir, tiltDir, true, s.maxOffset);
    else if (panOut)
        ptStep("pan only", panDir, 0, false, std::fabs(s.dx));
    else if (tiltOut)
        ptStep("tilt only", 0, tiltDir, true, std::fabs(s.dy));

    if (r.brakeSkip) {
        if (focusRecovery()) {
            cleanupPositioning();
            return Next::End;
        }
        r.alreadyFound = true;
        return Next::Again;
    }
    if (r.moved) {
        r.alreadyFound = true;
        return Next::Sleep;
    }

    // Near the centre: size the code.
    resetGate(true);
    log(ansi::Yellow, "[IfRunZivuACThread] cal_res=0, bbox already near center");
    if (!s.boxInRange) {
        const bool in = s.width < r.minBBoxSize || s.height < r.minBBoxSize;
        log(ansi::Yellow, "[IfRunZivuACThread] cal_res=0, centered but bbox size off, zoom", in ? "in" : "out",
            "width=", s.width, "height=", s.height);
        zoomPulse(in ? 1 : -1, 200, 2 * r.intervalMs);
    }
    r.alreadyFound = true;
    return Next::Sleep;
}

void IfRunZivuACThread::ptStep(const char *move, int panDir, int tiltDir, bool tiltInvolved, double offsetPx)
{
    const int batchSize = std::max(r.batch, 1);
    const PulseTiming timing = ptStepTiming(offsetPx, r.stepScale, r.gain, tiltInvolved, panDir != 0 && tiltDir != 0,
                                            mIsZoom2Mode && !r.ambigActive);
    const unsigned int id = latestResultId();

    if (r.brakeActive) {
        if (id == r.brakeBaseId) {
            log(ansi::Red, "[IfRunZivuACThread] stale bbox brake active (focus loss), skip PT step", "phase=",
                phaseWord(r.phase), "scanMode=", IfZivuAutoCalibration::scanModeName(mZivuAC->getACScanMode()),
                "move=", move, "panDir=", panDir, "tiltDir=", tiltDir, "baseResultId=", r.brakeBaseId,
                "latestResultId=", id, "timeoutCount=", r.timeoutCount);
            mCamera->setPTZRelative(r.sn, 0, 0, 0);
            r.moved = true;
            r.brakeSkip = true;
            return;
        }
        log(ansi::Green, "[IfRunZivuACThread] stale bbox brake released", "baseResultId=", r.brakeBaseId,
            "latestResultId=", id, "timeoutCount=", r.timeoutCount);
        resetGate(true);
        r.gateLastId = id;
    } else if (r.gateLastId != 0 && id != r.gateLastId) {
        log(ansi::Yellow, "[IfRunZivuACThread] fresh result advanced:", "id", r.gateLastId, "->", id, "gate=",
            r.gateCount);
        resetGate(true);
        r.gateLastId = id;
    }
    if (r.gateCount == 0)
        r.gateLastId = id;
    r.acted = r.acted || offsetPx <= 320;

    log(ansi::Yellow, "[IfRunZivuACThread] PT step:", "phase=", phaseWord(r.phase), "cal_res=", r.st.calRes,
        "offsetDx=", r.st.dx, "offsetDy=", r.st.dy, "move=", move, "panDir=", panDir, "tiltDir=", tiltDir,
        "duration=", timing.durationMs, "sleepMs=", timing.sleepMs);
    r.reacquirePan = panDir;
    r.reacquireTilt = tiltDir;
    r.reacquireMs = timing.sleepMs;
    mCamera->setPTZRelative(r.sn, panDir, tiltDir, 0);
    Pace::sleepMs(timing.sleepMs);
    mCamera->setPTZRelative(r.sn, 0, 0, 0);
    r.moved = true;

    if (++r.gateCount < batchSize)
        return;
    if (waitFreshResult(r.gateLastId, r.gateCount)) {
        r.timeoutCount = 0;
        r.brakeActive = false;
        r.brakeBaseId = 0;
    } else {
        const int limit = r.nearStep ? 2 : 1;
        if (++r.timeoutCount >= limit) {
            r.brakeActive = true;
            r.brakeBaseId = r.gateLastId;
            log(ansi::Red, "[IfRunZivuACThread] stale bbox brake enabled", "phase=", phaseWord(r.phase), "scanMode=",
                IfZivuAutoCalibration::scanModeName(mZivuAC->getACScanMode()), "freshGateMode=",
                r.nearStep ? "near" : "far", "baseResultId=", r.brakeBaseId, "latestResultId=", latestResultId(),
                "timeoutCount=", r.timeoutCount, "timeoutLimit=", limit);
        }
    }
    r.gateCount = 0;
    r.gateLastId = 0;
}
