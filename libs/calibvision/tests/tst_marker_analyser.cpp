#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ACSync.h"
#include "MarkerScene.h"
#include "qtwait.h"

namespace {

// Runs an analyser thread for one test and hands it frames one at a time.
class Analyser {
public:
    explicit Analyser(ScanMode mode = SCAN_FULL)
        : results(&ac, &ACSync::emitResult)
        , centres(&ac, &ACSync::emitCxCy)
    {
        ac.SetScanMode(mode);
        ac.start();
    }
    ~Analyser()
    {
        ac.mStop = true;
        ac.wait();
    }

    // Feeds a frame and waits until the worker announces it; false when it
    // does not within 30 s. A frame takes well under a second, but several
    // on a sanitizer build under load.
    bool feed(uint32_t id, cv::Mat frame, double pan = 0, double tilt = 0, double zoom = 2.5)
    {
        ac.InputImage(id, frame, pan, tilt, zoom);
        return vuritest::waitFor([&] { return announced(id); }, 30000);
    }

    bool announced(uint32_t id) const
    {
        for (const QList<QVariant> &args : results)
            if (args.at(0).toUInt() == id)
                return true;
        return false;
    }

    ACSync ac;
    QSignalSpy results;
    QSignalSpy centres;
};

struct Printed {
    scene::Marker marker;
    scene::Placement placement;
};

cv::Mat render(const std::vector<Printed> &markers, std::vector<std::vector<cv::Point2d>> *corners = nullptr)
{
    static const cv::Mat logo = scene::logo();
    cv::Mat frame = scene::background();
    for (const Printed &p : markers) {
        auto c = scene::paint(frame, p.marker, p.placement, logo);
        if (corners)
            corners->push_back(c);
    }
    return frame;
}

const scene::Marker kPlain{"Vuri desk 1"};
const scene::Marker kModel{"Vuri ZIVU81+ desk 2", 160.8, 44.6, 4, 1};

// Camera centre in the code frame for a placement, millimetres.
cv::Vec3d cameraInCodeFrame(const scene::Placement &p)
{
    return -(p.rotation().t() * p.translation());
}

}  // namespace

class FourMarkers : public ::testing::TestWithParam<ScanMode> {};

