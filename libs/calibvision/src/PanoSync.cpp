#include "PanoSync.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr size_t kMaxPending = 10;
// Overlaps of this many pixels or fewer are copied in without alignment.
constexpr int kMinOverlap = 9;
constexpr size_t kMinMatches = 10;
constexpr double kRatio = 0.75;

double rad(double deg)
{
    return deg * CV_PI / 180.0;
}

// Unit direction of pan phi and tilt theta (radians) in camera axes: x to the
// right, y downward, z forward; tilt is positive upward, as in the frames.
cv::Vec3d direction(double phi, double theta)
{
    return {std::sin(phi) * std::cos(theta), -std::sin(theta), std::cos(phi) * std::cos(theta)};
}

// Pixels with every channel at 0 or 1 count as unpainted.
cv::Mat paintedMask(const cv::Mat &bgr)
{
    cv::Mat grey, mask;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, 1, 255, cv::THRESH_BINARY);
    return mask;
}

}  // namespace

PanoSync::PanoSync(QObject *parent)
    : QThread(parent)
    , mSift(cv::SIFT::create(2000, 3, 0.04, 10, 1.6))
    , mMatcher(cv::BFMatcher::create(cv::NORM_L2, false))
{
    setInit(20, 0, 0, 180, 90);
}

PanoSync::~PanoSync()
{
    stopJob();
    wait();
}

bool PanoSync::setInit(double minPanDistance, double centrePan, double centreTilt, double panSpan, double tiltSpan)
{
    if (isRunning() || minPanDistance < 10 || panSpan < 76 || tiltSpan < 45.8)
        return false;
    QMutexLocker lock(&mResultMutex);
    mMinPanDistance = minPanDistance;
    mCentrePan = centrePan;
    mCentreTilt = centreTilt;
    mPanSpan = panSpan;
    mTiltSpan = tiltSpan;
    mWidth = int(panSpan * mPixelsPerDegree);
    mHeight = int(tiltSpan * mPixelsPerDegree);
    mPano = cv::Mat::zeros(mHeight, mWidth, CV_8UC3);
    mPainted = emptyRegion();
    mBlendedPans.clear();
    return true;
}

bool PanoSync::setFov(double hfov, double vfov)
{
    if (isRunning() || hfov < 1 || vfov < 1)
        return false;
    mHfov = hfov;
    mVfov = vfov;
    return true;
}

bool PanoSync::inputImage(unsigned int seq, const cv::Mat &image, double pan, double tilt, double zoom)
{
    // The projection reads three 8-bit channels per pixel.
    if (!image.empty() && image.type() != CV_8UC3)
        return false;
    auto tooClose = [this, pan](double p) { return std::fabs(pan - p) < mMinPanDistance; };
    {
        QMutexLocker lock(&mResultMutex);
        if (std::any_of(mBlendedPans.begin(), mBlendedPans.end(), tooClose))
            return false;
    }
    QMutexLocker lock(&mInputMutex);
    if (mPending.size() >= kMaxPending)
        return false;
    if (std::any_of(mPending.begin(), mPending.end(), [&](const PanoFrame &f) { return tooClose(f.pan); }))
        return false;
    PanoFrame frame;
    frame.seq = seq;
    frame.image = image.clone();
    frame.pan = pan;
    frame.tilt = tilt;
    frame.zoom = zoom;
    mPending.push_back(std::move(frame));
    mInputCond.wakeOne();
    return true;
}

bool PanoSync::getPano(cv::Mat &out, double &leftPanOut, double &rightPan, double &bottomTilt, double &topTiltOut)
{
    QMutexLocker lock(&mResultMutex);
    if (mPano.empty() || mPainted.right < 1 || mPainted.bottom < 1)
        return false;
    const Region &p = mPainted;
    out = mPano(cv::Rect(p.left, p.top, p.right - p.left + 1, p.bottom - p.top + 1)).clone();
    leftPanOut = leftPan() + double(p.left) / mWidth * mPanSpan;
    rightPan = leftPan() + double(p.right + 1) / mWidth * mPanSpan;
    topTiltOut = topTilt() - double(p.top) / mHeight * mTiltSpan;
    bottomTilt = topTilt() - double(p.bottom + 1) / mHeight * mTiltSpan;
    return true;
}

