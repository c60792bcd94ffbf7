// The sweep of the scan thread: phases, stops, captures, PTZ moves, pauses
// and the outcomes of the positioning runs.

#include "IfRunZivuACScanThread.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

#include "IfZivuAutoCalibration.h"
#include "ZivuACChannel.h"
#include "ZivuPace.h"
#include "ZivuScanGeometry.h"

using namespace zivu;

IfRunZivuACScanThread::IfRunZivuACScanThread(ZivuACChannel *channel, IfZivuAutoCalibration *engine,
                                             QObject *parent)
    : QThread(parent), mCamera(channel), mZivuAC(engine)
{
    mActiveConfig = mScanConfig;
}

IfRunZivuACScanThread::~IfRunZivuACScanThread() = default;

QString IfRunZivuACScanThread::debugPrefix() const
{
    return mZivuAC ? mZivuAC->debugPrefix() : QStringLiteral("[ZUD?]");
}

void IfRunZivuACScanThread::setTartgetQRCodeNum(int n)
{
    QMutexLocker lock(&mTargetMutex);
    mRemainingTargets = n;
    mTargetQRCodeNum = n;
    mCalibratedCount = 0;
    mActiveTargetIndex = -1;
}

void IfRunZivuACScanThread::setScanConfig(float tilt, float panFrom, float panTo, float panStep, float zoom,
                                          bool processTargets)
{
    QMutexLocker lock(&mConfigMutex);
    mScanConfig = {tilt, panFrom, panTo, panStep, zoom, processTargets};
}

void IfRunZivuACScanThread::setSecondScanConfig(bool enabled, float tilt, float panFrom, float panTo, float panStep,
                                                float zoom, bool processTargets)
{
    QMutexLocker lock(&mConfigMutex);
    mSecondScanEnabled = enabled;
    mSecondScanConfig = {tilt, panFrom, panTo, panStep, zoom, processTargets};
}

IfRunZivuACScanThread::ScanConfig IfRunZivuACScanThread::currentConfig() const
{
    QMutexLocker lock(&mConfigMutex);
    return mPhaseActive ? mActiveConfig : mScanConfig;
}

bool IfRunZivuACScanThread::isZoom2Mode() const
{
    return currentConfig().zoom >= 2.0f;
}

int IfRunZivuACScanThread::phaseStatus() const
{
    return isZoom2Mode() ? ZivuStatusDetecting2x : ZivuStatusDetecting1x;
}

IfRunZivuACScanThread::ActiveTarget IfRunZivuACScanThread::activeTarget() const
{
    QMutexLocker lock(&mActiveTargetMutex);
    return mActiveTarget;
}

void IfRunZivuACScanThread::pauseScan()
{
    QMutexLocker lock(&mPauseMutex);
    mPaused = true;
}

void IfRunZivuACScanThread::resumeScan()
{
    log(ansi::Cyan, "[IfRunZivuACScanThread] resumeScan");
    QMutexLocker lock(&mPauseMutex);
    mPaused = false;
    mPauseCondition.wakeAll();
}

bool IfRunZivuACScanThread::waitIfPaused()
{
    QMutexLocker lock(&mPauseMutex);
    while (mPaused && !isInterruptionRequested())
        mPauseCondition.wait(&mPauseMutex);
    return !isInterruptionRequested();
}

bool IfRunZivuACScanThread::waitAfterTarget()
{
    QMutexLocker lock(&mPauseMutex);
    mPaused = true;
    while (mPaused) {
        if (isInterruptionRequested())
            break;
        mPauseCondition.wait(&mPauseMutex);
    }
    return !isInterruptionRequested();
}

