// Marker geometry, pose solving and the pose getters of the marker analyser.

#include "ACSync.h"

#include <QDebug>

#include <cmath>

#include <opencv2/calib3d.hpp>

namespace {

constexpr double kMmToCm = 0.1;
constexpr double kRadToDeg = 180.0 / CV_PI;

// Off-axis distance of the code centre (millimetres at the fixed focal
// length) above which the code is reported as off the optical axis.
constexpr double kOffAxisLimit = 15.0;
// Code sides of this length or shorter (pixels) are too small to trust.
constexpr double kShortSide = 200.0;

constexpr int kEnvtProjected = 42;

cv::Mat makeCameraMatrix()
{
    return (cv::Mat_<double>(3, 3) << 1920, 0, 960, 0, 1920, 540, 0, 0, 1);
}

}  // namespace

const cv::Mat ACSync::sCAMERA_MATRIX = makeCameraMatrix();
const cv::Mat ACSync::sDIST_COEFFS = cv::Mat::zeros(4, 1, CV_64F);
const cv::Point2f ACSync::sDEV_ORDERS[5] = {
    {-80.6f, 101.9f}, {-62.3f, 101.9f}, {-44.0f, 101.9f}, {-25.7f, 101.9f}, {-7.4f, 101.9f}};
const cv::Point2f ACSync::sORIENTS[4] = {{15.5f, 101.9f}, {35.8f, 101.9f}, {56.1f, 101.9f}, {76.4f, 101.9f}};
const double ACSync::sPnpSigma = 1.75;
const ACSync::CodeProfile ACSync::sProfiles[2] = {
    {0, 134.0, 37.3, 55.0, 375.0, 50.0, 3.5, 0.7077140835102619, 9.5, 0.6939625260235948},
    {1, 160.8, 44.6, 42.0, 375.0, 50.0, 3.5, 0.7100591715976331, 9.5, 0.6957328385899815},
};

void ACSync::applyProfile(const CodeProfile &row)
{
    mCodeVer = row.Ver;
    mHalfSize = row.CodeSize * 0.5;
    mLogoSize = row.LogoSize;
    mPlaneOffset = mHalfSize + row.PlaneGap;
    mBaseSize = row.BaseSize;
    mZoom1 = row.Zoom1;
    mAdj1 = row.Adj1;
    mZoom2 = row.Zoom2;
    mAdj2 = row.Adj2;

    const float e = float(mLogoSize / 2);
    const float b = float(mBaseSize);
    const float g = b / 2;
    const float k = float(row.SideInset);
    const float f = float(-mPlaneOffset);
    mEnvtPoints = {{0, 0, 0}, {e, 0, 0}, {0, e, 0}, {0, 0, e},
                   {-g, f, 0}, {g, f, 0}, {g, f, b}, {-g, f, b}};
    switch (int(mVuriSide)) {
    case 0: mEnvtPoints.emplace_back(0.f, f, k); break;
    case 2: mEnvtPoints.emplace_back(0.f, f, b - k); break;
    case 3: mEnvtPoints.emplace_back(k - g, f, g); break;
    default: mEnvtPoints.emplace_back(g - k, f, g); break;
    }
    const float outline[8][2] = {{-150, 360}, {150, 360}, {210, 300}, {210, 60},
                                 {150, 0},    {-150, 0},  {-210, 60}, {-210, 300}};
    for (const auto &o : outline)
        mEnvtPoints.emplace_back(o[0], f, o[1]);
    for (int x = -120; x <= 120; x += 60)
        for (int z = 60; z <= 300; z += 60)
            mEnvtPoints.emplace_back(float(x), f, float(z));
}

double ACSync::adjForZoomLocked(double zoom) const
{
    if (zoom <= mZoom1)
        return mAdj1;
    if (zoom >= mZoom2)
        return mAdj2;
    return mAdj1 + (mAdj2 - mAdj1) * (zoom - mZoom1) / (mZoom2 - mZoom1);
}