void PanoSync::clearPano()
{
    QMutexLocker lock(&mResultMutex);
    mPainted = emptyRegion();
    mPano = cv::Mat::zeros(mHeight, mWidth, CV_8UC3);
    mBlendedPans.clear();
}

void PanoSync::stopJob()
{
    QMutexLocker lock(&mInputMutex);
    mStop = true;
    mInputCond.wakeAll();
}

void PanoSync::run()
{
    for (;;) {
        PanoFrame frame;
        {
            QMutexLocker lock(&mInputMutex);
            if (mStop)
                break;
            if (mPending.empty()) {
                mInputCond.wait(&mInputMutex);
                continue;
            }
            frame = std::move(mPending.front());
            mPending.pop_front();
        }
        cv::Mat canvas;
        Region region;
        processFrame(frame, canvas, region);
        {
            QMutexLocker lock(&mResultMutex);
            blendFrame(canvas, region, frame.pan, frame.tilt);
            mBlendedPans.push_back(frame.pan);
        }
        emit emitPanoUpdate(frame.seq);
    }
}

cv::Matx33d PanoSync::rotation(double pan, double tilt)
{
    const cv::Matx33d ry(std::cos(pan), 0, std::sin(pan), 0, 1, 0, -std::sin(pan), 0, std::cos(pan));
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt), std::cos(tilt));
    return ry * rx;
}

PanoSync::Region PanoSync::estimateRegion(const cv::Matx33d &r, int side, double fx, double fy) const
{
    const double half = side / 2.0;
    const double left = rad(leftPan()), top = rad(topTilt());
    const double panSpan = rad(mPanSpan), tiltSpan = rad(mTiltSpan);
    int minCol = mWidth, maxCol = 0, minRow = mHeight, maxRow = 0;
    bool first = true;
    for (const cv::Point2d &p : {cv::Point2d(0, 0), cv::Point2d(half, 0), cv::Point2d(side, 0),
                                 cv::Point2d(0, side), cv::Point2d(half, side), cv::Point2d(side, side)}) {
        cv::Vec3d w = r * cv::Vec3d((p.x - half) / fx, (p.y - half) / fy, 1.0);
        w /= cv::norm(w);
        const double pan = std::atan2(w[0], w[2]);
        const double tilt = -std::asin(std::min(std::max(w[1], -1.0), 1.0));
        const int col = int((pan - left) / panSpan * mWidth);
        const int row = int((top - tilt) / tiltSpan * mHeight);
        minCol = first ? col : std::min(minCol, col);
        maxCol = first ? col : std::max(maxCol, col);
        minRow = first ? row : std::min(minRow, row);
        maxRow = first ? row : std::max(maxRow, row);
        first = false;
    }
    return {std::max(0, minCol), std::min(mWidth - 1, maxCol), std::max(0, minRow), std::min(mHeight - 1, maxRow)};
}

void PanoSync::processFrame(const PanoFrame &frame, cv::Mat &canvas, Region &region) const
{
    canvas = cv::Mat::zeros(mHeight, mWidth, CV_8UC3);
    region = emptyRegion();
    if (frame.image.empty())
        return;
    const int rows = frame.image.rows, cols = frame.image.cols;
    const int m = std::min(rows, cols);
    const cv::Mat crop = frame.image(cv::Rect((cols - m) / 2, 0, m, m));
    const double z = frame.zoom > 0.1 ? frame.zoom : 1.0;
    const double fx = z * (cols / 2.0) / std::tan(rad(mHfov) / 2);
    const double fy = z * (rows / 2.0) / std::tan(rad(mVfov) / 2);
    const double half = m / 2.0;
    const cv::Matx33d r = rotation(rad(frame.pan), rad(frame.tilt));
    const cv::Matx33d rt = r.t();
    const Region bounds = estimateRegion(r, m, fx, fy);

    for (int i = bounds.top; i <= bounds.bottom; ++i) {
        const double tilt = rad(topTilt() - double(i) / mHeight * mTiltSpan);
        cv::Vec3b *out = canvas.ptr<cv::Vec3b>(i);
        for (int j = bounds.left; j <= bounds.right; ++j) {
            const double pan = rad(leftPan() + double(j) / mWidth * mPanSpan);
            const cv::Vec3d c = rt * direction(pan, tilt);
            if (c[2] <= 0)
                continue;
            const long u = std::lround(fx * c[0] / c[2] + half);
            const long v = std::lround(fy * c[1] / c[2] + half);
            if (u < 0 || u >= m || v < 0 || v >= m)
                continue;
            const cv::Vec3b &px = crop.at<cv::Vec3b>(int(v), int(u));
            if (px[0] <= 1 && px[1] <= 1 && px[2] <= 1)
                continue;
            out[j] = px;
            region.left = std::min(region.left, j);
            region.right = std::max(region.right, j);
            region.top = std::min(region.top, i);
            region.bottom = std::max(region.bottom, i);
        }
    }
}

