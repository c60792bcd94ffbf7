// The calibration controller: set-up, frames, the tracked code and its
// position, the bookkeeping of a run and its status and result texts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "IfZivuAutoCalibration.h"
#include "LogCapture.h"
#include "ScriptedVision.h"

namespace {

ZiviriCoord coord(double x, double op, int orient = 0, int devOrder = 1, int ver = 1, double distance = 100)
{
    ZiviriCoord c;
    c.X = x;
    c.Y = 2;
    c.Z = 3;
    c.OP = op;
    c.Orient = orient;
    c.DevOrder = devOrder;
    c.Ver = ver;
    c.Distance = distance;
    return c;
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override { engine.beginPrepareAC(); }

    void analyse(const std::vector<VuriCode> &codes, uint32_t id = 1)
    {
        {
            QMutexLocker l(&vision->analyser->mutex);
            vision->analyser->hasResult = true;
            vision->analyser->frameId = id;
            vision->analyser->codes = codes;
        }
        engine.slotACResult(id);
    }

    // Commits a code with the given identity and OP at the zoom of its pass.
    bool commit(int devOrder, int orient, double op = 0, float zoom = 1.0f, float lon = 0, float lat = 0)
    {
        ZiviriCoord c = coord(1, op, orient, devOrder);
        engine.setTemporalResult({c});
        return engine.appendCodeInfo(0, 0, 1, 1, zoom, 0, 0, zoom, lon, lat);
    }

    std::shared_ptr<ScriptedVision> vision = std::make_shared<ScriptedVision>();
    IfZivuAutoCalibration engine{nullptr, vision};
};

TEST(ControllerSetup, DebugPrefixNormalisesTheCameraLabel)
{
    const struct {
        const char *name, *prefix;
    } cases[] = {{"zud2", "[ZUD2]"}, {"[ x ]", "[X]"}, {"", "[ZUD?]"}, {"   ", "[ZUD?]"}, {"[]", "[[]]"}};
    for (const auto &c : cases) {
        IfZivuAutoCalibration engine(nullptr, std::make_shared<ScriptedVision>());
        engine.setDebugPrefix(QString::fromLatin1(c.name));
        EXPECT_EQ(engine.debugPrefix(), QString::fromLatin1(c.prefix)) << c.name;
    }
}

TEST(ControllerSetup, ScanModeNeedsAnAnalyserAndChangesOnlyOnce)
{
    auto vision = std::make_shared<ScriptedVision>();
    IfZivuAutoCalibration engine(nullptr, vision);
    EXPECT_FALSE(engine.setACScanMode(SCAN_QR_ONLY, QStringLiteral("lock-on")));
    EXPECT_EQ(engine.getACAutoStatus(), QStringLiteral("0,0"));

    engine.beginPrepareAC();
    LogCapture logs;
    EXPECT_TRUE(engine.setACScanMode(SCAN_FULL, QStringLiteral("x")));
    EXPECT_EQ(logs.count(QStringLiteral("SetScanMode")), 0);
    EXPECT_TRUE(engine.setACScanMode(SCAN_QR_MARK, QString()));
    EXPECT_EQ(vision->analyser->mode, SCAN_QR_MARK);
    EXPECT_EQ(logs.count(QStringLiteral("phase= none old= SCAN_FULL new= SCAN_QR_MARK")), 1);
    EXPECT_EQ(IfZivuAutoCalibration::scanModeName(7), QStringLiteral("SCAN_UNKNOWN(7)"));

    // A second preparation keeps the analyser and the detector.
    engine.beginPrepareAC();
    EXPECT_EQ(vision->analyser->starts, 1);
    EXPECT_EQ(logs.count(QStringLiteral("EqrSync is not null")), 1);
    engine.stopAC();
    EXPECT_FALSE(engine.hasAnalyser());
    EXPECT_FALSE(engine.hasDetector());
    EXPECT_FALSE(vision->analyser->running);
}

TEST(ControllerSetup, PtzSnapshotIsLoggedOnlyWhenItChanges)
{
    IfZivuAutoCalibration engine(nullptr, std::make_shared<ScriptedVision>());
    LogCapture logs;
    engine.setPTZ(1, 2, 1);
    engine.setPTZ(1, 2, 1);
    engine.setPTZ(1, 2, 1.5f);
    EXPECT_EQ(logs.count(QStringLiteral("PTZ snapshot:")), 2);
}

TEST_F(Controller, FramesReachTheDetectorAndTheAnalyserOnlyWhenUsable)
{
    LogCapture logs;
    EXPECT_FALSE(engine.sendEqrFrame());
    EXPECT_EQ(logs.count(QStringLiteral("rejected: empty image")), 1);

    std::vector<uchar> jpeg;
    cv::imencode(".jpg", cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(40, 80, 120)), jpeg);
    engine.setPTZ(10, 5, 1);
    engine.exchangeAcInputEnabled(true);
    engine.sendVideoFrame(jpeg.data(), int(jpeg.size()));
    EXPECT_EQ(vision->analyser->inputs, 1);
    ASSERT_TRUE(engine.sendEqrFrame());
    EXPECT_EQ(vision->detector->lastSeq, 1u);
    EXPECT_DOUBLE_EQ(vision->detector->lastPan, 10);

