#pragma once

// Per-camera controller of the calibration service. It owns the vision
// library's marker analyser and object detector, feeds them camera frames
// with the PTZ snapshot, turns their results into a tracked code and its
// position, and keeps the bookkeeping of a calibration run (scan angles,
// committed codes, run and target status) for the scan and positioning
// threads and the service's HTTP API.
//
// Lives on the main thread; every member locks its own data, so the scan and
// positioning threads may call it directly.

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "VuriACTypes.h"

class ZivuAnalyser;
class ZivuDetector;
class ZivuVisionFactory;

namespace cv {
class QRCodeDetector;
}

// One committed (positioned) code.
struct CodeInfo {
    int32_t index = 0;
    float lonCx = 0, latCy = 0, lonW = 0, latH = 0;
    float zoom = 0;
    float zudPan = 0, zudTilt = 0, zudZoom = 0;
    float eqrLonCx = 0, eqrLatCy = 0;
    int32_t reserved[4] = {-1, -1, -1, -1};
    bool twoFace = false;
    ZiviriCoord coord;
};

// The scan angles as the scan thread chooses its targets by them.
struct ZivuScanAngles {
    struct Done {
        float eqrLonCx;
        float eqrLatCy;
        bool twoFace;
    };
    std::vector<Done> done;                          // one per committed code
    std::vector<std::pair<float, float>> skip;       // dedup-skip angles
    std::vector<std::pair<float, float>> pending;    // pending-small angles with at most one try
};

// Status numbers of the run and of each target.
enum ZivuAutoStatus : int {
    ZivuStatusNone = 0,
    ZivuStatusPending = 1,
    ZivuStatusDetecting1x = 2,
    ZivuStatusDetecting2x = 3,
    ZivuStatusPositioning = 4,
    ZivuStatusCalibrated = 5,
    ZivuStatusDone = 6,
    ZivuStatusNotPositioned = 7,
    ZivuStatusNotLevel = 8,
};

class IfZivuAutoCalibration : public QObject {
    Q_OBJECT

public:
    // The library's workers unless a factory is given (tests script them).
    explicit IfZivuAutoCalibration(QObject *parent = nullptr,
                                   std::shared_ptr<ZivuVisionFactory> vision = nullptr);
    // Stops no thread: the owner calls stopAC() first.
    ~IfZivuAutoCalibration() override;

    // ---- life cycle and set-up
    void setDebugPrefix(const QString &name);
    QString debugPrefix() const { return mDebugPrefix; }
    QString debugImageFileName(const QString &name) const;
    bool beginPrepareAC();
    bool loadEqrModule();
    bool finishPrepareAC();
    void startAC();
    void stopAC();
    bool hasAnalyser() const;
    bool hasDetector() const;
    void resetACResultStats();
    void logACResultStats(const QString &camera, const QString &reason);
    void setVuriSide(int side);
    void setPTZ(float pan, float tilt, float zoom);
    void getPTZ(float &pan, float &tilt, float &zoom) const;
    static std::string getResourcePath(const std::string &name);

    // ---- scan mode
    bool setACScanMode(ScanMode mode, const QString &phase);
    ScanMode getACScanMode() const;
    void clearACData();
    static QString scanModeName(int mode);

    // ---- frames and detector output
    void sendVideoFrame(const uchar *jpeg, int size);
    bool sendEqrFrame();
    unsigned int getLastEqrSeq() const;
    int getQrCodeCount() const;
    std::vector<EqrObj> getEqrObjects() const;
    std::vector<DetRes> getDetResults() const;
    void clearEqrResults();
    // Forgets the detector's known targets (EqrSync::clearEqr); nothing
    // without a detector.
    void clearDetectorTargets();
    int detectArucoQr(std::vector<cv::Rect> &boxes);

    // Frames go to the analyser only while this is set; returns the old value.
    bool exchangeAcInputEnabled(bool enabled);
    bool isAcInputEnabled() const { return mAcInputEnabled.load(); }

    // The analyser's two-code mode (ACSync::setAmbig) under the code-analysis
    // lock; false without an analyser.
    bool setAnalyserAmbig(bool ambig, bool keep);

    // ---- debug images and panorama hooks (no image is written)
    void requestSaveDetectedQrImage();
    void requestSaveCalibratedQrImage();
    int savedDetectedQrImageCount() const;
    void clearPanRefFrames() {}
    void preparePanoFromDetectedQrs(const std::vector<double> &) {}
    bool shouldUsePanoSyncImage() const { return false; }
    bool isPanoSyncImageReady() const { return false; }
    bool getPanoImage(QByteArray &out) const;

