// Code search, logo check and mark reading of the marker analyser.

#include "ACSync.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "QrScanner.h"

namespace {

const char kMakerWord[] = "Vuri";
const char kModelToken[] = "ZIVU81+";

// Logo matching: ratio test, the share of the code box where the logo is
// printed, and the least spacing of correspondences in the logo bitmap.
constexpr double kRatioLimit = 0.6;
constexpr double kCentreLow = 0.4;
constexpr double kCentreHigh = 0.6;
constexpr size_t kMinGoodMatches = 5;
constexpr size_t kMaxCorrespondences = 4;
constexpr double kMinSpacing = 20.0;

// Orientation mark index (left to right) to the device side it stands for.
constexpr CodeOrient kOrientMap[4] = {0, 3, 2, 1};

cv::Point2d centreOf(const cv::Point2d (&corners)[4])
{
    return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25;
}

}  // namespace

bool ACSync::DetectVuriTxt(cv::Mat &frame, ScanMode mode, std::vector<cv::Point2f> &corners,
                           CodeVer &ver, std::vector<VuriCode> &codes)
{
    corners.clear();
    codes.clear();
    std::vector<cv::Point2f> outlines;
    try {
        if (mode == SCAN_FULL)
            mQrDetector->detectMulti(frame, outlines);
        if (outlines.empty())
            mArucoDetector->detectMulti(frame, outlines);
    } catch (const std::exception &e) {
        qDebug() << "ACSync::DetectVuriTxt. detectMulti e=" << e.what();
        return false;
    }
    if (outlines.size() < 4)
        return false;

    for (size_t g = 0; g + 4 <= outlines.size(); g += 4) {
        const std::vector<cv::Point2f> quad(outlines.begin() + g, outlines.begin() + g + 4);
        std::string text;
        try {
            text = mArucoDetector->decode(frame, quad);
        } catch (const std::exception &e) {
            qDebug() << "ACSync::DetectVuriTxt. decode e=" << e.what();
        }
        if (text.find(kMakerWord) == std::string::npos)
            continue;
        VuriCode code;
        for (int i = 0; i < 4; ++i)
            code.Corners[i] = cv::Point2d(quad[i]);
        code.Yaw = sYawAbsDegree(quad);
        code.Ver = text.find(kModelToken) == std::string::npos ? 0 : 1;
        codes.push_back(code);
    }
    if (codes.empty())
        return false;

    const TrackedCentre centre = trackedCentre();
    const cv::Point2d target(centre.x, centre.y);
    const VuriCode *primary = &codes.front();
    double best = cv::norm(centreOf(primary->Corners) - target);
    for (const VuriCode &code : codes) {
        const double distance = cv::norm(centreOf(code.Corners) - target);
        if (distance < best) {
            best = distance;
            primary = &code;
        }
    }
    ver = primary->Ver;
    for (const cv::Point2d &c : primary->Corners)
        corners.emplace_back(c);
    return true;
}

double ACSync::sYawAbsDegree(const std::vector<cv::Point2f> &corners)
{
    if (corners.size() < 4)
        return 0;
    try {
        const std::vector<cv::Point3f> square = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
        const std::vector<cv::Point2f> image(corners.begin(), corners.begin() + 4);
        cv::Mat rvec, tvec;
        if (!cv::solvePnP(square, image, sCAMERA_MATRIX, sDIST_COEFFS, rvec, tvec, false,
                          cv::SOLVEPNP_IPPE_SQUARE))
            return 0;
        cv::Mat rotation, r, q;
        cv::Rodrigues(rvec, rotation);
        const cv::Vec3d euler = cv::RQDecomp3x3(rotation, r, q);
        return std::fabs(euler[1]);
    } catch (const std::exception &e) {
        qDebug() << "ACSync::sYawAbsDegree. e=" << e.what();
        return 0;
    }
}

bool ACSync::DetectVuriLogo(cv::Mat &frame, std::vector<cv::Point2f> &corners,
                            std::vector<cv::KeyPoint> &keys, std::vector<cv::Point2f> &points)
{
    if (corners.empty() || frame.empty() || mLogoDesc.empty())
        return false;
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const cv::Point2f &c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const int x0 = std::max(int(std::floor(minX)), 0);
    const int y0 = std::max(int(std::floor(minY)), 0);
    const int x1 = std::min(int(std::ceil(maxX)), frame.cols);
    const int y1 = std::min(int(std::ceil(maxY)), frame.rows);
    const int w = x1 - x0;
    const int h = y1 - y0;
    if (w <= 0 || h <= 0)
        return false;

    std::vector<cv::KeyPoint> boxKeys;
    cv::Mat boxDesc;
    mSift->detectAndCompute(frame(cv::Rect(x0, y0, w, h)), cv::noArray(), boxKeys, boxDesc);
    if (boxKeys.size() < 4)
        return false;

    std::vector<std::vector<cv::DMatch>> matches;
    mMatcher->knnMatch(mLogoDesc, boxDesc, matches, 2);
    if (matches.size() < kMinGoodMatches)
        return false;

    struct Good {
        cv::DMatch match;
        double ratio;
    };
    std::vector<Good> good;
    for (const std::vector<cv::DMatch> &pair : matches) {
        if (pair.size() < 2)
            continue;
        const cv::Point2f &at = boxKeys[pair[0].trainIdx].pt;
        const bool central = at.x >= kCentreLow * w && at.x <= kCentreHigh * w &&
                             at.y >= kCentreLow * h && at.y <= kCentreHigh * h;
        if (!central || pair[0].distance <= 0 || pair[1].distance <= 0)
            continue;
        const double ratio = double(pair[0].distance) / double(pair[1].distance);
        if (ratio < kRatioLimit)
            good.push_back({pair[0], ratio});
    }
    if (good.size() < kMinGoodMatches)
        return false;
    std::stable_sort(good.begin(), good.end(),
                     [](const Good &a, const Good &b) { return a.ratio < b.ratio; });

    keys.clear();
    points.clear();
    for (const Good &g : good) {
        if (keys.size() == kMaxCorrespondences)
            break;
        const cv::KeyPoint &logoKey = mLogoKeys[g.match.queryIdx];
        const bool crowded = std::any_of(keys.begin(), keys.end(), [&](const cv::KeyPoint &k) {
            return cv::norm(k.pt - logoKey.pt) < kMinSpacing;
        });
        if (crowded)
            continue;
        keys.push_back(logoKey);
        points.push_back(boxKeys[g.match.trainIdx].pt + cv::Point2f(float(x0), float(y0)));
    }
    return true;
}