    // A broken JPEG is never handed to the analyser, and the detector then
    // has no frame either.
    const uchar broken[] = {0xFF, 0xD8, 0x00, 0x01};
    engine.sendVideoFrame(broken, sizeof broken);
    EXPECT_EQ(vision->analyser->inputs, 1);
    EXPECT_FALSE(engine.sendEqrFrame());

    // A frame of another size is refused by the detector and logged with it.
    cv::imencode(".jpg", cv::Mat(480, 640, CV_8UC3, cv::Scalar(1, 2, 3)), jpeg);
    engine.sendVideoFrame(jpeg.data(), int(jpeg.size()));
    EXPECT_FALSE(engine.sendEqrFrame());
    EXPECT_EQ(logs.count(QStringLiteral(", size=640x480")), 1);
}

TEST_F(Controller, QrCountKeepsConfidentQrObjectsOnly)
{
    EqrObj qr;
    qr.type = 2;
    qr.score = 0.6;
    EqrObj weak = qr;
    weak.score = 0.59;
    EqrObj other = qr;
    other.type = 5;
    vision->detector->objs = {qr, weak, other};
    vision->detector->lastSeq = 4;
    engine.slotEqrResult(4);
    EXPECT_EQ(engine.getQrCodeCount(), 1);
    EXPECT_EQ(engine.getLastEqrSeq(), 4u);
    engine.clearEqrResults();
    EXPECT_EQ(engine.getQrCodeCount(), 0);
    EXPECT_EQ(engine.getLastEqrSeq(), 0u);
}

TEST_F(Controller, ArucoDetectionBoxesEveryCodeOfTheLatestFrame)
{
    cv::Mat modules;
    cv::QRCodeEncoder::create()->encode("VURI-1", modules);
    cv::Mat code;
    cv::resize(modules, code, cv::Size(), 12, 12, cv::INTER_NEAREST);
    cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::cvtColor(code, code, cv::COLOR_GRAY2BGR);
    code.copyTo(frame(cv::Rect(700, 300, code.cols, code.rows)));
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", frame, jpeg);

    std::vector<cv::Rect> boxes;
    EXPECT_EQ(engine.detectArucoQr(boxes), 0);  // no frame yet
    engine.sendVideoFrame(jpeg.data(), int(jpeg.size()));
    ASSERT_EQ(engine.detectArucoQr(boxes), 1);
    // The encoder's image has a quiet zone around the code.
    EXPECT_NEAR(boxes[0].x + boxes[0].width / 2, 700 + code.cols / 2, 6);
    EXPECT_NEAR(boxes[0].y + boxes[0].height / 2, 300 + code.rows / 2, 6);
    EXPECT_GT(boxes[0].width, code.cols * 3 / 4);
}