double ACSync::zudAdjForZoom(double zoom)
{
    // The worker switches profiles under the result lock.
    QMutexLocker lock(&mResultMutex);
    return adjForZoomLocked(zoom);
}

cv::Mat ACSync::cameraMatrixFor(bool ambig) const
{
    cv::Mat k = sCAMERA_MATRIX.clone();
    if (ambig) {
        const TrackedCentre centre = trackedCentre();
        k.at<double>(0, 2) = centre.x;
        k.at<double>(1, 2) = centre.y;
    }
    return k;
}

bool ACSync::ConvertTo3D(bool ambig, const std::vector<cv::Point2f> &corners,
                         const std::vector<cv::KeyPoint> &keys, const std::vector<cv::Point2f> &points,
                         std::vector<cv::Mat> &rvecs, std::vector<cv::Mat> &tvecs,
                         std::vector<double> &errs)
{
    const double h = mHalfSize;
    std::vector<cv::Point2d> image;
    std::vector<cv::Point3d> object = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    for (const cv::Point2f &c : corners)
        image.emplace_back(c);
    for (size_t i = 0; i < keys.size() && i < points.size(); ++i) {
        image.emplace_back(points[i]);
        object.emplace_back((keys[i].pt.x / mLogoW - 0.5) * mLogoSize,
                            (keys[i].pt.y / mLogoH - 0.5) * mLogoSize, 0.0);
    }
    std::vector<cv::Mat> r, t;
    cv::Mat rms;
    try {
        cv::solvePnPGeneric(object, image, cameraMatrixFor(ambig), sDIST_COEFFS, r, t, false,
                            cv::SOLVEPNP_IPPE, cv::noArray(), cv::noArray(), rms);
    } catch (const std::exception &e) {
        qDebug() << "ACSync::ConvertTo3D. e=" << e.what();
        return false;
    }
    if (r.empty())
        return false;
    rvecs.clear();
    tvecs.clear();
    errs.clear();
    for (size_t i = 0; i < r.size(); ++i) {
        rvecs.push_back(r[i].clone());
        tvecs.push_back(t[i].clone());
        errs.push_back(rms.empty() ? 0.0 : rms.at<double>(int(i)));
    }
    return true;
}

cv::Point3d ACSync::cameraPositionLocked(const cv::Mat &rvec, const cv::Mat &tvec, double zoom) const
{
    cv::Mat rotation;
    cv::Rodrigues(rvec, rotation);
    cv::Mat tv;
    tvec.convertTo(tv, CV_64F);
    const cv::Mat p = -rotation.t() * tv.reshape(1, 3);
    const double z = zoom > 0.000001 ? zoom : 1.0;
    const double scale = z * adjForZoomLocked(z);
    return {p.at<double>(0) * scale, p.at<double>(1) * scale, p.at<double>(2) * scale};
}

