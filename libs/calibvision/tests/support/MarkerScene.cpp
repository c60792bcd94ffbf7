#include "MarkerScene.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace scene {
namespace {

constexpr double kPxPerMm = 4.0;
// Printed area of a marker around the code centre, millimetres.
constexpr double kLeft = -110, kRight = 110, kBottom = 125;

const double kOrderX[5] = {-80.6, -62.3, -44.0, -25.7, -7.4};
const double kOrientX[4] = {15.5, 35.8, 56.1, 76.4};
constexpr double kMarkY = 101.9;
constexpr double kMarkRadius = 5.0;

cv::Matx33d cameraMatrix()
{
    return {kFocal, 0, 960, 0, kFocal, 540, 0, 0, 1};
}

double rad(double deg)
{
    return deg * CV_PI / 180.0;
}

}  // namespace

cv::Matx33d Placement::rotation() const
{
    const double y = rad(yawDeg), p = rad(pitchDeg), r = rad(rollDeg);
    const cv::Matx33d ry(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y));
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p));
    const cv::Matx33d rz(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
    return rz * ry * rx;
}

cv::Vec3d Placement::translation() const
{
    return {(centrePx.x - 960) / kFocal * distance, (centrePx.y - 540) / kFocal * distance, distance};
}

cv::Mat qrModules(const std::string &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    const int rc = QProcess::execute(QStringLiteral("qrencode"),
                                     {QStringLiteral("-l"), QStringLiteral("H"), QStringLiteral("-m"),
                                      QStringLiteral("0"), QStringLiteral("-s"), QStringLiteral("1"),
                                      QStringLiteral("-o"), path, QString::fromStdString(text)});
    if (rc != 0)
        return {};
    return cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
}

cv::Mat background(unsigned seed)
{
    cv::Mat frame(kFrameSize, CV_8UC3, cv::Scalar(150, 160, 155));
    cv::RNG rng(seed);
    cv::Mat noise(kFrameSize, CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::add(frame, noise, frame);
    cv::GaussianBlur(frame, frame, cv::Size(3, 3), 0);
    return frame;
}

cv::Mat logo()
{
    return cv::imread(VURIAC_LOGO_PATH, cv::IMREAD_COLOR);
}

std::vector<cv::Point2d> paint(cv::Mat &frame, const Marker &marker, const Placement &placement,
                               const cv::Mat &logoImage)
{
    const double h = marker.codeSize / 2;
    const double top = -h - 20;
    const cv::Size size(int((kRight - kLeft) * kPxPerMm), int((kBottom - top) * kPxPerMm));
    cv::Mat print(size, CV_8UC3, cv::Scalar::all(255));
    auto toPx = [&](double x, double y) {
        return cv::Point2d((x - kLeft) * kPxPerMm, (y - top) * kPxPerMm);
    };

    const cv::Mat modules = qrModules(marker.text);
    CV_Assert(!modules.empty());
    const cv::Rect codeRect(toPx(-h, -h), toPx(h, h));
    cv::Mat code;
    cv::resize(modules, code, codeRect.size(), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(code, code, cv::COLOR_GRAY2BGR);
    code.copyTo(print(codeRect));

    const double e = marker.logoSize / 2;
    const cv::Rect logoRect(toPx(-e, -e), toPx(e, e));
    cv::Mat scaledLogo;
    cv::resize(logoImage, scaledLogo, logoRect.size(), 0, 0, cv::INTER_AREA);
    scaledLogo.copyTo(print(logoRect));

    auto mark = [&](double x, bool dark) {
        const int radius = int(std::lround(kMarkRadius * kPxPerMm));
        cv::circle(print, toPx(x, kMarkY), radius, cv::Scalar::all(0), dark ? cv::FILLED : 2, cv::LINE_AA);
    };
    for (int i = 0; i < 5; ++i)
        mark(kOrderX[i], marker.devOrder == i + 1);
    for (int i = 0; i < 4; ++i)
        mark(kOrientX[i], marker.orientMark == i);

    // Print pixel -> code plane (mm) -> frame pixel.
    const cv::Matx33d printToPlane(1 / kPxPerMm, 0, kLeft, 0, 1 / kPxPerMm, top, 0, 0, 1);
    const cv::Matx33d r = placement.rotation();
    const cv::Vec3d t = placement.translation();
    const cv::Matx33d planeToCamera(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
    const cv::Matx33d homography = cameraMatrix() * planeToCamera * printToPlane;
    cv::warpPerspective(print, frame, cv::Mat(homography), frame.size(), cv::INTER_LINEAR,
                        cv::BORDER_TRANSPARENT);

    std::vector<cv::Point2d> corners;
    for (const cv::Point2d &c : {cv::Point2d(-h, -h), cv::Point2d(h, -h), cv::Point2d(h, h), cv::Point2d(-h, h)}) {
        const cv::Vec3d p = cameraMatrix() * (r * cv::Vec3d(c.x, c.y, 0) + t);
        corners.emplace_back(p[0] / p[2], p[1] / p[2]);
    }
    return corners;
}

}  // namespace scene