TEST_F(Controller, TrackedCodeChoice)
{
    // Two codes: size decides beyond a ratio of 2, then the track, then yaw.
    const VuriCode big = codeAt(100, 100, 60, 50, 10);     // 3000
    const VuriCode small = codeAt(800, 100, 40, 25, 5);    // 1000
    const VuriCode medium = codeAt(800, 100, 40, 50, 5);   // 2000
    analyse({small, big});
    std::vector<cv::Rect> boxes;
    int tracked = -2;
    engine.getDebugDetBoxes(boxes, tracked);
    EXPECT_EQ(tracked, 1);
    engine.setPositioningZoom2Mode(true);
    analyse({small, big});
    engine.getDebugDetBoxes(boxes, tracked);
    EXPECT_EQ(tracked, 0);
    engine.setPositioningZoom2Mode(false);

    engine.resetTrackTarget();
    analyse({big, medium});  // ratio 1.5, no track: smaller yaw
    engine.getDebugDetBoxes(boxes, tracked);
    EXPECT_EQ(tracked, 1);
    analyse({codeAt(790, 100, 60, 50, 9), codeAt(100, 100, 40, 50, 1)});  // with a track: nearest centre
    engine.getDebugDetBoxes(boxes, tracked);
    EXPECT_EQ(tracked, 0);

    // A single code is taken up to 250 px from the track and rejected beyond.
    engine.resetTrackTarget();
    engine.seedTrackLock(500, 500, 100);
    analyse({codeAt(740, 490, 20, 20)});  // centre 250 px away
    EXPECT_EQ(engine.getTrackTargetState(), 1);
    analyse({codeAt(990.1, 490, 20, 20)});  // 250.1 px from (750, 500)
    EXPECT_EQ(engine.getTrackTargetState(), 2);
    double x = 0, y = 0;
    ASSERT_TRUE(engine.getTrackTargetCenter(x, y));
    EXPECT_DOUBLE_EQ(x, 750);
}

TEST_F(Controller, TwoSimilarSelectionWaitsForThePairAndGuardsTheYaw)
{
    engine.beginTwoSimilarSelection();
    for (int i = 0; i < 10; ++i) {
        analyse({codeAt(100, 100, 50, 50, 20)});
        EXPECT_EQ(engine.getTrackTargetState(), 0) << "single-code frame " << i + 1;
    }
    analyse({codeAt(100, 100, 50, 50, 20)});
    EXPECT_EQ(engine.getTrackTargetState(), 1);
    analyse({codeAt(110, 100, 50, 50, 28.0)});
    EXPECT_EQ(engine.getTrackTargetState(), 1);
    double yaw = 0;
    ASSERT_TRUE(engine.getTrackYaw(yaw));
    EXPECT_DOUBLE_EQ(yaw, 28.0);
    analyse({codeAt(110, 100, 50, 50, 36.1)});
    EXPECT_EQ(engine.getTrackTargetState(), 2);

    // A pair ends the wait at once; a seeded lock has no yaw.
    engine.beginTwoSimilarSelection();
    analyse({codeAt(100, 100, 50, 50, 3), codeAt(600, 100, 50, 50, 2)});
    EXPECT_EQ(engine.getTrackTargetState(), 1);
    engine.seedTrackLock(1, 1, 1);
    EXPECT_FALSE(engine.getTrackYaw(yaw));
}

TEST_F(Controller, TrackCentreNeedsAStillCamera)
{
    engine.setPTZ(10, 5, 2.0f);
    analyse({codeAt(100, 100, 50, 50)});
    double x = 0, y = 0;
    const struct {
        float pan, tilt, zoom;
        bool still;
    } cases[] = {{11.5f, 5, 2.0f, true}, {11.6f, 5, 2.0f, false}, {10, 3.4f, 2.0f, false}, {10, 5, 2.31f, false}};
    for (const auto &c : cases) {
        engine.setPTZ(c.pan, c.tilt, c.zoom);
        EXPECT_EQ(engine.getTrackTargetCenter(x, y), c.still) << c.pan << " " << c.tilt << " " << c.zoom;
    }
}

TEST_F(Controller, SameCornersAreSummarisedSparingly)
{
    LogCapture logs;
    for (int i = 0; i < 25; ++i)
        analyse({codeAt(100, 100, 50, 50)}, i + 1);
    // The fresh take, then repeats 1, 10 and 20.
    EXPECT_EQ(logs.count(QStringLiteral("slotACResult: iId=")), 4);
    EXPECT_EQ(logs.count(QStringLiteral("skipReason= same bbox")), 3);
}