void IfRunZivuACScanThread::run()
{
    log(ansi::Cyan, "[IfRunZivuACScanThread] start");
    if (!mCamera || !mZivuAC) {
        log(ansi::Failure, "[IfRunZivuACScanThread] invalid mCamera or mZivuAC");
        if (mZivuAC)
            mZivuAC->clearAutoStatus();
        return;
    }
    const QString sn = mCamera->getZIVU81PrimaryZudSN();
    mSn = sn;
    if (sn.isEmpty()) {
        log(ansi::Failure, "[IfRunZivuACScanThread] empty primary camera SN");
        mZivuAC->clearAutoStatus();
        return;
    }
    if (!waitIfPaused()) {
        mZivuAC->clearAutoStatus();
        return;
    }

    int targets = 0;
    {
        QMutexLocker lock(&mTargetMutex);
        if (mRemainingTargets == 0) {
            log(ansi::Cyan, "[IfRunZivuACScanThread] target QR codes is 0, exit scan thread");
            mZivuAC->setAutoScanStatus(ZivuStatusDone);
            return;
        }
        targets = mTargetQRCodeNum;
        mCalibratedCount = 0;
        mActiveTargetIndex = -1;
    }

    const ScanConfig phase1 = currentConfig();
    mZivuAC->resetAutoStatus(targets);
    mZivuAC->setAutoScanStatus(phase1.zoom >= 2.0f ? ZivuStatusDetecting2x : ZivuStatusDetecting1x);
    mZivuAC->clearCodeInfos();
    mZivuAC->clearPanRefFrames();
    mZivuAC->clearDetectorTargets();

    mHandledEqrIds.clear();
    mLastEqrSeq = mZivuAC->getLastEqrSeq();
    mLastQrCount = 0;
    mZoom1SeenValid = false;
    mZoom1SeenPanMin = mZoom1SeenPanMax = 0;
    QElapsedTimer elapsed;
    elapsed.start();

    {
        QMutexLocker lock(&mConfigMutex);
        mActiveConfig = phase1;
        mPhaseActive = true;
    }
    dynamicScan(phase1, "phase1");

    int remaining = 0;
    {
        QMutexLocker lock(&mTargetMutex);
        remaining = mRemainingTargets;
    }
    bool secondEnabled = false;
    ScanConfig second;
    {
        QMutexLocker lock(&mConfigMutex);
        secondEnabled = mSecondScanEnabled;
        second = mSecondScanConfig;
    }
    if (!isInterruptionRequested() && (remaining > 0 || remaining == -1) && std::fabs(phase1.zoom - 1.0f) < 0.01f &&
        secondEnabled) {
        mZivuAC->clearDetectorTargets();
        mZivuAC->clearEqrResults();
        mHandledEqrIds.clear();
        mLastEqrSeq = mZivuAC->getLastEqrSeq();
        mLastQrCount = 0;

        const std::vector<CodeInfo> infos = mZivuAC->codeInfos();
        std::vector<float> pans;
        for (const CodeInfo &info : infos)
            pans.push_back(info.zudPan);
        float fromLo = 0, fromHi = 0;
        const PanRange range =
            phase2PanRange(pans, remaining, mZoom1SeenValid, mZoom1SeenPanMin, mZoom1SeenPanMax, &fromLo, &fromHi);
        const QString seen = mZoom1SeenValid ? QStringLiteral("[%1,%2]")
                                                   .arg(QString::number(mZoom1SeenPanMin, 'f', 1),
                                                        QString::number(mZoom1SeenPanMax, 'f', 1))
                                             : QStringLiteral("none");
        log(ansi::Cyan, "[IfRunZivuACScanThread] phase2 derived pan range from phase1:", "codeInfos=",
            int(infos.size()), joined(", fromCompleted=[", fromLo, ",", fromHi, "]"), ", zoom1SeenPan=", seen,
            ", startPan=", range.start, ", endPan=", range.end);

        ScanConfig phase2 = second;
        phase2.panFrom = range.start;
        phase2.panTo = range.end;
        dynamicScan(phase2, "phase2");
    }

    {
        QMutexLocker lock(&mConfigMutex);
        mPhaseActive = false;
    }
    mZivuAC->setAutoScanStatus(ZivuStatusDone);
    log(ansi::Cyan, "[IfRunZivuACScanThread] total scan elapsed(ms):", Pace::elapsedMs(elapsed));
    log(ansi::Cyan, "[IfRunZivuACScanThread] exit");
}

