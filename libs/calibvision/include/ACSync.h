#pragma once

// Marker analyser: a worker thread that finds the maker's calibration markers
// in camera frames, checks the logo inside the primary code, reads the marks
// below it, solves the camera pose and publishes the result under a lock.

#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "VuriACTypes.h"

namespace cv {
class SIFT;
class BFMatcher;
class QRCodeDetector;
}  // namespace cv

namespace vuriac {
class QrScanner;
}

class ACSync : public QThread {
    Q_OBJECT

public:
    // One row of marker geometry, millimetres.
    struct CodeProfile {
        uint32_t Ver;
        double CodeSize;
        double LogoSize;
        double PlaneGap;
        double BaseSize;
        double SideInset;
        double Zoom1;
        double Adj1;
        double Zoom2;
        double Adj2;
    };

    static const cv::Mat sCAMERA_MATRIX;
    static const cv::Mat sDIST_COEFFS;
    static const cv::Point2f sDEV_ORDERS[5];
    static const cv::Point2f sORIENTS[4];
    static const double sPnpSigma;
    static const CodeProfile sProfiles[2];

    explicit ACSync(QObject *parent = nullptr);
    // Owners stop the thread (mStop, wait) before deleting the object; a
    // thread still running is stopped here.
    ~ACSync() override;

    // Written by the owner; the worker ends at the top of its next cycle.
    std::atomic<bool> mStop{false};
    // Older callers name the stop flag this way.
    std::atomic<bool> &mStopRequested = mStop;
    // Device side 0..3 facing the camera; the worker updates it from the marks.
    std::atomic<int32_t> mVuriSide{1};

    bool SetLost(uint32_t moving, uint32_t still);
    bool SetScanMode(ScanMode mode);
    void InputImage(uint32_t id, cv::Mat &frame, double pan, double tilt, double zoom);
    void setAmbig(bool ambig, bool hold);
    void clearInfo();
    void invokeCxCy();

    bool GetVuriCode(uint32_t &id, std::vector<VuriCode> &codes);
    bool GetMarchInfo(uint32_t &id, std::vector<cv::Point> &corners,
                      std::vector<cv::KeyPoint> &keys, std::vector<cv::Point2f> &points);
    bool GetEnvtInfo(PoseEstimate &pose, EnvtPoints &points);
    bool GetCameraInfo(double zoom, WorldCoord &world);
    bool GetZiviriInfo(double pan, double tilt, double zoom, ZiviriCoord &out);
    bool GetZiviriAll(double pan, double tilt, double zoom, std::vector<ZiviriCoord> &coords,
                      std::vector<double> &probabilities);
    int32_t GetCalQuality(double zoom, uint32_t &reason);
    double zudAdjForZoom(double zoom);

    // Fills the identity fields and the position of the code's device for one
    // pose solution; empty matrices give the identity fields only.
    bool ziviriFromPose(const cv::Mat &rvec, const cv::Mat &tvec, double pan, double tilt,
                        double zoom, ZiviriCoord &out);

    static double sYawAbsDegree(const std::vector<cv::Point2f> &corners);
    static std::vector<cv::Point2f> sMakeCircle(float x, float y);
    static double sDarkRatio(const cv::Mat &grey, const cv::Mat &homography,
                             const std::vector<cv::Point2f> &circle);
    static int32_t sClassify(const double *ratios, uint32_t count);

signals:
    void emitResult(uint Id);
    void emitCxCy(int Cx, int Cy, int Seq, int Cnt);

protected:
    void run() override;

private:
    struct TrackedCentre {
        double x;
        double y;
    };

    bool DetectVuriTxt(cv::Mat &frame, ScanMode mode, std::vector<cv::Point2f> &corners,
                       CodeVer &ver, std::vector<VuriCode> &codes);
    bool DetectVuriLogo(cv::Mat &frame, std::vector<cv::Point2f> &corners,
                        std::vector<cv::KeyPoint> &keys, std::vector<cv::Point2f> &points);
    void DetectCheckbox(cv::Mat &frame, const std::vector<cv::Point2f> &corners, int &devOrder,
                        CodeOrient &orient);
    bool ConvertTo3D(bool ambig, const std::vector<cv::Point2f> &corners,
                     const std::vector<cv::KeyPoint> &keys, const std::vector<cv::Point2f> &points,
                     std::vector<cv::Mat> &rvecs, std::vector<cv::Mat> &tvecs,
                     std::vector<double> &errs);
    void applyProfile(const CodeProfile &row);
    void updateCxCy(double pan, double tilt, double zoom, const std::vector<cv::Point2f> &corners);
    void loadLogo();

    // Helpers that expect mResultMutex to be held by the caller.
    double adjForZoomLocked(double zoom) const;
    cv::Point3d cameraPositionLocked(const cv::Mat &rvec, const cv::Mat &tvec, double zoom) const;
    cv::Mat cameraMatrixFor(bool ambig) const;
    TrackedCentre trackedCentre() const;

    bool mHasResult = false;
    double mLogoSize = 0;
    double mLogoW = 295;
    double mLogoH = 295;
    double mHalfSize = 0;
    double mPlaneOffset = 0;
    double mBaseSize = 0;
    double mZoom1 = 0, mAdj1 = 0, mZoom2 = 0, mAdj2 = 0;
    // Written by the worker, read by GetCalQuality.
    std::atomic<uint32_t> mLostCode{0};
    std::atomic<uint32_t> mLostLogo{0};
    std::atomic<bool> mStill{false};
    uint32_t mLostLimitMoving = 5;
    uint32_t mLostLimitStill = 30;
    uint32_t mInputId = 0;
    uint32_t mResultId = 0;
    int32_t mResultDepth = 0;
    std::shared_ptr<cv::SIFT> mSift;
    std::shared_ptr<cv::BFMatcher> mMatcher;
    std::shared_ptr<cv::QRCodeDetector> mQrDetector;
    // The second outline finder of the code search and the decoder of every code.
    std::shared_ptr<vuriac::QrScanner> mArucoDetector;
    cv::Mat mImage;
    double mPan = 0, mTilt = 0, mZoom = 0;
    std::vector<cv::KeyPoint> mLogoKeys;
    cv::Mat mLogoDesc;
    std::vector<cv::Point3f> mEnvtPoints;
    std::vector<cv::Point> mCorners;
    std::vector<cv::KeyPoint> mMatchKeys;
    std::vector<cv::Point2f> mMatchPoints;
    std::vector<VuriCode> mCodes;
    bool mAmbig = false;
    bool mHold = false;
    // Zoom-centre tracking, guarded by mTrackMutex (taken alone, never nested).
    int32_t mCxCySeq = 0;
    int32_t mCxCyCnt = 0;
    double mCx = 960, mCy = 540;
    double mSweepPan = 0, mSweepTilt = 0;
    double mZoomMin = 0;
    double mLowX[4] = {}, mLowY[4] = {};
    double mZoomMax = 0;
    double mHighX[4] = {}, mHighY[4] = {};
    int32_t mDevOrder = -1;
    int32_t mOrient = -1;
    uint32_t mCodeVer = 0;
    ScanMode mScanMode = SCAN_FULL;
    QMutex mInputMutex;
    QMutex mResultMutex;
    mutable QMutex mTrackMutex;
    std::vector<cv::Mat> mRvecs;
    std::vector<cv::Mat> mTvecs;
    std::vector<double> mPnpErrs;
};