TEST_F(Controller, LibraryCentreKeepsTheLastRealEstimate)
{
    engine.slotACGetCxCy(960, 540, 4, 4);
    EXPECT_EQ(engine.getCxCyUpdateVersion(), 0u);
    engine.slotACGetCxCy(970, 530, 1, 1);
    engine.slotACGetCxCy(970, 530, 1, 1);
    EXPECT_EQ(engine.getCxCyUpdateVersion(), 1u);
    double cx = 0, cy = 0;
    engine.getTargetCenter(cx, cy);
    EXPECT_EQ(cx, 970);
    engine.resetTargetCenter();
    engine.getTargetCenter(cx, cy);
    EXPECT_EQ(cx, 960);
}

TEST_F(Controller, PendingSmallAndDedupSkipAngles)
{
    engine.addPendingSmall(10, 5);
    engine.addPendingSmall(10, 5);
    engine.addPendingSmall(10.9f, 5.9f);
    EXPECT_EQ(engine.scanAngles().pending.size(), 1u);
    engine.addPendingSmall(11.5f, 5);
    EXPECT_EQ(engine.scanAngles().pending.size(), 2u);

    // Entries are given up after their second try and then skipped.
    engine.notePendingSmallEntered(13, 8);
    EXPECT_EQ(engine.scanAngles().pending.size(), 2u);
    engine.notePendingSmallEntered(13, 8);
    ZivuScanAngles angles = engine.scanAngles();
    ASSERT_EQ(angles.pending.size(), 1u);
    EXPECT_FLOAT_EQ(angles.pending[0].first, 11.5f);
    ASSERT_EQ(angles.skip.size(), 1u);
    EXPECT_FLOAT_EQ(angles.skip[0].first, 10);

    LogCapture logs;
    engine.addDedupSkipAngle(14, 9);  // drops the pending (11.5, 5)
    engine.addDedupSkipAngle(14.5f, 9.5f);
    angles = engine.scanAngles();
    EXPECT_TRUE(angles.pending.empty());
    EXPECT_EQ(angles.skip.size(), 2u);
    EXPECT_EQ(logs.count(QStringLiteral("addDedupSkipAngle:")), 1);

    engine.clearCodeInfos();
    angles = engine.scanAngles();
    EXPECT_TRUE(angles.skip.empty() && angles.pending.empty() && angles.done.empty());
}

TEST_F(Controller, RunAndTargetStatusStrings)
{
    const auto status = [&] { return engine.getACAutoStatus(); };
    engine.resetAutoStatus(3);
    EXPECT_EQ(status(), QStringLiteral("0,3,1,1,1"));
    engine.setCurrentPositioningIdentity(coord(0, 0, 1, 2));
    EXPECT_EQ(status(), QStringLiteral("4,3,1,4,1"));
    engine.setCurrentPositioningIdentity(coord(0, 0, 1, 3));
    EXPECT_EQ(status(), QStringLiteral("4,3,1,1,4"));
    engine.setAutoScanStatus(ZivuStatusDone);
    EXPECT_EQ(status(), QStringLiteral("6,3,7,7,7"));
    ZiviriCoord identity;
    EXPECT_FALSE(engine.getCurrentPositioningIdentity(identity));

    engine.resetAutoStatus(3);
    engine.setCurrentPositioningIdentity(coord(0, 0, 1, 5));  // beyond the slots
    EXPECT_EQ(status(), QStringLiteral("4,3,1,1,1"));
    engine.setCurrentPositioningIdentity(coord(0, 0, -1, 1));  // no orientation: ignored
    ASSERT_TRUE(engine.getCurrentPositioningIdentity(identity));
    EXPECT_EQ(identity.DevOrder, 5);
    engine.setQrAutoStatus(0, ZivuStatusCalibrated);
    engine.setQrAutoStatus(1, ZivuStatusNotLevel);
    engine.setQrAutoStatus(3, ZivuStatusCalibrated);
    engine.setAutoScanStatus(ZivuStatusDetecting2x);
    EXPECT_EQ(status(), QStringLiteral("3,3,5,8,1"));
    engine.setCurrentPositioningStage(QString());
    EXPECT_EQ(status(), QStringLiteral("3,3,5,8,1"));
    engine.setCurrentPositioningStage(QStringLiteral("identify"));
    EXPECT_EQ(status(), QStringLiteral("4,3,5,8,1"));
    engine.resetAutoStatus(0);
    EXPECT_EQ(status(), QStringLiteral("0,0"));
}