    // ---- scan bookkeeping
    void seedTrackLock(double cx, double cy, double area);
    void beginTwoSimilarSelection();
    void addDedupSkipAngle(float eqrLonCx, float eqrLatCy);
    void addPendingSmall(float eqrLonCx, float eqrLatCy);
    void notePendingSmallEntered(float eqrLonCx, float eqrLatCy);
    void resetSessionCategory();
    void setSessionTwoFace();
    void setSessionExcludedSmall();
    void setDebugDetBoxes(const std::vector<cv::Rect> &boxes, int trackedIndex);
    void clearDebugDetBoxes();
    void getDebugDetBoxes(std::vector<cv::Rect> &boxes, int &trackedIndex) const;
    void clearCodeInfos();
    void resetAutoStatus(int targetCount);
    void clearAutoStatus();
    void setAutoScanStatus(int status);
    void setQrAutoStatus(int index, int status);
    void setCurrentPositioningStage(const QString &stage);
    QString getCurrentPositioningStage() const;
    void setCurrentPositioningIdentity(const ZiviriCoord &identity);
    void clearCurrentPositioningIdentity();
    bool getCurrentPositioningIdentity(ZiviriCoord &out) const;
    QString getACAutoStatus() const;
    std::vector<int> getCalibratedDevOrders(int maxDevOrder) const;
    void addNotLevelDevOrder(int devOrder);
    std::vector<int> getNotLevelDevOrders(int maxDevOrder) const;
    std::vector<int> getCalibratedDevOrderOrients(int count) const;
    std::vector<CodeInfo> getZivuACAutoResult() const;
    // Copies taken under the code-info lock, without the result dump.
    std::vector<CodeInfo> codeInfos() const;
    ZivuScanAngles scanAngles() const;

    // ---- result processing
    unsigned int getLastDetectFrameId() const;
    void resetTrackTarget();
    void getDetectedCodeStatus(int &count, int &singleFrames, bool &seenTwo) const;
    int getTrackTargetState() const;
    void setPositioningZoom2Mode(bool on);
    bool getTrackYaw(double &yaw) const;
    bool getTrackTargetCenter(double &x, double &y) const;

    // ---- code commit and result texts
    bool appendCodeInfo(float lonCx, float latCy, float lonW, float latH, float zoom, float zudPan,
                        float zudTilt, float zudZoom, float eqrLonCx, float eqrLatCy);
    QString getACStatus() const;
    QString getACResult();

    // ---- code position selection
    void getTargetCenter(double &cx, double &cy) const;
    // The positioning thread's reset of the tracked centre to "none".
    void resetTargetCenter();
    unsigned int getCxCyUpdateVersion() const;
    bool getCurrentZiviriCoord(ZiviriCoord &out);
    bool getCurrentCodeVersion(CodeVer &ver);
    bool getZiviriForResult(double pan, double tilt, double zoom, ZiviriCoord &out);
    bool getLastZiviriCoord(ZiviriCoord &out, unsigned int *frameId, ScanMode *mode) const;
    void setTemporalResult(const std::vector<ZiviriCoord> &samples);
    bool consumeTemporalResult(ZiviriCoord &out, int *count);
    void resetTemporalResult();
    bool computeOpBaseline(double &baseline, int &used) const;
    static ZiviriCoord averageZiviriSolutions(const std::vector<ZiviriCoord> &solutions);
    static double orientOffset(int orient);
    static double opForCheck(const ZiviriCoord &coord);
    // |IEEE remainder(a - b, 180)|: the difference of two axes, 0..90.
    static double axialDifference(double a, double b);

public slots:
    void slotACResult(uint frameId);
    void slotACGetCxCy(int Cx, int Cy, int Seq, int Cnt);
    void slotEqrResult(uint seq);

private:
    template <typename... Items>
    void log(const char *colour, const Items &...items) const;
    void resetStateLocked();
    void clearTrackedAnalysisLocked();
    void resetIdentityLocked();
    static ZiviriCoord resetCoord(int depth);
    void logZoom2Study(uint frameId, const std::vector<ZiviriCoord> &solutions,
                       const std::vector<double> &probs);

    std::shared_ptr<ZivuVisionFactory> mVision;

