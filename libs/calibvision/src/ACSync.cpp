#include "ACSync.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "QrScanner.h"

namespace {

// A frame whose code quadrilateral is smaller than this is too small to read
// the marks below the code.
constexpr double kMinMarkArea = 40000.0;

// The frame centre, which stands for "no measured zoom centre".
constexpr double kFrameCx = 960.0;
constexpr double kFrameCy = 540.0;

struct CxCySignal {
    int cx, cy, seq, cnt;
};

}  // namespace

ACSync::ACSync(QObject *parent)
    : QThread(parent)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_WARNING);
    qDebug() << "ACSync.ACSync() --- start ---";
    mSift = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
    mMatcher = cv::BFMatcher::create(cv::NORM_L2, false);
    mQrDetector = std::make_shared<cv::QRCodeDetector>();
    mArucoDetector = vuriac::makeZbarScanner();
    applyProfile(sProfiles[0]);
    // The logo's key points are taken by the worker when it starts: their
    // first computation in a process also readies OpenCV's feature code and
    // takes a good part of a second, which an owner's GUI thread, where
    // analysers are built, must not wait for.
    qDebug() << "ACSync.ACSync() --- end ---";
}

ACSync::~ACSync()
{
    // Destroying a running QThread aborts the process: stop the worker first.
    if (isRunning()) {
        mStop = true;
        wait();
    }
}