void ACSync::DetectCheckbox(cv::Mat &frame, const std::vector<cv::Point2f> &corners, int &devOrder,
                            CodeOrient &orient)
{
    devOrder = -1;
    orient = -1;
    if (corners.size() < 4 || frame.empty())
        return;
    try {
        const float h = float(mHalfSize);
        const std::vector<cv::Point2f> plane = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        const std::vector<cv::Point2f> image(corners.begin(), corners.begin() + 4);
        const cv::Mat homography = cv::findHomography(plane, image, 0, 3, cv::noArray(), 2000, 0.995);
        if (homography.empty())
            return;
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);

        double orderRatios[5];
        for (int i = 0; i < 5; ++i)
            orderRatios[i] = sDarkRatio(grey, homography, sMakeCircle(sDEV_ORDERS[i].x, sDEV_ORDERS[i].y));
        devOrder = sClassify(orderRatios, 5);

        double orientRatios[4];
        for (int i = 0; i < 4; ++i)
            orientRatios[i] = sDarkRatio(grey, homography, sMakeCircle(sORIENTS[i].x, sORIENTS[i].y));
        const int mark = sClassify(orientRatios, 4);
        orient = mark == -1 ? -1 : kOrientMap[mark - 1];
    } catch (const std::exception &e) {
        qDebug() << "ACSync::DetectCheckbox. e=" << e.what();
        devOrder = -1;
        orient = -1;
    }
}

std::vector<cv::Point2f> ACSync::sMakeCircle(float x, float y)
{
    std::vector<cv::Point2f> circle;
    circle.reserve(24);
    for (int k = 0; k < 24; ++k) {
        const double a = k * 15.0 * CV_PI / 180.0;
        circle.emplace_back(float(x + 5.0 * std::cos(a)), float(y + 5.0 * std::sin(a)));
    }
    return circle;
}

double ACSync::sDarkRatio(const cv::Mat &grey, const cv::Mat &homography,
                          const std::vector<cv::Point2f> &circle)
{
    if (circle.size() < 3)
        return 0;
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(circle, mapped, homography);
    float minX = mapped[0].x, maxX = minX, minY = mapped[0].y, maxY = minY;
    for (const cv::Point2f &p : mapped) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const int x0 = std::max(int(minX), 0);
    const int y0 = std::max(int(minY), 0);
    const int x1 = std::min(int(maxX) + 1, grey.cols);
    const int y1 = std::min(int(maxY) + 1, grey.rows);
    if (x1 <= x0 || y1 <= y0)
        return 0;

    std::vector<cv::Point> polygon;
    polygon.reserve(mapped.size());
    for (const cv::Point2f &p : mapped)
        polygon.emplace_back(int(p.x - x0), int(p.y - y0));
    cv::Mat mask = cv::Mat::zeros(y1 - y0, x1 - x0, CV_8UC1);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255), cv::LINE_8);

    const cv::Mat box = grey(cv::Rect(x0, y0, x1 - x0, y1 - y0));
    int n = 0, dark = 0;
    for (int r = 0; r < box.rows; ++r) {
        const uchar *m = mask.ptr<uchar>(r);
        const uchar *g = box.ptr<uchar>(r);
        for (int c = 0; c < box.cols; ++c) {
            if (!m[c])
                continue;
            ++n;
            if (g[c] < 128)
                ++dark;
        }
    }
    return n == 0 ? 0 : double(dark) / n;
}

int32_t ACSync::sClassify(const double *ratios, uint32_t count)
{
    if (count == 0)
        return -1;
    uint32_t best = 0;
    for (uint32_t i = 1; i < count; ++i)
        if (ratios[i] > ratios[best])
            best = i;
    double second = 0;
    bool haveSecond = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == best)
            continue;
        if (!haveSecond || ratios[i] > second) {
            second = ratios[i];
            haveSecond = true;
        }
    }
    if (ratios[best] < 0.03)
        return -1;
    return ratios[best] / (second + 0.000001) > 2 ? int32_t(best + 1) : -1;
}
