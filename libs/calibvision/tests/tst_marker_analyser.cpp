#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include "ACSync.h"
#include "MarkerScene.h"
#include <opencv2/imgcodecs.hpp>

namespace {

// Runs an analyser thread for one test and hands it frames one at a time.
class Analyser {
public:
    explicit Analyser(ScanMode mode = SCAN_FULL)
        : results(&ac, &ACSync::emitResult)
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
    // did not within the time-out.
    bool feed(uint32_t id, cv::Mat frame, double pan = 0, double tilt = 0, double zoom = 2.5)
    {
        ac.InputImage(id, frame, pan, tilt, zoom);
        for (int i = 0; i < 50; ++i) {
            for (const QList<QVariant> &args : results)
                if (args.at(0).toUInt() == id)
                    return true;
            results.wait(200);
        }
        return false;
    }

    ACSync ac;
    QSignalSpy results;
};

}  // namespace

TEST(MarkerAnalyser, FindsFourMarkersWithTheirCornersAndYaw)
{
    const cv::Mat logo = scene::logo();
    ASSERT_FALSE(logo.empty());
    cv::Mat frame = scene::background();
    struct Case {
        scene::Marker marker;
        scene::Placement placement;
    };
    const std::vector<Case> cases = {
        {{"Vuri room A"}, {{960, 540}, 1400, 0, 0, 0}},
        {{"Vuri ZIVU81+ B", 160.8, 44.6, 2, 3}, {{400, 330}, 2200, 25, 0, 0}},
        {{"Vuri room C"}, {{1520, 300}, 2600, -35, 0, 12}},
        {{"Vuri ZIVU81+ D", 160.8, 44.6, 4, 0}, {{1500, 820}, 2400, 10, 0, -20}},
    };
    std::vector<std::vector<cv::Point2d>> truth;
    for (const Case &c : cases)
        truth.push_back(scene::paint(frame, c.marker, c.placement, logo));
    cv::imwrite("/tmp/scene4.png", frame);

    Analyser analyser;
    ASSERT_TRUE(analyser.feed(1, frame));
    uint32_t id = 0;
    std::vector<VuriCode> codes;
    ASSERT_TRUE(analyser.ac.GetVuriCode(id, codes));
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(codes.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const cv::Point2d centre = cases[k].placement.centrePx;
        const VuriCode *found = nullptr;
        for (const VuriCode &code : codes) {
            const cv::Point2d mid = (code.Corners[0] + code.Corners[1] + code.Corners[2] + code.Corners[3]) * 0.25;
            if (cv::norm(mid - centre) < 20) {
                found = &code;
            }
        }
        ASSERT_NE(found, nullptr) << "marker " << k;
        for (int i = 0; i < 4; ++i)
            EXPECT_LT(cv::norm(found->Corners[i] - truth[k][i]), 4.0) << "marker " << k << " corner " << i;
        EXPECT_EQ(found->Ver, cases[k].marker.codeSize > 150 ? 1u : 0u);
        if (cases[k].placement.rollDeg == 0)
            EXPECT_NEAR(found->Yaw, std::fabs(cases[k].placement.yawDeg), 3.0) << "marker " << k;
    }
}