namespace {

struct LogoFeatures {
    bool loaded = false;
    int width = 0;
    int height = 0;
    std::vector<cv::KeyPoint> keys;
    cv::Mat desc;
};

LogoFeatures computeLogoFeatures(cv::SIFT &sift)
{
    LogoFeatures features;
    QFile file(QStringLiteral(":/tovoac/Vuri.295.bmp"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "ACSync.ACSync() embedded logo open FAILED";
        return features;
    }
    qDebug() << "ACSync.ACSync() embedded logo open OK";
    const QByteArray bytes = file.readAll();
    const cv::Mat raw(1, int(bytes.size()), CV_8UC1, const_cast<char *>(bytes.constData()));
    const cv::Mat logo = bytes.isEmpty() ? cv::Mat() : cv::imdecode(raw, cv::IMREAD_COLOR);
    if (logo.empty()) {
        qDebug() << "ACSync.ACSync() embedded logo decode FAILED";
        return features;
    }
    qDebug() << "ACSync.ACSync() embedded logo decode OK";
    features.loaded = true;
    features.width = logo.cols;
    features.height = logo.rows;
    sift.detectAndCompute(logo, cv::noArray(), features.keys, features.desc);
    qDebug() << "ACSync.ACSync() embedded logo loaded:" << logo.cols << "x" << logo.rows;
    return features;
}

}  // namespace

void ACSync::loadLogo()
{
    // The embedded logo and the detector settings never change, so every
    // analyser of the process shares one computation; an analyser that
    // starts while another computes waits on its own thread.
    static const LogoFeatures features = computeLogoFeatures(*mSift);
    if (!features.loaded)
        return;
    mLogoW = features.width;
    mLogoH = features.height;
    mLogoKeys = features.keys;
    mLogoDesc = features.desc;
}

bool ACSync::SetLost(uint32_t moving, uint32_t still)
{
    qDebug() << "ACSync.SetLost() ---start---";
    if (isRunning())
        return false;
    mLostLimitMoving = moving >= 6 ? moving : 5;
    mLostLimitStill = std::max(still, mLostLimitMoving);
    qDebug() << "ACSync.SetLost() ---end---";
    return true;
}

bool ACSync::SetScanMode(ScanMode mode)
{
    if (uint32_t(mode) > uint32_t(SCAN_FULL))
        return false;
    QMutexLocker lock(&mInputMutex);
    mScanMode = mode;
    return true;
}

void ACSync::InputImage(uint32_t id, cv::Mat &frame, double pan, double tilt, double zoom)
{
    QMutexLocker lock(&mInputMutex);
    mInputId = id;
    frame.copyTo(mImage);
    mPan = pan;
    mTilt = tilt;
    mZoom = zoom;
}

void ACSync::run()
{
    qDebug() << "ACSync.run() ---start---";
    loadLogo();
    uint32_t last = 0;
    double lastPan = 0, lastTilt = 0, lastZoom = 0;
    while (!mStop) {
        msleep(100);

        cv::Mat frame;
        uint32_t id;
        double pan, tilt, zoom;
        ScanMode mode;
        bool ambig, hold;
        {
            QMutexLocker lock(&mInputMutex);
            mImage.copyTo(frame);
            id = mInputId;
            pan = mPan;
            tilt = mTilt;
            zoom = mZoom;
            mode = mScanMode;
            ambig = mAmbig;
            hold = mHold;
        }
        uint32_t resultId;
        {
            QMutexLocker lock(&mResultMutex);
            resultId = mResultId;
        }
        if (id <= last || id <= resultId)
            continue;

        if (lastZoom > 0) {
            if (std::fabs(pan - lastPan) < 0.1 && std::fabs(tilt - lastTilt) < 0.1)
                mStill = std::fabs(zoom - lastZoom) < 0.01;
            else
                mStill = false;
            if (!mStill)
                lastZoom = 0;
        }
        const uint32_t ceiling = mLostLimitStill;
        if (mLostCode <= ceiling)
            ++mLostCode;
        if (mLostLogo <= ceiling)
            ++mLostLogo;

        // Where a step fails after a code was found, the frame still counts as
        // seen from this camera position.
        auto skipFrame = [&] {
            last = id;
            lastPan = pan;
            lastTilt = tilt;
            lastZoom = zoom;
        };

        std::vector<cv::Point2f> corners;
        CodeVer ver = 0;
        std::vector<VuriCode> codes;
        if (!DetectVuriTxt(frame, mode, corners, ver, codes)) {
            last = id;
            bool hasResult;
            {
                QMutexLocker lock(&mResultMutex);
                hasResult = mHasResult;
            }
            if (hasResult)
                emit emitResult(id);
            continue;
        }

        mLostCode = 0;
        if (ambig && !hold && codes.size() == 1)
            updateCxCy(pan, tilt, zoom, corners);

        const bool withPose = (mode & SCAN_QR_LOGO) != 0;
        std::vector<cv::KeyPoint> keys;
        std::vector<cv::Point2f> points;
        if (withPose && !DetectVuriLogo(frame, corners, keys, points)) {
            skipFrame();
            continue;
        }
        mLostLogo = 0;

        std::vector<cv::Mat> rvecs, tvecs;
        std::vector<double> errs;
        if (withPose && !ConvertTo3D(ambig, corners, keys, points, rvecs, tvecs, errs)) {
            skipFrame();
            continue;
        }

        int devOrder = -1;
        CodeOrient orient = -1;
        bool read = false;
        if (ver == 1 && (mode & SCAN_QR_MARK) && cv::contourArea(corners) > kMinMarkArea) {
            DetectCheckbox(frame, corners, devOrder, orient);
            read = true;
        }

        {
            QMutexLocker lock(&mResultMutex);
            mResultId = id;
            mResultDepth = read ? int32_t(mode) : int32_t(mode & ~SCAN_QR_MARK);
            mCorners.clear();
            for (const cv::Point2f &c : corners)
                mCorners.emplace_back(int(std::lround(c.x)), int(std::lround(c.y)));
            mMatchKeys = std::move(keys);
            mMatchPoints = std::move(points);
            mCodes = std::move(codes);
            mRvecs = std::move(rvecs);
            mTvecs = std::move(tvecs);
            mPnpErrs = std::move(errs);
            mDevOrder = devOrder;
            mOrient = orient;
            bool sideChanged = false;
            if (ver == 1 && orient != -1 && mVuriSide != orient) {
                mVuriSide = orient;
                sideChanged = true;
            }
            if (ver != mCodeVer || sideChanged)
                applyProfile(sProfiles[ver]);
            mHasResult = true;
        }
        emit emitResult(id);
        skipFrame();
    }
    qDebug() << "ACSync::run ---end---";
}

ACSync::TrackedCentre ACSync::trackedCentre() const
{
    QMutexLocker lock(&mTrackMutex);
    return {mCx, mCy};
}

void ACSync::updateCxCy(double pan, double tilt, double zoom, const std::vector<cv::Point2f> &corners)
{
    if (zoom < 1.5 || zoom > 11.5 || corners.size() < 4)
        return;
    std::optional<CxCySignal> signal;
    {
        QMutexLocker lock(&mTrackMutex);
        auto record = [&corners](double *xs, double *ys) {
            for (int i = 0; i < 4; ++i) {
                xs[i] = corners[i].x;
                ys[i] = corners[i].y;
            }
        };
        if (mZoomMin < 1.5 || std::fabs(mSweepPan - pan) > 0.5 || std::fabs(mSweepTilt - tilt) > 0.5) {
            if (mCxCyCnt > 0) {
                ++mCxCySeq;
                mCxCyCnt = 0;
                signal = CxCySignal{int(mCx), int(mCy), mCxCySeq, 0};
            }
            mSweepPan = pan;
            mSweepTilt = tilt;
            mZoomMin = std::max(zoom - 0.1, 1.5);
            mZoomMax = std::min(zoom + 0.1, 11.5);
            record(mLowX, mLowY);
            record(mHighX, mHighY);
        } else {
            bool widened = true;
            if (zoom < mZoomMin) {
                mZoomMin = std::max(zoom - 0.1, 1.5);
                record(mLowX, mLowY);
            } else if (zoom > mZoomMax) {
                mZoomMax = std::min(zoom + 0.1, 11.5);
                record(mHighX, mHighY);
            } else {
                widened = false;
            }
            if (widened && mZoomMax >= mZoomMin + 1.5) {
                // Each corner moves along a line through the zoom centre: find
                // the point nearest to the four lines.
                cv::Mat a(4, 2, CV_64F), c(4, 1, CV_64F), x;
                for (int i = 0; i < 4; ++i) {
                    const double x1 = mLowX[i], y1 = mLowY[i], x2 = mHighX[i], y2 = mHighY[i];
                    a.at<double>(i, 0) = y2 - y1;
                    a.at<double>(i, 1) = x1 - x2;
                    c.at<double>(i, 0) = y2 * x1 - y1 * x2;
                }
                cv::solve(a, c, x, cv::DECOMP_SVD);
                const double ex = x.at<double>(0), ey = x.at<double>(1);
                if (std::fabs(kFrameCx - ex) > 100 || std::fabs(kFrameCy - ey) > 100) {
                    mCxCyCnt = 0;
                    mZoomMin = 0;
                } else {
                    mCx = 0.25 * mCx + 0.75 * ex;
                    mCy = 0.25 * mCy + 0.75 * ey;
                    ++mCxCyCnt;
                    signal = CxCySignal{int(mCx), int(mCy), mCxCySeq, mCxCyCnt};
                }
            }
        }
    }
    if (signal)
        emit emitCxCy(signal->cx, signal->cy, signal->seq, signal->cnt);
}

void ACSync::setAmbig(bool ambig, bool hold)
{
    qDebug() << "ACSync.setAmbig() ---call---";
    {
        QMutexLocker lock(&mInputMutex);
        if (ambig == mAmbig && hold == mHold)
            return;
        mAmbig = ambig;
        mHold = hold;
    }
    CxCySignal signal;
    {
        QMutexLocker lock(&mTrackMutex);
        if (!ambig || mCxCySeq == 0) {
            mCx = kFrameCx;
            mCy = kFrameCy;
        }
        if (ambig && !hold) {
            ++mCxCySeq;
            mCxCyCnt = 0;
            mZoomMin = 0;
        }
        signal = {int(mCx), int(mCy), mCxCySeq, mCxCyCnt};
    }
    emit emitCxCy(signal.cx, signal.cy, signal.seq, signal.cnt);
}

void ACSync::clearInfo()
{
    qDebug() << "ACSync.clearInfo() ---call---";
    {
        QMutexLocker lock(&mResultMutex);
        mHasResult = false;
        mResultId = 0;
        mResultDepth = 0;
        mCorners.clear();
        mMatchKeys.clear();
        mMatchPoints.clear();
        mCodes.clear();
        mRvecs.clear();
        mTvecs.clear();
        mPnpErrs.clear();
        mLostCode = 0;
        mLostLogo = 0;
        mDevOrder = -1;
        mOrient = -1;
        mCodeVer = 0;
    }
    // Outside the result lock: a receiver connected directly may call a getter.
    setAmbig(false, false);
}

void ACSync::invokeCxCy()
{
    CxCySignal signal;
    {
        QMutexLocker lock(&mTrackMutex);
        signal = {int(mCx), int(mCy), mCxCySeq, mCxCyCnt};
    }
    emit emitCxCy(signal.cx, signal.cy, signal.seq, signal.cnt);
}

bool ACSync::GetVuriCode(uint32_t &id, std::vector<VuriCode> &codes)
{
    QMutexLocker lock(&mResultMutex);
    if (!mHasResult)
        return false;
    id = mResultId;
    codes = mCodes;
    return true;
}

bool ACSync::GetMarchInfo(uint32_t &id, std::vector<cv::Point> &corners,
                          std::vector<cv::KeyPoint> &keys, std::vector<cv::Point2f> &points)
{
    QMutexLocker lock(&mResultMutex);
    if (!mHasResult)
        return false;
    try {
        id = mResultId;
        corners = mCorners;
        keys = mMatchKeys;
        points = mMatchPoints;
        return true;
    } catch (const std::exception &e) {
        qDebug() << "ACSync::GetMarchInfo. e=" << e.what();
        return false;
    }
}
