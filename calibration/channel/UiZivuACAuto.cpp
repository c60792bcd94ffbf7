#include "UiZivuACAuto.h"

#include "IfACCamera.h"
#include "IfRunZivuACScanThread.h"
#include "IfRunZivuACThread.h"
#include "IfZivuAutoCalibration.h"
#include "MjpegServer.h"
#include "VuriACConfig.h"

#include <QDebug>

namespace {

constexpr int kSnapshotIntervalMs = 500;
constexpr int kCaptureWidth = 1920, kCaptureHeight = 1080;

int clampTargetCount(int n)
{
    return n <= 0 ? VuriACConfig::kQrDefaultCount : qBound(VuriACConfig::kQrMinCount, n, VuriACConfig::kQrMaxCount);
}

// Stops a thread that may sleep in its pause; it is deleted from the event loop.
template <typename Thread>
void stopThread(Thread *thread)
{
    thread->requestInterruption();
    thread->quit();
    thread->wait();
    thread->deleteLater();
}

} // namespace

UiZivuACAuto::UiZivuACAuto(const QString &cameraId, const IfCameraInfo &info, quint16 mjpegPort, int channelNumber,
                           int qrTargetCount, bool debug, QObject *parent)
    : QObject(parent),
      mCameraId(cameraId.toLower()),
      mCameraInfo(info),
      mMjpegPortSetting(mjpegPort),
      mChannelNumber(channelNumber),
      mQrTargetCount(clampTargetCount(qrTargetCount)),
      mDebug(debug)
{
    mCamera = new IfACCamera(this);
    connect(mCamera, &IfACCamera::frameReady, this, &UiZivuACAuto::onCameraFrame, Qt::QueuedConnection);
    mSnapshotTimer.setInterval(kSnapshotIntervalMs);
    connect(&mSnapshotTimer, &QTimer::timeout, this, &UiZivuACAuto::onUpdatePtzSnapshot);
    mPrepareWatcher = new QFutureWatcher<PrepareResult>(this);
    connect(mPrepareWatcher, &QFutureWatcherBase::finished, this, &UiZivuACAuto::onPrepareFinished);
}

UiZivuACAuto::~UiZivuACAuto()
{
    if (mPrepareWatcher->isRunning()) {
        setChannelState(Canceling);
        mPrepareWatcher->waitForFinished();
        releaseZivuAC();
        setChannelState(Idle);
    }
    stopAC();
    if (mCamera)
        mCamera->close();
}

void UiZivuACAuto::setStartupFrameRate(int fps) { mStartupFrameRate = fps == 15 ? 15 : 30; }

quint16 UiZivuACAuto::mjpegPort() const { return mMjpegServer ? mMjpegServer->serverPort() : mMjpegPortSetting; }

bool UiZivuACAuto::initialize()
{
    if (!mMjpegServer) {
        auto *server = new MjpegServer(mMjpegPortSetting, this);
        // A stream nobody serves must not be advertised.
        if (!server->isListening()) {
            delete server;
            return false;
        }
        mMjpegServer = server;
    }
    if (mCamera->isOpened())
        return true;
    mCamera->setProperty("tovoacappStartupFrameRate", mStartupFrameRate);
    if (!mCameraInfo.isUsable())
        return mCamera->openFirstCamera(kCaptureWidth, kCaptureHeight);
    return mCamera->openCamera(mCameraInfo, kCaptureWidth, kCaptureHeight, mChannelNumber);
}

void UiZivuACAuto::onCameraFrame(QByteArray jpegData, int, int)
{
    bool preview = true;
    if (mMultiCameraThrottleEnabled)
        preview = (mPreviewFrameCounter++ % 2) == 0;
    if (mMjpegServer && preview)
        mMjpegServer->sendFrame(jpegData);
    if (mState != Running || !mEngine)
        return;
    ++mAcFrameCounter;
    if (mAcFrameCounter % qMax(1, mAcFrameDivisor) == 0)
        mEngine->sendVideoFrame(reinterpret_cast<const uchar *>(jpegData.constData()), jpegData.size());
}

void UiZivuACAuto::onUpdatePtzSnapshot()
{
    if (mState != Running || !mEngine || !mCamera)
        return;
    float pan = 0, tilt = 0;
    // A failed read keeps the previous snapshot: frames analysed at a wrong
    // angle would commit codes at wrong positions.
    if (!getPTZValue(cameraSN(), &pan, &tilt, nullptr))
        return;
    const float zoom = readCurrentZoomRatio();
    if (zoom > 0)
        mEngine->setPTZ(pan, tilt, zoom);
}

float UiZivuACAuto::readCurrentZoomRatio()
{
    if (!mCamera)
        return -1;
    int value = 0;
    if (mCamera->getOptionInt(QStringLiteral("ptz_z_ratio_s"), &value, QStringLiteral("HIDVO")) && value > 0)
        return value / 10.0f;
    return -1;
}

void UiZivuACAuto::stopAC()
{
    if (mState == Preparing || mState == Canceling) {
        // The prepare worker still uses the engine; its completion releases it.
        setChannelState(Canceling);
        stopRunZivuACScan();
        stopRunZivuAC();
        return;
    }
    stopRunZivuACScan();
    stopRunZivuAC();
    releaseZivuAC();
    setChannelState(Idle);
}

void UiZivuACAuto::stopRunZivuACScan()
{
    IfRunZivuACScanThread *thread = mScanThread;
    if (!thread)
        return;
    mScanThread = nullptr;
    thread->resumeScan();
    stopThread(thread);
}

void UiZivuACAuto::stopRunZivuAC()
{
    if (IfRunZivuACThread *thread = mRunThread.exchange(nullptr))
        stopThread(thread);
}