TEST_F(Controller, DevOrderQueries)
{
    for (auto [order, orient] : {std::pair{1, 2}, {3, 0}, {1, 1}, {2, 5}})
        ASSERT_TRUE(commit(order, orient));
    EXPECT_EQ(engine.getCalibratedDevOrderOrients(3), (std::vector<int>{1, -1, 0}));
    EXPECT_EQ(engine.getCalibratedDevOrders(2), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(engine.getCalibratedDevOrders(0), (std::vector<int>{1, 3, 1, 2}));
    EXPECT_TRUE(engine.getCalibratedDevOrderOrients(0).empty());

    engine.addNotLevelDevOrder(4);
    engine.addNotLevelDevOrder(2);
    engine.addNotLevelDevOrder(4);
    engine.addNotLevelDevOrder(0);
    EXPECT_EQ(engine.getNotLevelDevOrders(0), (std::vector<int>{4, 2}));
    EXPECT_EQ(engine.getNotLevelDevOrders(3), (std::vector<int>{2}));
    const std::vector<CodeInfo> infos = engine.getZivuACAutoResult();
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[3].index, 3);
}

TEST_F(Controller, CommitTakesTheTemporalResultOnceAndFallsBackToTheLockedIdentity)
{
    LogCapture logs;
    std::vector<ZiviriCoord> streak;
    for (int i = 0; i < 7; ++i)
        streak.push_back(coord(i, 0, 1, 2));
    engine.setTemporalResult(streak);
    ASSERT_TRUE(engine.appendCodeInfo(1, 2, 3, 4, 1, 5, 6, 1, 7, 8));
    EXPECT_EQ(logs.count(QStringLiteral("source= temporal-medianX[3]")), 1);

    // Next commit: a fresh pick without identity, saved by the locked one.
    engine.setCurrentPositioningIdentity(coord(0, 0, 2, 3, 1));
    vision->analyser->hasResult = true;
    vision->analyser->ziviriOk = true;
    vision->analyser->ziviri = coord(4, 0, -1, 0, 0);
    ASSERT_TRUE(engine.appendCodeInfo(1, 2, 3, 4, 1, 5, 6, 1, 7, 8));
    EXPECT_EQ(logs.count(QStringLiteral("source= single")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("identity fallback:")), 1);
    const CodeInfo last = engine.codeInfos().back();
    EXPECT_EQ(last.coord.DevOrder, 3);
    EXPECT_EQ(last.coord.Orient, 2);
    EXPECT_EQ(last.coord.Ver, 1);

    // A locked identity of version 0 is refused; so is a code without orientation.
    engine.setCurrentPositioningIdentity(coord(0, 0, 2, 3, 0));
    EXPECT_FALSE(engine.appendCodeInfo(1, 2, 3, 4, 1, 5, 6, 1, 7, 8));
    engine.clearCurrentPositioningIdentity();
    vision->analyser->ziviri = coord(4, 0, -1, 2, 1);
    EXPECT_FALSE(engine.appendCodeInfo(1, 2, 3, 4, 1, 5, 6, 1, 7, 8));
    EXPECT_EQ(engine.codeInfos().size(), 2u);

    engine.stopAC();
    EXPECT_FALSE(commit(1, 0));
}

TEST_F(Controller, CommitMaintainsPendingSmallAngles)
{
    engine.setSessionExcludedSmall();
    ASSERT_TRUE(commit(1, 0, 0, 1, 20, 0));
    ASSERT_TRUE(commit(2, 0, 0, 1, 20.5f, 0));
    EXPECT_EQ(engine.scanAngles().pending.size(), 1u);
    ASSERT_TRUE(commit(3, 0, 0, 1, 21.5f, 0));
    EXPECT_EQ(engine.scanAngles().pending.size(), 2u);

    engine.resetSessionCategory();
    engine.clearCodeInfos();
    engine.addPendingSmall(34, 1);
    engine.addPendingSmall(36, -4);
    ASSERT_TRUE(commit(1, 0, 0, 1, 30, -4));
    const ZivuScanAngles angles = engine.scanAngles();
    ASSERT_EQ(angles.pending.size(), 1u);
    EXPECT_FLOAT_EQ(angles.pending[0].first, 36);

    engine.setSessionTwoFace();
    ASSERT_TRUE(commit(2, 0));
    EXPECT_TRUE(engine.scanAngles().done.back().twoFace);
}

