#pragma once

// The scan thread of one calibration channel: sweeps the camera in pan at a
// fixed tilt and zoom, asks the engine's detector for QR targets at each
// stop, and hands each new target to a positioning run, sleeping until the
// channel resumes it. Phase 1 sweeps at zoom 1, phase 2 at zoom 2 over a pan
// range derived from phase 1.

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class IfZivuAutoCalibration;
class ZivuACChannel;

class IfRunZivuACScanThread : public QThread {
    Q_OBJECT

public:
    struct ScanConfig {
        float tilt = 10;
        float panFrom = -60;
        float panTo = 60;
        float panStep = 20;
        float zoom = 1;
        bool processTargets = true;
    };

    // The target handed to the positioning thread.
    struct ActiveTarget {
        bool valid = false;
        float targetPan = 0;
        float targetTilt = 0;
        float scanZoom = 1.0f;
        int detW = 0;
        int detH = 0;
        float eqrLonCx = 0;
        float eqrLatCy = 0;
    };

    IfRunZivuACScanThread(ZivuACChannel *channel, IfZivuAutoCalibration *engine, QObject *parent = nullptr);
    // Neither interrupts nor waits: the owner stops the thread first.
    ~IfRunZivuACScanThread() override;

    void setTartgetQRCodeNum(int n);
    void setScanConfig(float tilt, float panFrom, float panTo, float panStep, float zoom, bool processTargets);
    void setSecondScanConfig(bool enabled, float tilt, float panFrom, float panTo, float panStep, float zoom,
                             bool processTargets);
    ScanConfig currentConfig() const;
    bool isZoom2Mode() const;
    void pauseScan();
    void resumeScan();

    // Outcomes of a positioning run, called on the main thread.
    void onQRCodeCalibratedOk();
    void onQRCodeCalibrationFailed(bool skipAngle, bool notLevel);

    QString debugPrefix() const;
    ActiveTarget activeTarget() const;

protected:
    void run() override;

private:
    void dynamicScan(const ScanConfig &phase, const char *phaseName);
    bool captureAndProcess(const QString &sn, bool requireCountChange);
    bool waitForEqrResult(unsigned int prevSeq, unsigned int &lastSeq, int timeoutMs);
    bool moveToPanTiltZoom(const QString &sn, float pan, float tilt, float zoom);
    void sendPanTiltZoom(const QString &sn, float pan, float tilt, float zoom, int attempt);
    bool waitIfPaused();
    bool waitAfterTarget();
    bool processEqrTargets(const QString &sn);
    int phaseStatus() const;
    template <typename... Items>
    void log(const char *colour, const Items &...items) const;

    ZivuACChannel *mCamera;
    IfZivuAutoCalibration *mZivuAC;

    mutable QMutex mConfigMutex;
    ScanConfig mScanConfig;
    bool mSecondScanEnabled = true;
    ScanConfig mSecondScanConfig{5, 30, -30, -10, 2, true};
    ScanConfig mActiveConfig;
    bool mPhaseActive = false;

    QMutex mPauseMutex;
    QWaitCondition mPauseCondition;
    bool mPaused = false;

    QMutex mTargetMutex;
    int mRemainingTargets = -1;
    int mTargetQRCodeNum = -1;
    int mCalibratedCount = 0;
    int mActiveTargetIndex = -1;

    // Scan thread only.
    QString mSn;
    int mLastQrCount = 0;
    unsigned int mLastEqrSeq = 0;
    QSet<unsigned int> mHandledEqrIds;
    bool mZoom1SeenValid = false;
    float mZoom1SeenPanMin = 0;
    float mZoom1SeenPanMax = 0;

    mutable QMutex mActiveTargetMutex;
    ActiveTarget mActiveTarget;
};

#include "ZivuLog.h"

template <typename... Items>
void IfRunZivuACScanThread::log(const char *colour, const Items &...items) const
{
    zivu::log(debugPrefix(), colour, items...);
}