bool ACSync::GetEnvtInfo(PoseEstimate &pose, EnvtPoints &points)
{
    QMutexLocker lock(&mResultMutex);
    if (!mHasResult || mRvecs.empty())
        return false;
    try {
        const cv::Mat &r = mRvecs[0];
        const cv::Mat &t = mTvecs[0];
        pose.Rx = r.at<double>(0);
        pose.Ry = r.at<double>(1);
        pose.Rz = r.at<double>(2);
        pose.Tx = t.at<double>(0) * kMmToCm;
        pose.Ty = t.at<double>(1) * kMmToCm;
        pose.Tz = t.at<double>(2) * kMmToCm;

        bool ambig;
        {
            QMutexLocker input(&mInputMutex);
            ambig = mAmbig;
        }
        std::vector<cv::Point2f> projected;
        cv::projectPoints(mEnvtPoints, r, t, cameraMatrixFor(ambig), sDIST_COEFFS, projected);
        if (projected.size() < size_t(kEnvtProjected))
            return false;
        cv::Point2d *flat[kEnvtProjected];
        int n = 0;
        for (cv::Point2d &p : points.Axes) flat[n++] = &p;
        for (cv::Point2d &p : points.Base) flat[n++] = &p;
        for (cv::Point2d &p : points.Side) flat[n++] = &p;
        for (cv::Point2d &p : points.Outline) flat[n++] = &p;
        for (cv::Point2d &p : points.Grid) flat[n++] = &p;
        for (int i = 0; i < kEnvtProjected; ++i)
            *flat[i] = cv::Point2d(projected[i]);

        cv::Mat homography;
        if (mCodeVer == 1 && mCorners.size() >= 4) {
            const float h = float(mHalfSize);
            const std::vector<cv::Point2f> plane = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
            std::vector<cv::Point2f> image;
            for (size_t i = 0; i < 4; ++i)
                image.emplace_back(mCorners[i]);
            homography = cv::findHomography(plane, image, 0, 3, cv::noArray(), 2000, 0.995);
        }
        auto markOutline = [&homography](const cv::Point2f &centre, cv::Point2d (&out)[8]) {
            if (homography.empty()) {
                for (cv::Point2d &p : out)
                    p = {0, 0};
                return;
            }
            std::vector<cv::Point2f> circle, mapped;
            for (int k = 0; k < 8; ++k) {
                const double a = k * 45.0 * CV_PI / 180.0;
                circle.emplace_back(float(centre.x + 5.0 * std::cos(a)), float(centre.y + 5.0 * std::sin(a)));
            }
            cv::perspectiveTransform(circle, mapped, homography);
            for (int k = 0; k < 8; ++k)
                out[k] = cv::Point2d(mapped[k]);
        };
        for (int i = 0; i < 5; ++i)
            markOutline(sDEV_ORDERS[i], points.DevOrderMarks[i]);
        for (int i = 0; i < 4; ++i)
            markOutline(sORIENTS[i], points.OrientMarks[i]);
        return true;
    } catch (const std::exception &e) {
        qDebug() << "ACSync::GetEnvtInfo. e=" << e.what();
        return false;
    }
}

bool ACSync::GetCameraInfo(double zoom, WorldCoord &world)
{
    QMutexLocker lock(&mResultMutex);
    if (!mHasResult || mRvecs.empty())
        return false;
    world = WorldCoord{};
    try {
        const cv::Point3d p = cameraPositionLocked(mRvecs[0], mTvecs[0], zoom);
        const double half = mBaseSize / 2;
        double x, y;
        switch (int(mVuriSide)) {
        case 0: x = p.x; y = -half - std::fabs(p.z); break;
        case 2: x = -p.x; y = half + std::fabs(p.z); break;
        case 3: x = half + std::fabs(p.z); y = p.x; break;
        default: x = -half - std::fabs(p.z); y = -p.x; break;
        }
        world.X = x * kMmToCm;
        world.Y = y * kMmToCm;
        world.Z = (p.y + mPlaneOffset) * kMmToCm;
        return true;
    } catch (const std::exception &e) {
        qDebug() << "ACSync::GetCameraInfo. e=" << e.what();
        world = WorldCoord{};
        return false;
    }
}

bool ACSync::ziviriFromPose(const cv::Mat &rvec, const cv::Mat &tvec, double pan, double tilt,
                            double zoom, ZiviriCoord &out)
{
    out.X = out.Y = out.Z = out.L = out.OP = out.Distance = 0;
    out.Pan = pan;
    out.Tilt = tilt;
    out.Zoom = zoom;
    out.DevOrder = mDevOrder;
    out.Orient = mOrient;
    out.Ver = int32_t(mCodeVer);
    out.Depth = mResultDepth;
    if (rvec.empty() || tvec.empty())
        return true;
    try {
        const cv::Point3d p = cameraPositionLocked(rvec, tvec, zoom);
        const double r = std::sqrt(p.x * p.x + p.z * p.z);
        const double d = mBaseSize / 2 - p.z;
        const double h = std::tan(tilt * CV_PI / 180.0) * r + mPlaneOffset;
        const double l = std::sqrt(d * d + p.x * p.x);
        out.X = -p.x * kMmToCm;
        out.Y = d * kMmToCm;
        out.Z = h * kMmToCm;
        out.L = l * kMmToCm;
        // A camera exactly above the code centre has no horizontal direction.
        out.OP = r < 1e-9 ? pan : pan + std::asin(p.x / r) * kRadToDeg;
        out.Distance = std::sqrt(l * l + h * h) * kMmToCm;
        return true;
    } catch (const std::exception &e) {
        qDebug() << "ACSync::ziviriFromPose. e=" << e.what();
        return false;
    }
}