void IfRunZivuACScanThread::dynamicScan(const ScanConfig &phase, const char *phaseName)
{
    {
        QMutexLocker lock(&mConfigMutex);
        mActiveConfig = phase;
        mPhaseActive = true;
    }
    mZivuAC->setAutoScanStatus(phase.zoom >= 2.0f ? ZivuStatusDetecting2x : ZivuStatusDetecting1x);

    float step = phase.panStep;
    if (std::fabs(step) <= 1e-5f)
        step = 20;
    const float range = phase.panTo - phase.panFrom;
    if (range > 0 && step < 0)
        step = -step;
    else if (range < 0)
        step = -std::fabs(step);

    int remaining = 0;
    {
        QMutexLocker lock(&mTargetMutex);
        remaining = mRemainingTargets;
    }
    log(ansi::Cyan, "[IfRunZivuACScanThread] dynamic scan", phaseName, "from", phase.panFrom, "to", phase.panTo,
        "with step", step, "at tilt", phase.tilt, ", zoom=", phase.zoom, ", target QR code num:", remaining);

    const QString &sn = mSn;
    float pan = phase.panFrom;
    for (;;) {
        if (isInterruptionRequested())
            return;
        {
            QMutexLocker lock(&mTargetMutex);
            if (mRemainingTargets == 0) {
                requestInterruption();
                return;
            }
        }
        if ((step >= 0 && pan > phase.panTo + 0.5f) || (step < 0 && pan < phase.panTo - 0.5f))
            return;

        float curPan = 0, curTilt = 0;
        mCamera->getPTZValue(sn, &curPan, &curTilt, nullptr);
        const float zr = mCamera->readCurrentZoomRatio();
        if (zr <= 0) {
            Pace::sleepMs(200);
            continue;
        }
        moveToPanTiltZoom(sn, pan, phase.tilt, phase.zoom);
        if (isInterruptionRequested())
            return;

        // A lens coming back from a high zoom needs longer to settle.
        std::vector<int> settle;
        if (phase.zoom == 1.0f) {
            if (zr >= 3.0f) {
                settle.push_back(3000);
                if (zr > 4.5f)
                    settle.push_back(1000);
                if (zr > 6.0f)
                    settle.push_back(1000);
                if (zr > 7.5f)
                    settle.push_back(1000);
            }
        } else {
            if (zr > 5.0f)
                settle.push_back(1000);
            if (zr > 7.5f)
                settle.push_back(1000);
        }
        for (int ms : settle) {
            log(ansi::White, QStringLiteral("[IfRunZivuACScanThread] sleep %1ms").arg(ms));
            Pace::sleepMs(ms);
        }
        log(ansi::White, "[IfRunZivuACScanThread] sleep 2000ms");
        Pace::sleepMs(2000);
        if (zr >= 3.0f) {
            log(ansi::Yellow, "[IfRunZivuACScanThread] clear AC data!");
            mZivuAC->clearACData();
        }
        captureAndProcess(sn, true);
        pan += step;
    }
}

