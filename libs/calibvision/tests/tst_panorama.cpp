#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "PanoSync.h"
#include "qtwait.h"

namespace {

constexpr double kHfov = 76.0, kVfov = 45.8;

// A world panorama with the default geometry (pan -90..90, tilt 45..-45, 10
// pixels per degree): smooth coloured shapes, rich enough for key points.
cv::Mat world()
{
    cv::Mat w(900, 1800, CV_8UC3, cv::Scalar(60, 90, 120));
    cv::RNG rng(3);
    for (int i = 0; i < 400; ++i) {
        const cv::Point c(rng.uniform(0, 1800), rng.uniform(0, 900));
        const cv::Scalar colour(rng.uniform(20, 255), rng.uniform(20, 255), rng.uniform(20, 255));
        if (i % 2)
            cv::circle(w, c, rng.uniform(5, 30), colour, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(w, cv::Rect(c, cv::Size(rng.uniform(8, 50), rng.uniform(8, 50))), colour, cv::FILLED);
    }
    cv::GaussianBlur(w, w, cv::Size(5, 5), 0);
    return w;
}

// The 1920 x 1080 frame a camera at pan and tilt (zoom 1) sees of the world;
// only the central square, which the panorama uses, is filled.
cv::Mat look(const cv::Mat &w, double panDeg, double tiltDeg)
{
    const double fx = 960 / std::tan(kHfov / 2 * CV_PI / 180), fy = 540 / std::tan(kVfov / 2 * CV_PI / 180);
    const double p = panDeg * CV_PI / 180, t = tiltDeg * CV_PI / 180;
    const cv::Matx33d ry(std::cos(p), 0, std::sin(p), 0, 1, 0, -std::sin(p), 0, std::cos(p));
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t));
    const cv::Matx33d r = ry * rx;
    cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    for (int v = 0; v < 1080; ++v) {
        for (int u = 420; u < 1500; ++u) {
            cv::Vec3d d = r * cv::Vec3d((u - 960) / fx, (v - 540) / fy, 1);
            d /= cv::norm(d);
            const double pan = std::atan2(d[0], d[2]) * 180 / CV_PI;
            const double tilt = -std::asin(d[1]) * 180 / CV_PI;
            const int col = int(std::lround((pan + 90) * 10)), row = int(std::lround((45 - tilt) * 10));
            if (col >= 0 && col < w.cols && row >= 0 && row < w.rows)
                frame.at<cv::Vec3b>(v, u) = w.at<cv::Vec3b>(row, col);
        }
    }
    return frame;
}

// Mean absolute difference between the painted panorama and the world.
double meanError(const cv::Mat &pano, const cv::Mat &w, double leftPan, double topTilt)
{
    const cv::Rect where(int(std::lround((leftPan + 90) * 10)), int(std::lround((45 - topTilt) * 10)), pano.cols,
                         pano.rows);
    cv::Mat grey, mask, diff;
    cv::cvtColor(pano, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, 1, 255, cv::THRESH_BINARY);
    cv::absdiff(pano, w(where), diff);
    const cv::Scalar mean = cv::mean(diff, mask);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

// Up to 30 s: a sanitizer build under load stitches far slower.
bool waitForUpdates(QSignalSpy &spy, int count)
{
    return vuritest::waitFor([&] { return spy.count() >= count; }, 30000);
}

}  // namespace

TEST(Panorama, ConfigurationRefusesValuesBelowTheCamerasView)
{
    PanoSync pano;
    cv::Mat out;
    double l, r, b, t;
    EXPECT_FALSE(pano.getPano(out, l, r, b, t));
    EXPECT_FALSE(pano.setInit(9.9, 0, 0, 180, 90));
    EXPECT_FALSE(pano.setInit(20, 0, 0, 75.9, 90));
    EXPECT_FALSE(pano.setInit(20, 0, 0, 180, 45.7));
    EXPECT_TRUE(pano.setInit(10, 0, 0, 76, 45.8));
    EXPECT_FALSE(pano.setFov(0.5, 45));
    EXPECT_TRUE(pano.setFov(kHfov, kVfov));
}

TEST(Panorama, QueueRefusesFramesTooCloseInPanOrBeyondTen)
{
    PanoSync pano;
    const cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar::all(100));
    EXPECT_TRUE(pano.inputImage(1, frame, 0, 0, 1));
    EXPECT_FALSE(pano.inputImage(2, frame, 10, 0, 1));
    for (unsigned i = 1; i < 10; ++i)
        EXPECT_TRUE(pano.inputImage(i + 1, frame, 20.0 * i, 0, 1)) << i;
    EXPECT_FALSE(pano.inputImage(11, frame, 400, 0, 1));
    pano.clearPano();  // pending frames stay
    EXPECT_FALSE(pano.inputImage(12, frame, 400, 0, 1));
}

TEST(Panorama, StitchesASweepIntoTheWorldItShows)
{
    const cv::Mat w = world();
    PanoSync pano;
    ASSERT_TRUE(pano.setFov(kHfov, kVfov));
    QSignalSpy updates(&pano, &PanoSync::emitPanoUpdate);
    pano.start();

    // The first frame is copied in as it is: a square of the world around
    // pan 0, tilt 0, with bounds one pixel past the last painted ones.
    ASSERT_TRUE(pano.inputImage(7, look(w, 0, 0), 0, 0, 1));
    ASSERT_TRUE(waitForUpdates(updates, 1));
    EXPECT_EQ(updates.at(0).at(0).toUInt(), 7u);
    cv::Mat out;
    double left, right, bottom, top;
    ASSERT_TRUE(pano.getPano(out, left, right, bottom, top));
    const double halfPan = std::atan(540 / (960 / std::tan(kHfov / 2 * CV_PI / 180))) * 180 / CV_PI;
    const double halfTilt = std::atan(540 / (540 / std::tan(kVfov / 2 * CV_PI / 180))) * 180 / CV_PI;
    EXPECT_NEAR(left, -halfPan, 0.3);
    EXPECT_NEAR(right, halfPan, 0.3);
    EXPECT_NEAR(top, halfTilt, 0.3);
    EXPECT_NEAR(bottom, -halfTilt, 0.3);
    EXPECT_EQ(out.cols, int(std::lround((right - left) * 10)));
    EXPECT_LT(meanError(out, w, left, top), 8.0);

    // A frame too close to a blended one is refused until the panorama is cleared.
    EXPECT_FALSE(pano.inputImage(8, look(w, 10, 0), 10, 0, 1));

    // Overlapping frames to either side are aligned and blended in.
    ASSERT_TRUE(pano.inputImage(8, look(w, -25, 5), -25, 5, 1));
    ASSERT_TRUE(pano.inputImage(9, look(w, 25, -5), 25, -5, 1));
    ASSERT_TRUE(waitForUpdates(updates, 3));
    ASSERT_TRUE(pano.getPano(out, left, right, bottom, top));
    EXPECT_NEAR(left, -25 - halfPan, 1.0);
    EXPECT_NEAR(right, 25 + halfPan, 1.0);
    EXPECT_LT(meanError(out, w, left, top), 10.0);

    pano.clearPano();
    EXPECT_FALSE(pano.getPano(out, left, right, bottom, top));
    EXPECT_TRUE(pano.inputImage(10, look(w, 10, 0), 10, 0, 1));
}