    // Analyser-side state.
    mutable QMutex mStateMutex;
    uint32_t mAcFrameId = 0;
    uint32_t mLastDetectFrameId = 0;
    bool mTrackValid = false;
    double mTrackCx = 0, mTrackCy = 0, mTrackArea = 0;
    double mTrackYaw = 0;
    bool mTrackYawValid = false;
    bool mYawJumpGuard = false;
    float mTrackPan = 0, mTrackTilt = 0, mTrackZoom = 0;
    int32_t mTrackTargetState = 0;
    bool mPositioningZoom2Mode = false;
    int32_t mCodesInFrame = 0;
    int32_t mSingleCodeFrames = 0;
    bool mSeenTwoCodes = false;
    bool mWaitForPair = false;
    int32_t mWaitForPairCount = 0;
    int32_t mCalQuality = 0;
    uint32_t mCalReason = 0;
    bool mCalQualityValid = false;
    uint32_t mResultCount = 0;
    uint32_t mMaxResultId = 0;
    std::unique_ptr<ZivuAnalyser> mAcSync;
    std::vector<cv::Point> mTrackedCorners;
    std::vector<cv::Point> mLastFreshCorners;
    int32_t mSameBboxCount = 0;
    ScanMode mAcScanMode = SCAN_FULL;
    ZiviriCoord mCurrentCoord;
    bool mCurrentCoordValid = false;
    uint32_t mCurrentFrameId = 0;
    ScanMode mCurrentMode = SCAN_FULL;

    // The PTZ snapshot: written by the main thread, read by the workers'
    // threads, so each value is atomic.
    std::atomic<float> mPan{0}, mTilt{0}, mZoom{0};

    mutable QMutex mCenterMutex;
    int32_t mCx = 960, mCy = 540, mCxCySeq = -1, mCxCyCnt = -1;
    uint32_t mCxCyVersion = 0;

    mutable QMutex mEqrMutex;
    std::vector<DetRes> mDetResults;
    std::vector<EqrObj> mEqrObjects;
    uint32_t mLastEqrSeq = 0;

    mutable QMutex mCodeInfoMutex;
    std::vector<CodeInfo> mCodeInfos;
    std::vector<float> mDedupSkipLon, mDedupSkipLat;
    std::vector<int> mNotLevelDevOrders;
    std::vector<float> mPendingSmallLon, mPendingSmallLat;
    std::vector<int> mPendingSmallTries;
    int32_t mNextCodeInfoIndex = 0;

    std::atomic<bool> mSessionTwoFace{false};
    std::atomic<bool> mSessionExcludedSmall{false};
    std::atomic<bool> mAcInputEnabled{false};

    mutable QMutex mDebugBoxMutex;
    std::vector<cv::Rect> mDebugDetBoxes;
    int32_t mDebugTrackedIndex = -1;

    mutable QMutex mTemporalMutex;
    ZiviriCoord mTemporalResult;
    bool mTemporalResultValid = false;
    int32_t mTemporalSampleCount = 0;

    mutable QMutex mAutoStatusMutex;
    int32_t mAutoScanStatus = 0;
    std::vector<int> mQrAutoStatus;
    ZiviriCoord mPositioningIdentity;
    bool mPositioningIdentityValid = false;
    QString mPositioningStage;

    mutable QMutex mFrameMutex;
    cv::Mat mLatestFrame;

    mutable QMutex mDebugImageMutex;
    bool mSaveDetectedQrImageRequested = false;
    bool mSaveCalibratedQrImageRequested = false;
    int32_t mSavedDetectedQrImageCount = 0;

    // Used by one thread only, or set before the threads start.
    uint32_t mEqrSeq = 0;             // scan thread
    int32_t mEqrAcceptedCount = 0;    // scan thread
    std::unique_ptr<ZivuDetector> mEqrSync;
    std::unique_ptr<cv::QRCodeDetector> mArucoDetector;  // positioning thread
    int32_t mVuriSide = 0;
    bool mPtzLogged = false;
    float mLoggedPan = 0, mLoggedTilt = 0, mLoggedZoom = 0;
    int32_t mLastZoom2Pick = -1;      // positioning thread
    double mLastZoom2PickOP = 0;      // positioning thread
    QString mDebugPrefix = QStringLiteral("[ZUD?]");
    QString mCameraLabel = QStringLiteral("ZUD");
};

// The service's clean-up hook for debug output images; nothing to do here.
void cleanupZivuACDebugOutputImages();

#include "ZivuLog.h"

template <typename... Items>
void IfZivuAutoCalibration::log(const char *colour, const Items &...items) const
{
    zivu::log(mDebugPrefix, colour, items...);
}