bool IfRunZivuACScanThread::captureAndProcess(const QString &sn, bool requireCountChange)
{
    if (!mZivuAC)
        return false;
    const unsigned int prevSeq = mLastEqrSeq;
    QElapsedTimer timer;
    timer.start();
    if (!mZivuAC->sendEqrFrame()) {
        log(ansi::Failure, "[IfRunZivuACScanThread] captureAndProcess: sendEqrFrame failed");
        return false;
    }
    unsigned int newSeq = 0;
    if (!waitForEqrResult(prevSeq, newSeq, 30000)) {
        log(ansi::Failure, "[IfRunZivuACScanThread] captureAndProcess: no EQR result");
        return false;
    }
    mLastEqrSeq = newSeq;
    log(ansi::Yellow, "[IfRunZivuACScanThread] captureAndProcess: prevSeq=", prevSeq, "newSeq=", newSeq,
        "elapsed(ms)=", Pace::elapsedMs(timer));

    const int count = mZivuAC->getQrCodeCount();
    const int old = mLastQrCount;
    mLastQrCount = count;
    if (count == old && requireCountChange) {
        log(ansi::Yellow, "[IfRunZivuACScanThread] captureAndProcess: QR count not changed");
        return false;
    }
    if (count < 1) {
        log(ansi::Yellow, "[IfRunZivuACScanThread] captureAndProcess: no QR code detected");
        return false;
    }
    if (currentConfig().processTargets)
        return processEqrTargets(sn);
    log(ansi::Yellow, "[IfRunZivuACScanThread] captureAndProcess: processTargets disabled, skip PTZ");
    return false;
}

bool IfRunZivuACScanThread::waitForEqrResult(unsigned int prevSeq, unsigned int &lastSeq, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    if (isInterruptionRequested())
        return false;
    for (;;) {
        lastSeq = mZivuAC->getLastEqrSeq();
        if (lastSeq != prevSeq)
            return true;
        if (timeoutMs > 0 && Pace::elapsedMs(timer) >= timeoutMs) {
            log(ansi::Failure, "[IfRunZivuACScanThread] waitForEqrResult timeout:", "prevSeq=", prevSeq,
                ", lastSeq=", lastSeq, ", timeoutMs=", timeoutMs);
            return false;
        }
        Pace::sleepMs(100);
        if (isInterruptionRequested())
            return false;
    }
}

bool IfRunZivuACScanThread::moveToPanTiltZoom(const QString &sn, float pan, float tilt, float zoom)
{
    if (!mCamera)
        return false;
    float curPan = 0, curTilt = 0;
    mCamera->getPTZValue(sn, &curPan, &curTilt, nullptr);
    if (zoom >= 3.0f)
        tilt += 1.0f;
    log(ansi::Yellow, joined("[IfRunZivuACScanThread] moveToPanTiltZoom: cur=(", curPan, ",", curTilt, ",", 0, ")",
                             " target=(", pan, ",", tilt, ",", zoom, ")"));
    sendPanTiltZoom(sn, pan, tilt, zoom, 1);

    for (int attempt = 1;; ++attempt) {
        QElapsedTimer poll;
        poll.start();
        while (Pace::elapsedMs(poll) <= 2999 && !isInterruptionRequested()) {
            float p = 0, t = 0;
            if (mCamera->getPTZValue(sn, &p, &t, nullptr) && std::fabs(p - pan) <= 2.0f &&
                std::fabs(t - tilt) <= 2.0f)
                return true;
            Pace::sleepMs(200);
        }
        sendPanTiltZoom(sn, pan, tilt, zoom, attempt + 1);
        if (isInterruptionRequested() || attempt == 3)
            break;
    }
    log(ansi::Failure, "[IfRunZivuACScanThread] moveToPanTiltZoom: timeout waiting for PTZ to reach target");
    return false;
}

void IfRunZivuACScanThread::sendPanTiltZoom(const QString &sn, float pan, float tilt, float zoom, int attempt)
{
    if (attempt > 1)
        log(ansi::Yellow, "[IfRunZivuACScanThread] setPTZ retry attempt", attempt);
    const int z = zoomTenths(zoom);
    const bool ratioOk = mCamera->setPTZRatio(sn, roundHalfUp(pan), roundHalfUp(tilt), z, 1);
    log(ansi::Yellow, "[IfRunZivuACScanThread] macOS setPTZRatio targetZoom0p1=", z, ", ok=", ratioOk);
    const bool usbOk = mCamera->setUSBCmd(sn, QStringLiteral("HIDVO"), QStringLiteral("ptz_z_ratio"),
                                          QString::number(z), QString());
    log(ansi::Yellow, "[IfRunZivuACScanThread] macOS setUSBCmd ptz_z_ratio=", z, ", ok=", usbOk);
}

