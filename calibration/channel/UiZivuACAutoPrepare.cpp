// Preparation of the engine and the start of a run.

#include "UiZivuACAuto.h"

#include "IfACCamera.h"
#include "IfRunZivuACScanThread.h"
#include "IfRunZivuACThread.h"
#include "IfZivuAutoCalibration.h"

#include <QDebug>
#include <QtConcurrent>

namespace {

constexpr int kStartZoomTenths = 10;
constexpr int kStartFraming = 1;

QString word(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

bool UiZivuACAuto::moveToPrepareStartPTZ()
{
    if (!mCamera || !mCamera->isOpened())
        return false;
    const QString logTag = QStringLiteral("[%1]").arg(tag());
    const QString sn = mCamera->cameraSN();
    if (sn.isEmpty()) {
        qDebug().noquote() << "\x1b[91;107m" + logTag << "[VuriACApp] prepare PTZ reset skipped: empty camera SN\x1b[0m";
        return false;
    }
    float p0 = 0, t0 = 0, p1 = 0, t1 = 0;
    const bool readBefore = getPTZValue(sn, &p0, &t0, nullptr);
    const float z0 = readCurrentZoomRatio();
    const bool ptzOk = setPTZRatio(sn, 0, 0, kStartZoomTenths, kStartFraming);
    const bool usbOk = setUSBCmd(sn, QStringLiteral("HIDVO"), QStringLiteral("ptz_z_ratio"),
                                 QString::number(kStartZoomTenths), QString());
    const bool readAfter = getPTZValue(sn, &p1, &t1, nullptr);
    const float z1 = readCurrentZoomRatio();
    qDebug().noquote() << "\x1b[93m" + logTag << "[VuriACApp] prepare PTZ reset: zudSN=" << sn
                       << "before(p,t,z)=" << p0 << t0 << z0 << "after(p,t,z)=" << p1 << t1 << z1
                       << "ok(readB,readA,ptz,usb)=" << word(readBefore && z0 > 0) << word(readAfter && z1 > 0)
                       << word(ptzOk) << word(usbOk) << "\x1b[0m";
    return ptzOk && usbOk;
}

bool UiZivuACAuto::startPrepareACAsync(bool resetPtz)
{
    if (!mCamera || !mCamera->isOpened()) {
        qWarning() << "[VuriACApp] startPrepareACAsync failed: camera is not opened";
        setChannelState(Error, QStringLiteral("ERROR_OPEN_CAMERA_FAILED"));
        return false;
    }
    if (mState == Preparing || mState == Canceling)
        return true;
    ensureZivuAC();
    if (resetPtz)
        moveToPrepareStartPTZ();
    if (!mEngine) {
        releaseZivuAC();
        setChannelState(Error, QStringLiteral("ERROR_PREPARE_FAILED"));
        return false;
    }
    if (mState == Prepared || mState == Running || mState == Done) {
        QTimer::singleShot(0, this, [this] { emit prepareFinished(mCameraId, true, false); });
        return true;
    }
    if (!mEngine->beginPrepareAC()) {
        releaseZivuAC();
        setChannelState(Error, QStringLiteral("ERROR_PREPARE_FAILED"));
        return false;
    }
    const quint64 generation = ++mPrepareGeneration;
    const QPointer<IfZivuAutoCalibration> engine = mEngine;
    setChannelState(Preparing);
    // The model load is slow; the worker touches no member of the channel.
    mPrepareWatcher->setFuture(QtConcurrent::run([generation, engine] {
        PrepareResult result;
        result.generation = generation;
        result.engine = engine;
        result.ok = engine && engine->loadEqrModule();
        return result;
    }));
    return true;
}

void UiZivuACAuto::onPrepareFinished()
{
    const PrepareResult result = mPrepareWatcher->future().resultCount() > 0 ? mPrepareWatcher->result() : PrepareResult();
    if (result.generation != mPrepareGeneration || result.engine.data() != mEngine) {
        qWarning() << "[VuriACApp] ignored stale prepare result:" << tag() << "resultGeneration=" << result.generation
                   << "currentGeneration=" << mPrepareGeneration;
        if (result.engine && result.engine.data() != mEngine) {
            result.engine->stopAC();
            result.engine->deleteLater();
        }
        return;
    }
    const bool canceled = mState == Canceling;
    if (result.ok && !canceled && mEngine->finishPrepareAC()) {
        setChannelState(Prepared);
        emit prepareFinished(mCameraId, true, false);
        return;
    }
    if (!canceled)
        qWarning() << "[VuriACApp] prepareAC failed:" << tag();
    releaseZivuAC();
    const QString reason = canceled ? QStringLiteral("OK") : QStringLiteral("ERROR_PREPARE_FAILED");
    logACResultStatsOnce(reason);
    setChannelState(canceled ? Idle : Error, reason);
    mSnapshotTimer.stop();
    emit prepareFinished(mCameraId, false, canceled);
}

bool UiZivuACAuto::prepareAC()
{
    if (!mCamera || !mCamera->isOpened()) {
        qWarning() << "[VuriACApp] prepareAC failed: camera is not opened";
        setChannelState(Error, QStringLiteral("ERROR_OPEN_CAMERA_FAILED"));
        return false;
    }
    ensureZivuAC();
    moveToPrepareStartPTZ();
    if (!mEngine) {
        setChannelState(Error, QStringLiteral("ERROR_PREPARE_FAILED"));
        return false;
    }
    if (mState == Prepared || mState == Running || mState == Done)
        return true;
    if (mEngine->beginPrepareAC() && mEngine->loadEqrModule() && mEngine->finishPrepareAC() &&
        mEngine->hasAnalyser() && mEngine->hasDetector()) {
        setChannelState(Prepared);
        return true;
    }
    qWarning() << "[VuriACApp] prepareAC failed: VuriAC module is not ready";
    releaseZivuAC();
    setChannelState(Error, QStringLiteral("ERROR_PREPARE_FAILED"));
    return false;
}

bool UiZivuACAuto::startPreparedScan(int, bool paused)
{
    if (!isModuleReady()) {
        qWarning() << "[VuriACApp] startPreparedScan failed: VuriAC module is not ready";
        return false;
    }
    mEngine->clearEqrResults();
    mEngine->clearCodeInfos();
    mEngine->clearPanRefFrames();
    mEngine->resetACResultStats();
    mResultStatsPending = true;
    mResultStatsLogged = false;
    mAcFrameDivisorOverrideEnabled = false;
    mAcFrameDivisorOverride = 0;
    mAcFrameDivisor = qMax(mBaseAcFrameDivisor, 1);
    mAcFrameCounter = mAcFrameDivisor * (mChannelNumber - 1) / qMax(mActiveZudCount, 1);
    mPreviewFrameCounter = 0;
    setChannelState(Running);
    mSnapshotTimer.start();
    onUpdatePtzSnapshot();
    startRunZivuACScan(1, paused);
    return true;
}

bool UiZivuACAuto::startAC()
{
    if (!prepareAC())
        return false;
    if (startPreparedScan(1, false))
        return true;
    stopAC();
    return false;
}

void UiZivuACAuto::startRunZivuACScan(int, bool paused)
{
    ensureZivuAC();
    if (!mEngine)
        return;
    if (!mScanThread) {
        mScanThread = new IfRunZivuACScanThread(this, mEngine, this);
        IfRunZivuACScanThread *thread = mScanThread;
        connect(thread, &QThread::finished, this, [this, thread] {
            if (mScanThread == thread) {
                mScanThread = nullptr;
                thread->deleteLater();
            }
        });
    }
    mScanThread->setTartgetQRCodeNum(mQrTargetCount);
    mScanThread->setSecondScanConfig(true, 5, 30, -30, -10, 2, true);
    mScanThread->setScanConfig(10, -60, 60, 20, 1, true);
    if (mScanThread->isRunning()) {
        mScanThread->resumeScan();
        return;
    }
    if (paused)
        mScanThread->pauseScan();
    mScanThread->start(QThread::InheritPriority);
}

void UiZivuACAuto::startRunZivuAC()
{
    // Runs on the scan thread.
    if (!mEngine)
        return;
    IfRunZivuACThread *thread = mRunThread.load();
    if (!thread) {
        // Made without parent and handed to the channel's thread, so that its
        // deletion runs on the main thread's event loop.
        thread = new IfRunZivuACThread(this, mEngine);
        thread->moveToThread(this->thread());
        connect(thread, &IfRunZivuACThread::burstRequestedChanged, this,
                [this](bool requested) { emit burstRequestedChanged(mCameraId, requested); });
        connect(thread, &IfRunZivuACThread::acFrameDivisorOverrideChanged, this,
                &UiZivuACAuto::setAcFrameDivisorOverride);
        connect(thread, &IfRunZivuACThread::calibrationSucceeded, this, [this] {
            mRunSucceeded = true;
            if (mScanThread)
                mScanThread->onQRCodeCalibratedOk();
        });
        connect(thread, &QThread::finished, this, [this, thread] {
            emit burstRequestedChanged(mCameraId, false);
            setAcFrameDivisorOverride(false, 0);
            const bool succeeded = mRunSucceeded.exchange(false);
            if (!succeeded && mScanThread)
                mScanThread->onQRCodeCalibrationFailed(thread->skipAngle(), thread->notLevel());
            IfRunZivuACThread *expected = thread;
            if (mRunThread.compare_exchange_strong(expected, nullptr))
                thread->deleteLater();
            if (mScanThread)
                mScanThread->resumeScan();
        });
        mRunThread = thread;
    }
    if (thread->isRunning())
        return;
    mRunSucceeded = false;
    thread->setZoom2Mode(mScanThread && mScanThread->isZoom2Mode());
    thread->setMultiCameraThrottleEnabled(mMultiCameraThrottleEnabled);
    if (mBBoxRangeOverridePending) {
        thread->setBBoxSizeRangeOverride(mBBoxRangeOverrideMin, mBBoxRangeOverrideMax);
        mBBoxRangeOverridePending = false;
    }
    thread->start(QThread::InheritPriority);
}