void UiZivuACAuto::pauseRunZivuACScan()
{
    if (mScanThread)
        mScanThread->pauseScan();
}

void UiZivuACAuto::resumeRunZivuACScan()
{
    if (mScanThread)
        mScanThread->resumeScan();
}

void UiZivuACAuto::ensureZivuAC()
{
    if (mEngine)
        return;
    mEngine = new IfZivuAutoCalibration(this, mVision);
    mEngine->setDebugPrefix(tag());
}

void UiZivuACAuto::releaseZivuAC()
{
    if (mPrepareWatcher->isRunning()) {
        qWarning() << "[VuriACApp] releaseZivuAC skipped while prepare worker is running:" << tag();
        return;
    }
    if (!mEngine)
        return;
    logACResultStatsOnce(QStringLiteral("release"));
    mEngine->stopAC();
    delete mEngine;
    mEngine = nullptr;
}

bool UiZivuACAuto::isModuleReady() const
{
    return mEngine && (mState == Prepared || mState == Running || mState == Done);
}

void UiZivuACAuto::setChannelState(ChannelState state, const QString &reason)
{
    const bool endState = state == Idle || state == Done || state == Canceling || state == Error;
    if (endState)
        logACResultStatsOnce(reason);
    mState = state;
    if (endState)
        mSnapshotTimer.stop();
}

void UiZivuACAuto::logACResultStatsOnce(const QString &reason)
{
    if (!mResultStatsPending || mResultStatsLogged || !mEngine)
        return;
    mEngine->logACResultStats(tag(), reason);
    mResultStatsPending = false;
    mResultStatsLogged = true;
}

void UiZivuACAuto::setAcFrameDivisor(int divisor, int activeZudCount, const QString &burstOwner, bool burstRequested)
{
    const int d = divisor < 2 ? 1 : divisor;
    const int e = mAcFrameDivisorOverrideEnabled ? qMax(1, mAcFrameDivisorOverride) : d;
    const int c = activeZudCount < 2 ? 1 : activeZudCount;
    if (d == mBaseAcFrameDivisor && e == mAcFrameDivisor && c == mActiveZudCount &&
        burstOwner == mBurstOwnerCameraId && burstRequested == mBurstRequested)
        return;
    mBaseAcFrameDivisor = d;
    mAcFrameDivisor = e;
    mActiveZudCount = c;
    mBurstOwnerCameraId = burstOwner;
    mBurstRequested = burstRequested;
    mAcFrameCounter = (mChannelNumber - 1) * mAcFrameDivisor / mActiveZudCount;
    qDebug().noquote() << "\x1b[93m[UiZivuACAuto] AC frame divisor updated: camera=" << tag()
                       << "activeZudCount=" << c << "acFrameDivisor=" << e << "\x1b[0m";
}

void UiZivuACAuto::setAcFrameDivisorOverride(bool enabled, int divisor)
{
    const int d = divisor < 2 ? 1 : divisor;
    const int e = enabled ? d : qMax(1, mBaseAcFrameDivisor);
    if (enabled == mAcFrameDivisorOverrideEnabled && d == mAcFrameDivisorOverride && e == mAcFrameDivisor)
        return;
    mAcFrameDivisorOverrideEnabled = enabled;
    mAcFrameDivisorOverride = d;
    mAcFrameDivisor = e;
    mAcFrameCounter = (mChannelNumber - 1) * e / qMax(mActiveZudCount, 1);
    qDebug().noquote() << "\x1b[93m[UiZivuACAuto] AC frame divisor override: camera=" << tag()
                       << "enabled=" << (enabled ? "true" : "false") << "acFrameDivisor=" << e << "\x1b[0m";
}

void UiZivuACAuto::setMultiCameraThrottleEnabled(bool enabled)
{
    if (enabled == mMultiCameraThrottleEnabled)
        return;
    mMultiCameraThrottleEnabled = enabled;
    mPreviewFrameCounter = 0;
    qInfo() << "[VuriACApp]" << tag() << "multi-camera preview throttle" << (enabled ? "enabled" : "disabled");
}

// Operations of the scan and positioning threads: they read only mCamera,
// which is set once in the constructor; the layer below serialises access.

QString UiZivuACAuto::getZIVU81PrimaryZudSN() { return mCamera ? mCamera->cameraSN() : QString(); }

bool UiZivuACAuto::getPTZValue(const QString &sn, float *pan, float *tilt, float *zoom)
{
    return mCamera && mCamera->getPTZValue(sn, pan, tilt, zoom);
}

void UiZivuACAuto::setPTZValue(const QString &sn, int pan, int tilt, int zoom)
{
    if (mCamera)
        mCamera->setPTZValue(sn, pan, tilt, zoom);
}

void UiZivuACAuto::setPTZValue(const QString &sn, int type, int value)
{
    if (mCamera)
        mCamera->setPTZValue(sn, type, value);
}

void UiZivuACAuto::setPTZRelative(const QString &sn, int dPan, int dTilt, int dZoom)
{
    if (mCamera)
        mCamera->setPTZRelative(sn, dPan, dTilt, dZoom);
}

bool UiZivuACAuto::setPTZRatio(const QString &sn, int pan, int tilt, int zoomTenths, int framing)
{
    return mCamera && mCamera->setPTZRatio(sn, pan, tilt, zoomTenths, framing);
}

bool UiZivuACAuto::setUSBCmd(const QString &sn, const QString &type, const QString &selector, const QString &value,
                             const QString &valueType)
{
    return mCamera && mCamera->setUSBCmd(sn, type, selector, value, valueType);
}

void UiZivuACAuto::setRunZivuACBBoxRangeOverride(int min, int max)
{
    mBBoxRangeOverrideMin = min;
    mBBoxRangeOverrideMax = max;
    mBBoxRangeOverridePending = true;
}