void IfRunZivuACScanThread::onQRCodeCalibratedOk()
{
    if (mZivuAC)
        mZivuAC->exchangeAcInputEnabled(false);
    const ActiveTarget target = activeTarget();
    float pan = 0, tilt = 0, zoom = 0;
    if (mZivuAC)
        mZivuAC->getPTZ(pan, tilt, zoom);

    const float scale = std::max(target.scanZoom, 1.0f);
    const int side = std::max(target.detW, target.detH);
    const bool committed =
        mZivuAC && target.valid &&
        mZivuAC->appendCodeInfo(target.targetPan, target.targetTilt, float(kHfov / scale * side / kFrameW),
                                float(kVfov / scale * side / kFrameH), target.scanZoom, pan, tilt, zoom,
                                target.eqrLonCx, target.eqrLatCy);
    if (!committed) {
        {
            QMutexLocker lock(&mTargetMutex);
            mActiveTargetIndex = -1;
        }
        if (mZivuAC) {
            mZivuAC->setAutoScanStatus(phaseStatus());
            mZivuAC->clearACData();
        }
        log(ansi::Red,
            "[IfRunZivuACScanThread] QR positioning result rejected; unsupported QR v1 or missing target, resume scan");
        return;
    }

    int before = -1;
    int remaining = 0;
    {
        QMutexLocker lock(&mTargetMutex);
        before = mActiveTargetIndex;
        if (mTargetQRCodeNum > 0 && before >= 0) {
            ++mCalibratedCount;
            mActiveTargetIndex = -1;
        }
        if (mRemainingTargets > 0)
            --mRemainingTargets;
        remaining = mRemainingTargets;
    }
    ZiviriCoord identity;
    int slot = -1;
    const bool usedIdentity = mZivuAC->getCurrentPositioningIdentity(identity) && identity.DevOrder > 0;
    if (usedIdentity) {
        slot = identity.DevOrder - 1;
        mZivuAC->setQrAutoStatus(slot, ZivuStatusCalibrated);
    }
    log(ansi::Cyan, "[IfRunZivuACScanThread] QR calibrated status update:", "activeTargetIndex=", before,
        "calibratedIndex=", slot, "usedPositioningIdentity=", usedIdentity, "remaining=", remaining);
    mZivuAC->setAutoScanStatus(remaining == 0 ? int(ZivuStatusDone) : phaseStatus());
    if (remaining == 0) {
        log(ansi::Cyan, "[IfRunZivuACScanThread] target QR codes reached, stop scan");
        requestInterruption();
        resumeScan();
    } else if (remaining > 0) {
        log(ansi::Cyan, "[IfRunZivuACScanThread] target QR codes remaining:", remaining);
    }
}

void IfRunZivuACScanThread::onQRCodeCalibrationFailed(bool skipAngle, bool notLevel)
{
    int slot = -1;
    {
        QMutexLocker lock(&mTargetMutex);
        slot = mActiveTargetIndex;
        mActiveTargetIndex = -1;
    }
    if (!mZivuAC || slot < 0)
        return;
    if (skipAngle) {
        const ActiveTarget target = activeTarget();
        if (target.valid)
            mZivuAC->addDedupSkipAngle(target.eqrLonCx, target.eqrLatCy);
    }
    mZivuAC->setAutoScanStatus(phaseStatus());
    if (notLevel)
        log(ansi::Red, "[IfRunZivuACScanThread] QR not level, keep Not Level status and resume scan");
    else
        log(ansi::Red, "[IfRunZivuACScanThread] QR calibration failed, revert to detecting: targetSlot=", slot);
}