// SCAN_FULL finds outlines with the classic detector, SCAN_QR_LOGO only with
// the second pass; both decode with the second pass.
TEST_P(FourMarkers, ReportsEveryCodeWithItsCornersInCodeOrderAndItsYaw)
{
    const std::vector<Printed> scene = {
        {kPlain, {{960, 540}, 1400, 0, 0, 0}},
        {{"Vuri ZIVU81+ B", 160.8, 44.6, 2, 3}, {{400, 330}, 2200, 25, 0, 0}},
        {{"Vuri room C"}, {{1520, 300}, 2600, -35, 0, 12}},
        {{"Vuri ZIVU81+ D", 160.8, 44.6, 4, 0}, {{1500, 820}, 2400, 10, 0, -20}},
    };
    std::vector<std::vector<cv::Point2d>> truth;
    const cv::Mat frame = render(scene, &truth);

    Analyser analyser(GetParam());
    ASSERT_TRUE(analyser.feed(1, frame));
    uint32_t id = 0;
    std::vector<VuriCode> codes;
    ASSERT_TRUE(analyser.ac.GetVuriCode(id, codes));
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(codes.size(), scene.size());
    for (size_t k = 0; k < scene.size(); ++k) {
        const VuriCode *found = nullptr;
        for (const VuriCode &code : codes) {
            const cv::Point2d mid = (code.Corners[0] + code.Corners[1] + code.Corners[2] + code.Corners[3]) * 0.25;
            if (cv::norm(mid - scene[k].placement.centrePx) < 20)
                found = &code;
        }
        ASSERT_NE(found, nullptr) << "marker " << k;
        for (int i = 0; i < 4; ++i)
            EXPECT_LT(cv::norm(found->Corners[i] - truth[k][i]), 4.0) << "marker " << k << " corner " << i;
        EXPECT_EQ(found->Ver, scene[k].marker.text.find("ZIVU81+") != std::string::npos ? 1u : 0u);
        // A pixel of outline error turns a frontal code by a few degrees.
        if (scene[k].placement.rollDeg == 0) {
            EXPECT_NEAR(found->Yaw, std::fabs(scene[k].placement.yawDeg), 5.0) << "marker " << k;
        }
    }

    // The primary code is the one nearest the frame centre; its corners are
    // published rounded.
    std::vector<cv::Point> corners;
    std::vector<cv::KeyPoint> keys;
    std::vector<cv::Point2f> points;
    ASSERT_TRUE(analyser.ac.GetMarchInfo(id, corners, keys, points));
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_LT(cv::norm(cv::Point2d(corners[0]) - truth[0][0]), 4.0);
    EXPECT_EQ(keys.size(), points.size());
    EXPECT_GE(keys.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(MarkerAnalyser, FourMarkers, ::testing::Values(SCAN_FULL, SCAN_QR_LOGO));

TEST(MarkerAnalyser, PoseAndPositionsAgreeWithTheSceneGeometry)
{
    const scene::Placement where{{1010, 580}, 1200, 20, 0, 0};
    Analyser analyser;
    ASSERT_TRUE(analyser.feed(1, render({{kPlain, where}})));

    PoseEstimate pose;
    EnvtPoints envt;
    ASSERT_TRUE(analyser.ac.GetEnvtInfo(pose, envt));
    const cv::Vec3d t = where.translation();
    EXPECT_NEAR(pose.Tx, t[0] * 0.1, 0.5);
    EXPECT_NEAR(pose.Ty, t[1] * 0.1, 0.5);
    EXPECT_NEAR(pose.Tz, t[2] * 0.1, 0.02 * t[2] * 0.1);
    // The projected origin of the code frame is the code centre.
    EXPECT_LT(cv::norm(envt.Axes[0] - where.centrePx), 3.0);
    // Version-0 codes have no mark outlines.
    EXPECT_EQ(envt.DevOrderMarks[0][0], cv::Point2d(0, 0));

    // Positions are the camera centre in the code frame, scaled for the zoom.
    const double zoom = 6.5, pan = 10, tilt = 5;
    const double adj = analyser.ac.zudAdjForZoom(zoom);
    EXPECT_DOUBLE_EQ(adj, 0.7008383047669283);
    const cv::Vec3d p = cameraInCodeFrame(where) * (zoom * adj);
    const double plane = 67.0 + 55.0, halfBase = 187.5;
    // A pose from a code of some 250 pixels is good to about 1.5 % of the range.
    const double tolerance = 0.015 * cv::norm(p) * 0.1;

    WorldCoord world;
    ASSERT_TRUE(analyser.ac.GetCameraInfo(zoom, world));  // side 1 faces the camera
    EXPECT_NEAR(world.X, (-halfBase - std::fabs(p[2])) * 0.1, tolerance);
    EXPECT_NEAR(world.Y, -p[0] * 0.1, tolerance);
    EXPECT_NEAR(world.Z, (p[1] + plane) * 0.1, tolerance);

    ZiviriCoord z;
    z.Yaw = 7;  // the caller's own field survives
    ASSERT_TRUE(analyser.ac.GetZiviriInfo(pan, tilt, zoom, z));
    const double d = halfBase - p[2];
    const double r = std::hypot(p[0], p[2]);
    EXPECT_NEAR(z.X, -p[0] * 0.1, tolerance);
    EXPECT_NEAR(z.Y, d * 0.1, tolerance);
    EXPECT_NEAR(z.OP, pan + std::asin(p[0] / r) * 180 / CV_PI, 1.5);
    EXPECT_NEAR(z.Z, (std::tan(tilt * CV_PI / 180) * r + plane) * 0.1, tolerance);
    EXPECT_EQ(z.Pan, pan);
    EXPECT_EQ(z.Zoom, zoom);
    EXPECT_EQ(z.Depth, SCAN_QR_LOGO);  // a version-0 code has no marks to read
    EXPECT_EQ(z.DevOrder, -1);
    EXPECT_EQ(z.Yaw, 7);

    std::vector<ZiviriCoord> all;
    std::vector<double> probabilities;
    ASSERT_TRUE(analyser.ac.GetZiviriAll(pan, tilt, zoom, all, probabilities));
    ASSERT_EQ(all.size(), probabilities.size());
    ASSERT_FALSE(all.empty());
    double sum = 0;
    for (double q : probabilities)
        sum += q;
    EXPECT_NEAR(sum, 1.0, 1e-9);
    EXPECT_EQ(all[0].X, z.X);
    EXPECT_EQ(all[0].Yaw, 0);
}

TEST(MarkerAnalyser, ReadsTheMarksOfAModelCodeAndTurnsToItsSide)
{
    const scene::Placement where{{960, 500}, 1100, 0, 0, 0};
    const cv::Mat frame = render({{kModel, where}});
    Analyser analyser;
    // The first frame switches to the model code's geometry, the second is
    // measured with it.
    ASSERT_TRUE(analyser.feed(1, frame));
    ASSERT_TRUE(analyser.feed(2, frame));

    ZiviriCoord z;
    ASSERT_TRUE(analyser.ac.GetZiviriInfo(0, 0, 1, z));
    EXPECT_EQ(z.DevOrder, kModel.devOrder);
    EXPECT_EQ(z.Orient, 3);  // orientation mark 1 stands for side 3
    EXPECT_EQ(z.Ver, 1);
    EXPECT_EQ(z.Depth, SCAN_FULL);
    EXPECT_EQ(analyser.ac.mVuriSide, 3);

    PoseEstimate pose;
    EnvtPoints envt;
    ASSERT_TRUE(analyser.ac.GetEnvtInfo(pose, envt));
    EXPECT_NEAR(pose.Tz, where.distance * 0.1, 0.02 * where.distance * 0.1);
    // The outline of the darkened device-order mark lies on the printed circle.
    const cv::Point2d markCentre = (envt.DevOrderMarks[3][0] + envt.DevOrderMarks[3][4]) * 0.5;
    const double mmToPx = 1920.0 / where.distance;
    EXPECT_NEAR(markCentre.x, 960 + (-25.7) * mmToPx, 3.0);
    EXPECT_NEAR(markCentre.y, 500 + 101.9 * mmToPx, 3.0);
}

TEST(MarkerAnalyser, LeavesTheMarksOfASmallCodeUnread)
{
    // At 2.6 m the model code covers far less than 40000 square pixels.
    Analyser analyser(SCAN_QR_MARK);
    ASSERT_TRUE(analyser.feed(1, render({{kModel, {{960, 540}, 2600, 0, 0, 0}}})));
    ZiviriCoord z;
    ASSERT_TRUE(analyser.ac.GetZiviriInfo(0, 0, 1, z));
    EXPECT_EQ(z.Depth, SCAN_QR_ONLY);  // the mark bit is cleared
    EXPECT_EQ(z.DevOrder, -1);
    EXPECT_EQ(z.Orient, -1);
    EXPECT_EQ(analyser.ac.mVuriSide, 1);
}

TEST(MarkerAnalyser, QrOnlyPublishesCodesWithoutPoseAndCountsLostFrames)
{
    cv::Mat marker = render({{kPlain, {{960, 540}, 1000, 0, 0, 0}}});
    cv::Mat empty = scene::background();
    Analyser analyser(SCAN_QR_ONLY);
    EXPECT_FALSE(analyser.ac.SetLost(5, 30));  // refused while running

    // Frame id 0 is never analysed; without a result, code-less frames are silent.
    analyser.ac.InputImage(0, marker, 0, 0, 5);
    EXPECT_FALSE(analyser.results.wait(400));
    analyser.ac.InputImage(1, empty, 0, 0, 5);
    EXPECT_FALSE(analyser.results.wait(400));
    uint32_t reason = 0;
    EXPECT_EQ(analyser.ac.GetCalQuality(5, reason), -1);
    EXPECT_EQ(reason, uint32_t(NO_CODE_ERR));

    ASSERT_TRUE(analyser.feed(2, marker, 0, 0, 5));
    ZiviriCoord z;
    ASSERT_TRUE(analyser.ac.GetZiviriInfo(0, 0, 5, z));
    EXPECT_EQ(z.X, 0);
    EXPECT_EQ(z.Depth, SCAN_QR_ONLY);
    PoseEstimate pose;
    EnvtPoints envt;
    EXPECT_FALSE(analyser.ac.GetEnvtInfo(pose, envt));
    std::vector<ZiviriCoord> all;
    std::vector<double> probabilities;
    EXPECT_FALSE(analyser.ac.GetZiviriAll(0, 0, 5, all, probabilities));

    struct Zoom {
        double zoom;
        int verdict;
        uint32_t reason;
    };
    for (const Zoom &c : {Zoom{5, 1, 0}, Zoom{1.5, -1, ZOOM_OUT_ERR}, Zoom{10.5, 0, ZOOM_IN_WRN}}) {
        EXPECT_EQ(analyser.ac.GetCalQuality(c.zoom, reason), c.verdict) << c.zoom;
        EXPECT_EQ(reason, c.reason) << c.zoom;
    }

    // A code-less frame is announced with its own id; the result stays.
    for (uint32_t id = 3; id <= 7; ++id)
        ASSERT_TRUE(analyser.feed(id, empty, 0, 0, 5));
    uint32_t id = 0;
    std::vector<VuriCode> codes;
    ASSERT_TRUE(analyser.ac.GetVuriCode(id, codes));
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(codes.size(), 1u);
    // A still camera tolerates up to the still limit of lost frames, a moved one only 5.
    analyser.ac.GetCalQuality(5, reason);
    EXPECT_EQ(reason & NO_CODE_ERR, 0u);
    ASSERT_TRUE(analyser.feed(8, empty, 1.0, 0, 5));
    analyser.ac.GetCalQuality(5, reason);
    EXPECT_EQ(reason & NO_CODE_ERR, uint32_t(NO_CODE_ERR));

    // An id that was analysed already is skipped without a signal.
    const int before = analyser.results.count();
    analyser.ac.InputImage(8, marker, 0, 0, 5);
    EXPECT_FALSE(analyser.results.wait(400));
    EXPECT_EQ(analyser.results.count(), before);

    analyser.ac.clearInfo();
    EXPECT_FALSE(analyser.ac.GetVuriCode(id, codes));
    EXPECT_EQ(analyser.ac.GetCalQuality(5, reason), -1);
}

TEST(MarkerAnalyser, MeasuresTheZoomCentreOverASweep)
{
    const cv::Point2d zoomCentre(1000, 560);
    const cv::Mat base = render({{kPlain, {{800, 450}, 2600, 0, 0, 0}}});
    // The frame at zoom z is the zoom-2 frame magnified by z / 2 about the centre.
    auto atZoom = [&](double zoom) {
        const double s = zoom / 2.0;
        const cv::Matx23d m(s, 0, zoomCentre.x * (1 - s), 0, s, zoomCentre.y * (1 - s));
        cv::Mat out;
        cv::warpAffine(base, out, cv::Mat(m), base.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        return out;
    };

    Analyser analyser(SCAN_QR_ONLY);
    analyser.ac.setAmbig(true, false);
    analyser.ac.setAmbig(true, false);  // unchanged flags: no second signal
    ASSERT_EQ(analyser.centres.count(), 1);
    EXPECT_EQ(analyser.centres.takeFirst(), (QList<QVariant>{960, 540, 1, 0}));

    uint32_t id = 0;
    for (double zoom : {2.0, 2.4, 2.8, 3.2}) {
        ASSERT_TRUE(analyser.feed(++id, atZoom(zoom), 0, 0, zoom));
        EXPECT_EQ(analyser.centres.count(), 0) << "no estimate before a zoom range of 1.5 at " << zoom;
    }
    ASSERT_TRUE(analyser.feed(++id, atZoom(3.5), 0, 0, 3.5));
    ASSERT_EQ(analyser.centres.count(), 1);
    const QList<QVariant> estimate = analyser.centres.takeFirst();
    EXPECT_NEAR(estimate.at(0).toInt(), 0.25 * 960 + 0.75 * zoomCentre.x, 3);
    EXPECT_NEAR(estimate.at(1).toInt(), 0.25 * 540 + 0.75 * zoomCentre.y, 3);
    EXPECT_EQ(estimate.at(2).toInt(), 1);
    EXPECT_EQ(estimate.at(3).toInt(), 1);

    // Moving the pan starts a new sweep and closes the old one with count 0.
    ASSERT_TRUE(analyser.feed(++id, atZoom(3.5), 0.8, 0, 3.5));
    ASSERT_EQ(analyser.centres.count(), 1);
    const QList<QVariant> closed = analyser.centres.takeFirst();
    EXPECT_EQ(closed.at(0), estimate.at(0));
    EXPECT_EQ(closed.at(2).toInt(), 2);
    EXPECT_EQ(closed.at(3).toInt(), 0);

    // Switching tracking off reports the frame centre with the old sequence.
    analyser.ac.setAmbig(false, false);
    ASSERT_EQ(analyser.centres.count(), 1);
    EXPECT_EQ(analyser.centres.takeFirst(), (QList<QVariant>{960, 540, 2, 0}));
}

TEST(MarkerAnalyser, SetLostAndScanModeRefuseOutOfRangeCalls)
{
    ACSync ac;
    EXPECT_TRUE(ac.SetLost(0, 0));
    EXPECT_TRUE(ac.SetLost(7, 3));
    EXPECT_TRUE(ac.SetScanMode(SCAN_QR_MARK));
    EXPECT_FALSE(ac.SetScanMode(ScanMode(4)));
    // Without a result every getter refuses and leaves its arguments alone.
    uint32_t id = 42;
    std::vector<VuriCode> codes(2);
    EXPECT_FALSE(ac.GetVuriCode(id, codes));
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(codes.size(), 2u);
    ZiviriCoord z;
    z.X = 5;
    EXPECT_FALSE(ac.GetZiviriInfo(0, 0, 1, z));
    EXPECT_EQ(z.X, 5);
}

TEST(MarkerAnalyser, ZoomCorrectionFollowsTheProfileBreakpoints)
{
    ACSync ac;
    for (double zoom : {1.0, 3.5})
        EXPECT_DOUBLE_EQ(ac.zudAdjForZoom(zoom), 0.7077140835102619);
    for (double zoom : {9.5, 12.0})
        EXPECT_DOUBLE_EQ(ac.zudAdjForZoom(zoom), 0.6939625260235948);
    EXPECT_DOUBLE_EQ(ac.zudAdjForZoom(6.5), 0.7008383047669283);
}

TEST(MarkerAnalyser, PositionsOfACameraStraightInFrontOfTheCode)
{
    // Camera 2 m in front of the code centre after scaling (zoom 1, row 0).
    ACSync ac;
    const double scale = ac.zudAdjForZoom(1.0);
    const cv::Mat rvec = cv::Mat::zeros(3, 1, CV_64F);
    const cv::Mat tvec = (cv::Mat_<double>(3, 1) << 0, 0, 2000 / scale);
    ZiviriCoord z;
    ASSERT_TRUE(ac.ziviriFromPose(rvec, tvec, 10, 0, 1, z));
    EXPECT_NEAR(z.X, 0, 1e-9);
    EXPECT_NEAR(z.Y, 218.75, 1e-9);
    EXPECT_NEAR(z.Z, 12.2, 1e-9);
    EXPECT_NEAR(z.L, 218.75, 1e-9);
    EXPECT_NEAR(z.OP, 10, 1e-9);
    EXPECT_NEAR(z.Distance, 219.0899, 1e-3);

    // A camera right above the code centre has no horizontal angle: OP is the pan.
    const cv::Mat above = (cv::Mat_<double>(3, 1) << CV_PI / 2, 0, 0);
    ASSERT_TRUE(ac.ziviriFromPose(above, tvec, 10, 0, 1, z));
    EXPECT_FALSE(std::isnan(z.OP));
}

TEST(MarkDetection, ClassifiesTheDarkestCircle)
{
    struct Case {
        std::vector<double> ratios;
        int expected;
    };
    const std::vector<Case> cases = {
        {{}, -1},
        {{0.02, 0, 0, 0, 0}, -1},
        {{0.30, 0.14, 0, 0, 0}, 1},
        {{0.30, 0.16, 0, 0, 0}, -1},
        {{0.2, 0.2, 0, 0, 0}, -1},
        {{0, 0, 0, 0.5}, 4},
        {{0, 0.5, 0, 0}, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ACSync::sClassify(c.ratios.data(), uint32_t(c.ratios.size())), c.expected);
}

TEST(MarkDetection, CircleAndDarkRatio)
{
    const std::vector<cv::Point2f> circle = ACSync::sMakeCircle(-80.6f, 101.9f);
    ASSERT_EQ(circle.size(), 24u);
    EXPECT_NEAR(circle[0].x, -75.6, 1e-4);
    EXPECT_NEAR(circle[6].x, -80.6, 1e-4);
    EXPECT_NEAR(circle[6].y, 106.9, 1e-4);

    cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(255));
    cv::circle(grey, {30, 30}, 12, cv::Scalar(0), cv::FILLED);
    const cv::Mat identity = cv::Mat::eye(3, 3, CV_64F);
    EXPECT_GT(ACSync::sDarkRatio(grey, identity, ACSync::sMakeCircle(30, 30)), 0.95);
    EXPECT_EQ(ACSync::sDarkRatio(grey, identity, ACSync::sMakeCircle(70, 70)), 0.0);
    EXPECT_EQ(ACSync::sDarkRatio(grey, identity, ACSync::sMakeCircle(500, 500)), 0.0);
}