void PanoSync::blendFrame(const cv::Mat &canvas, const Region &region, double pan, double tilt)
{
    if (region.right <= 0 || region.bottom <= 0)
        return;
    const cv::Rect box(region.left, region.top, region.right - region.left + 1, region.bottom - region.top + 1);
    const cv::Mat a = canvas(box);
    cv::Mat b = mPano(box);
    const cv::Mat maskA = paintedMask(a);
    const cv::Mat maskB = paintedMask(b);

    cv::Mat common;
    cv::bitwise_and(maskA, maskB, common);
    if (cv::countNonZero(common) <= kMinOverlap) {
        a.copyTo(b, maskA);
    } else {
        cv::Mat aligned = a.clone();
        cv::Mat alignedMask = maskA.clone();
        std::vector<cv::KeyPoint> keysA, keysB;
        cv::Mat descA, descB;
        mSift->detectAndCompute(b, maskB, keysB, descB);
        mSift->detectAndCompute(a, maskA, keysA, descA);
        if (!descA.empty() && !descB.empty() && keysA.size() >= 4 && keysB.size() >= 4) {
            std::vector<std::vector<cv::DMatch>> knn;
            mMatcher->knnMatch(descB, descA, knn, 2);
            std::vector<cv::Point2f> fromA, toB;
            for (const std::vector<cv::DMatch> &pair : knn) {
                if (pair.size() == 2 && pair[0].distance < kRatio * pair[1].distance) {
                    fromA.push_back(keysA[pair[0].trainIdx].pt);
                    toB.push_back(keysB[pair[0].queryIdx].pt);
                }
            }
            if (fromA.size() >= kMinMatches) {
                const cv::Mat h = cv::findHomography(fromA, toB, cv::RANSAC, 5.0, cv::noArray(), 2000, 0.995);
                if (!h.empty()) {
                    cv::warpPerspective(a, aligned, h, a.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
                    cv::warpPerspective(maskA, alignedMask, h, a.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
                }
            }
        }
        cv::Mat overlap;
        cv::bitwise_and(alignedMask, maskB, overlap);
        cv::Mat merged = b.clone();
        const int cx = int((pan - leftPan()) / mPanSpan * mWidth);
        const int cy = int((topTilt() - tilt) / mTiltSpan * mHeight);
        const double radius = std::max(1.0, 0.5 * std::sqrt(double(box.width) * box.width + double(box.height) * box.height));
        for (int y = 0; y < box.height; ++y) {
            for (int x = 0; x < box.width; ++x) {
                const cv::Vec3b &pa = aligned.at<cv::Vec3b>(y, x);
                if (overlap.at<uchar>(y, x)) {
                    const double dist = std::hypot(box.x + x - cx, box.y + y - cy);
                    const double alpha = std::min(1.0, std::max(0.0, 1.0 - dist / radius));
                    const cv::Vec3b &pb = b.at<cv::Vec3b>(y, x);
                    cv::Vec3b &pm = merged.at<cv::Vec3b>(y, x);
                    for (int k = 0; k < 3; ++k)
                        pm[k] = uchar(pa[k] * alpha + pb[k] * (1 - alpha));
                } else if (alignedMask.at<uchar>(y, x)) {
                    merged.at<cv::Vec3b>(y, x) = pa;
                }
            }
        }
        merged.copyTo(b);
    }
    mPainted.left = std::min(mPainted.left, region.left);
    mPainted.top = std::min(mPainted.top, region.top);
    mPainted.right = std::max(mPainted.right, region.right);
    mPainted.bottom = std::max(mPainted.bottom, region.bottom);
}