TEST_F(Controller, StatusAndResultTexts)
{
    vision->analyser->quality = -1;
    vision->analyser->reason = NO_CODE_ERR;
    EXPECT_EQ(engine.getACStatus(), QStringLiteral("-1,256"));
    EXPECT_EQ(engine.getACResult(), QStringLiteral("FAIL"));

    VuriCode code;
    code.Corners[0] = {812, 400};
    code.Corners[1] = {902, 398};
    code.Corners[2] = {905, 488};
    code.Corners[3] = {815, 490};
    analyse({code});
    vision->analyser->quality = 1;
    vision->analyser->reason = 0;
    EXPECT_EQ(engine.getACStatus(), QStringLiteral("1,0,812,400,902,398,905,488,815,490"));

    ZiviriCoord c = coord(-12.34, 45.06);
    c.Tilt = 7.24;
    c.L = 12.5;
    c.Pan = -3;
    vision->analyser->ziviriOk = true;
    vision->analyser->ziviri = c;
    EXPECT_EQ(engine.getACResult(), QStringLiteral("-12.3,2.0,3.0,45.1,7.2,12.5,100.0,-3.0"));

    // In QR-only mode the last stored position is reported.
    engine.setACScanMode(SCAN_QR_ONLY, QStringLiteral("lock-on"));
    vision->analyser->ziviri.X = 99;
    EXPECT_TRUE(engine.getACResult().startsWith(QStringLiteral("-12.3,")));
    engine.clearACData();
    EXPECT_EQ(engine.getACScanMode(), SCAN_FULL);

    engine.stopAC();
    EXPECT_EQ(engine.getACStatus(), QStringLiteral("FAIL"));
}

TEST_F(Controller, OpBaselineIsTheAxialMeanOfZoomOneCodes)
{
    double baseline = 0;
    int used = 0;
    EXPECT_FALSE(engine.computeOpBaseline(baseline, used));
    commit(1, 0, 10);
    commit(2, 0, 190);
    commit(3, 0, 60, 2.0f);  // zoom 2: ignored
    ASSERT_TRUE(engine.computeOpBaseline(baseline, used));
    EXPECT_NEAR(baseline, 10, 1e-9);
    EXPECT_EQ(used, 2);

    engine.clearCodeInfos();
    commit(1, 0, 80);
    commit(2, 0, -80);
    ASSERT_TRUE(engine.computeOpBaseline(baseline, used));
    EXPECT_NEAR(std::fabs(baseline), 90, 1e-9);

    engine.clearCodeInfos();
    commit(1, 3, 0);  // Orient 3 turns the axis by 90 degrees
    ASSERT_TRUE(engine.computeOpBaseline(baseline, used));
    EXPECT_NEAR(std::fabs(baseline), 90, 1e-9);
}

TEST_F(Controller, ZoomTwoPickFollowsTheBaseline)
{
    const struct {
        double baselineOp;
        bool haveBaseline;
        double op0, op1;
        double expectedOp;  // the picked OP, or the mean after a near tie
    } cases[] = {
        {10, true, 80, 15, 15},
        {0, true, 3, -4, -0.5},
        {0, true, 3, 9, 3},
        {0, false, -30, 20, 20},
        {0, false, 2, -1, -1},
    };
    for (const auto &c : cases) {
        engine.clearCodeInfos();
        if (c.haveBaseline)
            commit(1, 0, c.baselineOp);
        engine.setPositioningZoom2Mode(true);
        vision->analyser->hasResult = true;
        vision->analyser->solutions = {coord(1, c.op0), coord(3, c.op1)};
        vision->analyser->probs = {0.5, 0.5};
        ZiviriCoord out;
        ASSERT_TRUE(engine.getZiviriForResult(0, 0, 2, out));
        EXPECT_NEAR(out.OP, c.expectedOp, 1e-9) << c.op0 << " / " << c.op1;
    }
    // A near tie gives the mean position with L and Distance derived from it.
    engine.clearCodeInfos();
    commit(1, 0, 0);
    ZiviriCoord out;
    vision->analyser->solutions = {coord(1, 3), coord(3, -4)};
    ASSERT_TRUE(engine.getZiviriForResult(0, 0, 2, out));
    EXPECT_DOUBLE_EQ(out.X, 2);
    EXPECT_DOUBLE_EQ(out.L, std::sqrt(4.0 + 4.0));
    EXPECT_DOUBLE_EQ(out.Distance, std::sqrt(4.0 + 4.0 + 9.0));

    LogCapture logs;
    vision->analyser->solutions = {coord(1, 80), coord(3, 15)};
    engine.clearCodeInfos();
    commit(1, 0, 10);
    engine.getZiviriForResult(0, 0, 2, out);
    engine.getZiviriForResult(0, 0, 2, out);
    EXPECT_EQ(logs.count(QStringLiteral("override default[0]")), 1);
}

