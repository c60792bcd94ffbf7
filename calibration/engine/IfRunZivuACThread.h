#pragma once

// The positioning thread of one calibration channel: one run positions the
// camera on one QR target. It sizes up the codes in view (detect-size),
// learns the code's identity (identify), centres and sizes it (center-qr)
// and waits in the full pose analysis (full) for five good checks in a row,
// then emits calibrationSucceeded. Any other end fails this target only; the
// outcome flags tell the scan thread why.

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

#include <opencv2/core/types.hpp>

#include "VuriACTypes.h"
#include "ZivuPositioningMath.h"

class IfZivuAutoCalibration;
class ZivuACChannel;

class IfRunZivuACThread : public QThread {
    Q_OBJECT

public:
    IfRunZivuACThread(ZivuACChannel *channel, IfZivuAutoCalibration *engine, QObject *parent = nullptr);
    ~IfRunZivuACThread() override;

    // Set only while the thread does not run.
    void setZoom2Mode(bool on);
    void setMultiCameraThrottleEnabled(bool on);
    void setBBoxSizeRangeOverride(int min, int max);

    QString debugPrefix() const;
    // Outcome flags of the last run, read after it finished.
    bool skipAngle() const { return mSkipAngle; }
    bool notLevel() const { return mNotLevel; }

signals:
    void calibrationSucceeded();
    void burstRequestedChanged(bool requested);
    void acFrameDivisorOverrideChanged(bool enabled, int divisor);

protected:
    void run() override;

private:
    // How an iteration ends: the ordinary sleep, at once, or the end of the run.
    enum class Next { Sleep, Again, End, GoOn };
    enum class DetectMode { None, Single, Midpoint, Isolate };

    // The state of one run; it starts afresh with every target.
    struct Run {
        QString sn;
        int intervalMs = 500;
        int minBBoxSize = 240, maxBBoxSize = 480;
        double zoomLimit = 8.0;
        int phase = 0;
        int okCount = 0;
        std::vector<ZiviriCoord> okStreak;
        int softMissCount = 0, farMissCount = 0;
        int postZoomSettle = 0;
        bool alreadyFound = false;
        ZiviriCoord identity;
        bool identityValid = false;
        unsigned int identifyBaseId = 0;
        float identifyEntryZoom = -1;
        int acFrames = 0;
        unsigned int lastSeenResultId = 0;
        unsigned int fullBaseId = 0;
        bool fullFresh = false;
        int rollCount = 0;
        bool lostSeen = false;
        quint32 lostReason = 0;
        int lostRepeat = 0;
        bool forceZoomIn = false;
        int skipZoomCount = 0;
        int nudgeDirection = 1;
        int nearCenterCount = 0;
        bool ambigActive = false, ambigPhase = false, ambigRetryDisabled = false;
        unsigned int ambigStartVersion = 0;
        int reacquirePan = 0, reacquireTilt = 0, reacquireMs = 0;
        int reacquireWait = 0, reacquireWaitLeft = 0, reacquireNudges = 0;
        bool acted = false;
        bool burstRequested = false;
        int zoom2Outcome = 0;
        double avgOP = 0;
        int sampleCount = 0;
        bool opBaselineAvailable = false;
        unsigned int loopResultId = 0;

        // This iteration.
        QString status;
        zivu::AcStatus st;
        double tcx = 960, tcy = 540;

        // The pan/tilt step.
        int gateCount = 0;
        unsigned int gateLastId = 0;
        int timeoutCount = 0;
        bool brakeActive = false;
        unsigned int brakeBaseId = 0;
        bool moved = false, brakeSkip = false;
        int focusAttempts = 0;
        int focusDirection = -1;
        bool identifyWaitLogged = false;
        double stepScale = 4.0, gain = 1.0;
        int batch = 2;
        bool nearStep = true;

        // The detect-size phase.
        DetectMode mode = DetectMode::None;
        int frames = 0;
        int lastCount = -1;
        int sameCount = 0;
        bool foundAny = false;
        bool multiCodeSession = false;
        cv::Point2d target{0, 0};
        const char *detectColour = nullptr;
    };

    // The loop and its phase rules.
    bool startRun();
    Next statusStep();
    Next identifyRules();
    void refreshIdentity();
    Next centerQrRules();
    Next reacquireStep();
    Next notLevelEnd();
    void exitSteps();
    int ordinarySleepMs() const;

    // The steps.
    void setPhase(int phase);
    void cleanupPositioning();
    void setBurstRequested(bool requested);
    bool waitFreshResult(unsigned int baseId, int batch, int timeoutMs = -1);
    void zoomPulse(int direction, int pulseMs, int afterMs);
    void zoomInSettle(double zoom);
    bool focusRecovery();
    void enterIdentify(double cx, double cy, double area);
    Next centringStep();
    void ptStep(const char *move, int panDir, int tiltDir, bool tiltInvolved, double offsetPx);
    void resetGate(bool withBrake);
    static QString phaseWord(int phase);

    // The decision rules.
    Next generalRules();
    Next ambiguityEntry();
    Next ambiguityStep();
    Next successRules();
    Next missGate(int effCalRes);
    Next lostRules();
    Next centringRules();

    // The detect-size phase.
    Next detectSizeStep();
    Next countDecision(const std::vector<cv::Rect> &boxes, int count);
    Next singleMode(const std::vector<cv::Rect> &boxes, double zoom);
    Next midpointMode(const std::vector<cv::Rect> &boxes, double zoom);
    Next isolateMode(const std::vector<cv::Rect> &boxes, double zoom);
    void centerPulse(const char *label, cv::Point2d c, double dx, double dy, double deadZone, double zoom);
    void releaseIsolate(const char *reason, const cv::Rect &box, double zoom, int count);

    void sleepInterval(int factor = 1) const;
    unsigned int latestResultId() const;
    template <typename... Items>
    void log(const char *colour, const Items &...items) const;

    ZivuACChannel *mCamera;
    IfZivuAutoCalibration *mZivuAC;
    bool mIsZoom2Mode = false;
    bool mMultiCameraThrottle = false;
    bool mBBoxOverridePending = false;
    int mMinBBoxOverride = 0, mMaxBBoxOverride = 0;
    std::atomic<bool> mSkipAngle{false};
    std::atomic<bool> mNotLevel{false};
    Run r;
    QElapsedTimer mWatchdog;
};

#include "ZivuLog.h"

template <typename... Items>
void IfRunZivuACThread::log(const char *colour, const Items &...items) const
{
    zivu::log(debugPrefix(), colour, items...);
}
