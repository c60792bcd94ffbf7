#pragma once

// One camera channel of the calibration service ("zud1" to "zud3"): it owns
// the camera facade and the camera's MJPEG stream, and while a run is
// prepared or running the calibration engine with its scan and positioning
// threads. It feeds frames to the stream and a share of them to the engine,
// keeps the engine's PTZ snapshot, and offers the threads their camera
// operations (called on their own threads).

#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

#include "IfCameraInfo.h"
#include "ZivuACChannel.h"

class IfACCamera;
class IfRunZivuACScanThread;
class IfRunZivuACThread;
class IfZivuAutoCalibration;
class MjpegServer;
class ZivuVisionFactory;

class UiZivuACAuto : public QObject, public ZivuACChannel {
    Q_OBJECT
public:
    enum ChannelState { Idle, Preparing, Prepared, Running, Done, Canceling, Error };

    struct PrepareResult {
        quint64 generation = 0;
        QPointer<IfZivuAutoCalibration> engine;
        bool ok = false;
    };

    // mjpegPort 0 lets the system choose the stream's port.
    UiZivuACAuto(const QString &cameraId, const IfCameraInfo &info, quint16 mjpegPort, int channelNumber,
                 int qrTargetCount, bool debug, QObject *parent = nullptr);
    ~UiZivuACAuto() override;

    // 15 stays 15; anything else is 30.
    void setStartupFrameRate(int fps);
    // The vision workers of the engines this channel makes (null: the
    // calibration vision library's).
    void setVisionFactory(std::shared_ptr<ZivuVisionFactory> vision) { mVision = std::move(vision); }
    // Starts the stream server and opens the camera; false when either fails.
    bool initialize();

    QString cameraId() const { return mCameraId; }
    int channelNumber() const { return mChannelNumber; }
    int qrTargetCount() const { return mQrTargetCount; }
    quint16 mjpegPort() const;
    ChannelState state() const { return mState; }
    IfACCamera *camera() const { return mCamera; }
    IfZivuAutoCalibration *engine() const { return mEngine; }

    // Control (main thread).
    bool startPrepareACAsync(bool resetPtz);
    bool prepareAC();
    bool startPreparedScan(int, bool paused);
    bool startAC();
    void stopAC();
    void stopRunZivuACScan();
    void stopRunZivuAC();
    void pauseRunZivuACScan();
    bool moveToPrepareStartPTZ();
    void ensureZivuAC();
    void releaseZivuAC();
    bool isPreparing() const { return mState == Preparing || mState == Canceling; }
    bool isPrepared() const { return mState == Prepared; }
    bool isRunning() const { return mState == Running; }
    bool isDone() const { return mState == Done; }
    bool isModuleReady() const;
    bool isPrepareWorkerRunning() const { return mPrepareWatcher->isRunning(); }
    void setChannelState(ChannelState state, const QString &reason = QStringLiteral("OK"));

    // Frame-rate profile of the manager, and the positioning thread's own
    // override of the divisor.
    void setAcFrameDivisor(int divisor, int activeZudCount, const QString &burstOwner, bool burstRequested);
    void setAcFrameDivisorOverride(bool enabled, int divisor);
    void setMultiCameraThrottleEnabled(bool enabled);
    int acFrameDivisor() const { return mAcFrameDivisor; }
    int acFrameCounter() const { return mAcFrameCounter; }

    // Status and result objects of the HTTP interface.
    QString cameraName() const;
    QString cameraSN() const;
    QString mjpegUrl() const;
    QString cameraStatusString() const;
    QJsonObject statusObject() const;
    QJsonObject acAutoStatusObject();
    QJsonObject acAutoResultObject(bool allowPartial);
    QString acAutoStatusResponse();
    QString acAutoResultResponse(bool allowPartial);
    QString handleCommand(const QString &action);
    void refreshAutoStatusState();

    // ZivuACChannel: called by the scan and positioning threads.
    QString getZIVU81PrimaryZudSN() override;
    bool getPTZValue(const QString &sn, float *pan, float *tilt, float *zoom) override;
    float readCurrentZoomRatio() override;
    bool setPTZRatio(const QString &sn, int pan, int tilt, int zoomTenths, int framing) override;
    bool setUSBCmd(const QString &sn, const QString &type, const QString &selector, const QString &value,
                   const QString &valueType) override;
    void setPTZValue(const QString &sn, int type, int value) override;
    void setPTZRelative(const QString &sn, int dPan, int dTilt, int dZoom) override;
    void setRunZivuACBBoxRangeOverride(int min, int max) override;
    void startRunZivuAC() override;
    void resumeRunZivuACScan() override;
    void setPTZValue(const QString &sn, int pan, int tilt, int zoom);

signals:
    void prepareFinished(const QString &cameraId, bool ok, bool canceled);
    void burstRequestedChanged(const QString &cameraId, bool requested);

public slots:
    void onCameraFrame(QByteArray jpegData, int width, int height);
    void onUpdatePtzSnapshot();
    void onPrepareFinished();

private:
    void startRunZivuACScan(int, bool paused);
    void logACResultStatsOnce(const QString &reason);
    QString tag() const { return mCameraId.toUpper(); }

    const QString mCameraId;
    const IfCameraInfo mCameraInfo;
    const quint16 mMjpegPortSetting;
    const int mChannelNumber;
    const int mQrTargetCount;
    const bool mDebug;
    int mStartupFrameRate = 30;

    std::shared_ptr<ZivuVisionFactory> mVision;
    IfACCamera *mCamera = nullptr;
    MjpegServer *mMjpegServer = nullptr;
    IfZivuAutoCalibration *mEngine = nullptr;
    IfRunZivuACScanThread *mScanThread = nullptr;
    std::atomic<IfRunZivuACThread *> mRunThread{nullptr};
    ChannelState mState = Idle;
    QTimer mSnapshotTimer;
    QFutureWatcher<PrepareResult> *mPrepareWatcher = nullptr;
    quint64 mPrepareGeneration = 0;

    bool mResultStatsPending = false;
    bool mResultStatsLogged = false;
    std::atomic<bool> mRunSucceeded{false};
    // Used on the scan thread only.
    bool mBBoxRangeOverridePending = false;
    int mBBoxRangeOverrideMin = 0;
    int mBBoxRangeOverrideMax = 0;

    // Frame-rate throttling.
    int mAcFrameCounter = 0;
    int mPreviewFrameCounter = 0;
    int mAcFrameDivisor = 7;
    int mBaseAcFrameDivisor = 7;
    bool mAcFrameDivisorOverrideEnabled = false;
    int mAcFrameDivisorOverride = 0;
    int mActiveZudCount = 1;
    QString mBurstOwnerCameraId;
    bool mBurstRequested = false;
    bool mMultiCameraThrottleEnabled = false;
};