bool ACSync::GetZiviriInfo(double pan, double tilt, double zoom, ZiviriCoord &out)
{
    QMutexLocker lock(&mResultMutex);
    if (!mHasResult)
        return false;
    if (mRvecs.empty())
        return ziviriFromPose(cv::Mat(), cv::Mat(), pan, tilt, zoom, out);
    return ziviriFromPose(mRvecs[0], mTvecs[0], pan, tilt, zoom, out);
}

bool ACSync::GetZiviriAll(double pan, double tilt, double zoom, std::vector<ZiviriCoord> &coords,
                          std::vector<double> &probabilities)
{
    QMutexLocker lock(&mResultMutex);
    coords.clear();
    probabilities.clear();
    if (!mHasResult || mRvecs.empty())
        return false;
    for (size_t i = 0; i < mRvecs.size(); ++i) {
        ZiviriCoord coord;
        coord.Yaw = coord.Pitch = coord.Roll = 0;
        ziviriFromPose(mRvecs[i], mTvecs[i], pan, tilt, zoom, coord);
        coords.push_back(coord);
    }
    const size_t n = coords.size();
    if (mPnpErrs.size() == n) {
        const double eMin = *std::min_element(mPnpErrs.begin(), mPnpErrs.end());
        const double sigma = std::max(sPnpSigma, 1.0);
        double sum = 0;
        for (double e : mPnpErrs) {
            probabilities.push_back(std::exp(-(e * e - eMin * eMin) / (2 * sigma * sigma)));
            sum += probabilities.back();
        }
        if (sum > 0) {
            for (double &p : probabilities)
                p /= sum;
            return true;
        }
        probabilities.clear();
    }
    probabilities.assign(n, 1.0 / double(n));
    return true;
}

int32_t ACSync::GetCalQuality(double zoom, uint32_t &reason)
{
    reason = 0;
    QMutexLocker lock(&mResultMutex);
    if (!mHasResult) {
        reason = NO_CODE_ERR;
        return -1;
    }
    const uint32_t limit = mStill ? mLostLimitStill : mLostLimitMoving;
    if (mLostCode >= limit)
        reason |= NO_CODE_ERR;
    if (mLostLogo >= limit)
        reason |= NO_VURI_ERR;
    if (zoom > 10)
        reason |= ZOOM_IN_WRN;
    else if (zoom < 2)
        reason |= ZOOM_OUT_ERR;
    if (!mTvecs.empty()) {
        const cv::Mat &t = mTvecs[0];
        if (std::hypot(t.at<double>(0), t.at<double>(1)) > kOffAxisLimit)
            reason |= RECL_DFT_WRN;
    }
    const size_t n = mCorners.size();
    for (size_t i = 0; i < n; ++i) {
        const cv::Point &c = mCorners[i];
        if (c.x < 1 || c.x > 1919 || c.y < 1 || c.y > 1079)
            reason |= CODE_SID_ERR;
        if (cv::norm(c - mCorners[(i + 1) % n]) <= kShortSide)
            reason |= CODE_SID_WRN;
    }
    if (reason > 0x00FF)
        return -1;
    return reason < 0x0010 ? 1 : 0;
}