TEST_F(Controller, TemporalResultIsTheMedianWindowOfX)
{
    const auto withX = [](std::initializer_list<double> xs) {
        std::vector<ZiviriCoord> samples;
        for (double x : xs)
            samples.push_back(coord(x, 0));
        return samples;
    };
    const struct {
        std::vector<ZiviriCoord> samples;
        double x;
        int count;
    } cases[] = {
        {withX({5, 1, 9, 3, 7}), 5, 3},
        {withX({1, 3, 5, 7}), 5, 3},
        {{coord(2, 0), coord(4, 0), coord(100, 0, 0, 1, 1, 0)}, 3, 2},
    };
    for (const auto &c : cases) {
        engine.setTemporalResult(c.samples);
        ZiviriCoord out;
        int count = 0;
        ASSERT_TRUE(engine.consumeTemporalResult(out, &count));
        EXPECT_DOUBLE_EQ(out.X, c.x);
        EXPECT_EQ(count, c.count);
        EXPECT_FALSE(engine.consumeTemporalResult(out, nullptr));
    }
    ZiviriCoord out;
    EXPECT_FALSE(engine.getLastZiviriCoord(out, nullptr, nullptr));
}

TEST(ControllerLibrary, PreparesAndStopsTheLibraryWorkersWithoutAModel)
{
    QTemporaryDir resources;
    qputenv("VURI_RESOURCES_DIR", resources.path().toLocal8Bit());
    IfZivuAutoCalibration engine;
    engine.setDebugPrefix(QStringLiteral("zud1"));
    ASSERT_TRUE(engine.beginPrepareAC());
    EXPECT_TRUE(engine.hasAnalyser());
    LogCapture logs;
    EXPECT_FALSE(engine.loadEqrModule());
    EXPECT_EQ(logs.count(QStringLiteral("EqrSync.initModule() failed!")), 1);
    EXPECT_EQ(engine.getACStatus(), QStringLiteral("-1,256"));
    engine.stopAC();
    EXPECT_FALSE(engine.hasAnalyser());
    EXPECT_FALSE(engine.loadEqrModule());
    qunsetenv("VURI_RESOURCES_DIR");
}

TEST(ControllerLibrary, LoadsTheDetectorFromTheResourcesFolderAndFeedsIt)
{
    // A tiny stand-in of the detector model: a pure red patch is a QR target.
    QTemporaryDir resources;
    const QString model = resources.filePath(QStringLiteral("efficientdet.d2.pt"));
    ASSERT_EQ(QProcess::execute(QStringLiteral(ENGINE_TORCH_PYTHON),
                                {QStringLiteral(ENGINE_DETECTOR_FIXTURE), model}),
              0);
    qputenv("VURI_RESOURCES_DIR", resources.path().toLocal8Bit());
    IfZivuAutoCalibration engine;
    engine.beginPrepareAC();
    ASSERT_TRUE(engine.loadEqrModule());
    ASSERT_TRUE(engine.finishPrepareAC());

    cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(200, 200, 200));
    frame(cv::Rect(960, 512, 64, 64)).setTo(cv::Scalar(0, 0, 255));
    std::vector<uchar> jpeg;
    cv::imencode(".png", frame, jpeg);
    engine.setPTZ(0, 0, 1);
    engine.sendVideoFrame(jpeg.data(), int(jpeg.size()));
    ASSERT_TRUE(engine.sendEqrFrame());
    QElapsedTimer timer;
    timer.start();
    while (engine.getLastEqrSeq() != 1 && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    EXPECT_EQ(engine.getLastEqrSeq(), 1u);
    EXPECT_GE(engine.getQrCodeCount(), 1);
    engine.stopAC();
    qunsetenv("VURI_RESOURCES_DIR");
}

}  // namespace
