// Calibration runs through the manager over simulated cameras with idle
// vision workers: preparation, the start of the scans, burst ownership
// between running cameras, and stopping one camera or all.

#include "IdleVision.h"
#include "IfZivuAutoCalibration.h"
#include "ServiceWorld.h"
#include "UiZivuACAuto.h"
#include "UiZivuACAutoManager.h"

#include "qtwait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimer>

namespace {

using vuritest::waitFor;

QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

class ServiceRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = servicetest::installWorld();
        QString error;
        for (int n = 1; n <= 2; ++n)
            ASSERT_TRUE(world->plug(servicetest::cameraDevice(n, QStringLiteral("SN%1").arg(n)), &error));
        ASSERT_NO_FATAL_FAILURE(startManager());
    }

    // A fresh manager over the two cameras, two targets each.
    void startManager()
    {
        manager = std::make_unique<UiZivuACAutoManager>(2, QStringList(), false, QStringLiteral("en_us"));
        manager->setPorts(0, 0);
        manager->setVisionFactory(vision);
        ASSERT_TRUE(manager->initialize());
        zud1 = manager->channels().at(0);
        zud2 = manager->channels().at(1);
    }

    void TearDown() override
    {
        manager.reset();
        vuridev::setDeviceBackend(std::make_unique<vuridev::sim::SimBackend>());
    }

    QJsonObject command(const char *action, const char *zud) { return json(manager->handleCommand(action, zud)); }

    vuridev::sim::SimBackend *world = nullptr;
    std::shared_ptr<servicetest::IdleVision> vision = std::make_shared<servicetest::IdleVision>();
    std::unique_ptr<UiZivuACAutoManager> manager;
    UiZivuACAuto *zud1 = nullptr;
    UiZivuACAuto *zud2 = nullptr;
};

TEST_F(ServiceRun, StartPreparesEveryCameraThenRunsTheScans)
{
    const QJsonObject start = command("startac", "all");
    EXPECT_TRUE(start.value("Result").toBool());
    EXPECT_EQ(start.value("AppStatus").toString(), "PREPARING");
    EXPECT_TRUE(command("startac", "2").value("Result").toBool());  // no second run
    ASSERT_TRUE(waitFor([&] { return manager->appStatus() == UiZivuACAutoManager::PROCESSING; }, 30000));
    EXPECT_EQ(vision->loads.load(), 2);
    EXPECT_TRUE(zud1->isRunning());
    EXPECT_TRUE(zud2->isRunning());
    // Two cameras: one frame in 10 each, staggered by half a period.
    EXPECT_EQ(zud1->acFrameDivisor(), 10);
    EXPECT_EQ(zud2->acFrameDivisor(), 10);
    EXPECT_EQ(zud1->acFrameCounter(), 0);
    EXPECT_EQ(zud2->acFrameCounter(), 5);
    const QJsonObject status = command("getacstatus", "zud1");
    EXPECT_TRUE(status.value("Result").toBool());
    EXPECT_EQ(status.value("CameraStatus").toString(), "RUNNING");

    // Stopping one camera leaves the other's run going.
    EXPECT_TRUE(command("stopac", "zud1").value("Result").toBool());
    EXPECT_FALSE(zud1->isRunning());
    EXPECT_TRUE(zud2->isRunning());
    EXPECT_EQ(command("getappstatus", "").value("AppStatus").toString(), "PROCESSING");
    EXPECT_EQ(command("stopac", "all").value("AppStatus").toString(), "CANCEL");
    EXPECT_FALSE(zud2->isRunning());
}

TEST_F(ServiceRun, BurstGoesToOneRunningCameraAtATime)
{
    command("startac", "all");
    ASSERT_TRUE(waitFor([&] { return manager->appStatus() == UiZivuACAutoManager::PROCESSING; }, 30000));
    emit zud2->burstRequestedChanged("zud2", true);
    EXPECT_EQ(manager->burstOwner(), "zud2");
    EXPECT_EQ(zud2->acFrameDivisor(), 7);
    EXPECT_EQ(zud1->acFrameDivisor(), 30);
    emit zud1->burstRequestedChanged("zud1", true);
    EXPECT_EQ(manager->burstOwner(), "zud2");
    const QJsonObject status = command("getacstatus", "zud2");
    EXPECT_TRUE(status.value("BurstMode").toBool());
    EXPECT_EQ(status.value("BurstOwnerCameraId").toString(), "zud2");

    // The positioning thread's own divisor wins until it is switched off.
    zud1->setAcFrameDivisorOverride(true, 12);
    EXPECT_EQ(zud1->acFrameDivisor(), 12);
    zud1->setAcFrameDivisorOverride(false, 0);
    EXPECT_EQ(zud1->acFrameDivisor(), 30);

    emit zud2->burstRequestedChanged("zud2", false);
    EXPECT_EQ(manager->burstOwner(), "zud1");
    EXPECT_EQ(zud1->acFrameDivisor(), 7);
    EXPECT_EQ(zud2->acFrameDivisor(), 30);
    command("stopac", "all");
    EXPECT_TRUE(manager->burstOwner().isEmpty());
    EXPECT_EQ(zud1->acFrameDivisor(), 7);
}

TEST_F(ServiceRun, FailedAngleReadKeepsTheEnginesSnapshot)
{
    command("startac", "zud1");
    ASSERT_TRUE(waitFor([&] { return manager->appStatus() == UiZivuACAutoManager::PROCESSING; }, 30000));
    float pan = -1, tilt = -1, zoom = -1;
    zud1->engine()->getPTZ(pan, tilt, zoom);
    EXPECT_EQ(pan, 0.0f);
    EXPECT_FLOAT_EQ(zoom, 2.5f);  // the camera's zoom option

    // The angles cannot be read for a while: the snapshot keeps its last
    // pose rather than taking 0/0 with the new zoom.
    ASSERT_TRUE(zud1->setUSBCmd("SN1", "HIDVO", "ptz_z_ratio_s", "30", ""));
    vuridev::sim::UvcFault fault;
    fault.unit = 1;
    fault.selector = 13;
    fault.kind = vuridev::sim::FaultKind::Stall;
    fault.count = -1;
    ASSERT_TRUE(world->injectUvcFault("cam1", fault));
    zud1->onUpdatePtzSnapshot();
    zud1->engine()->getPTZ(pan, tilt, zoom);
    EXPECT_FLOAT_EQ(zoom, 2.5f);
    command("stopac", "all");
}

TEST_F(ServiceRun, BurstRequestOfAPreparingCameraIsDropped)
{
    emit zud1->burstRequestedChanged("zud1", true);
    command("startac", "all");
    ASSERT_TRUE(waitFor([&] { return manager->appStatus() == UiZivuACAutoManager::PROCESSING; }, 30000));
    EXPECT_TRUE(manager->burstOwner().isEmpty());
    EXPECT_EQ(zud1->acFrameDivisor(), 10);
}

TEST_F(ServiceRun, CloseWhilePreparingQuitsOnceThePreparationEnds)
{
    command("startac", "all");
    ASSERT_TRUE(zud1->isPreparing());
    const QJsonObject close = command("closeapp", "");
    EXPECT_TRUE(close.value("Result").toBool());
    EXPECT_EQ(manager->appStatus(), UiZivuACAutoManager::CANCEL);
    // The quit waits for the preparations to report; then the event loop ends.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(zud1->isPreparing());
    EXPECT_FALSE(zud2->isPreparing());
    EXPECT_EQ(zud1->engine(), nullptr);
}

// A run ends as its threads end it: the scan is over, and each positioned
// code was committed to the engine from its streak of good checks.
void finishRun(UiZivuACAuto *channel, const std::vector<ZiviriCoord> &positioned)
{
    channel->stopRunZivuACScan();
    IfZivuAutoCalibration *engine = channel->engine();
    ASSERT_NE(engine, nullptr);
    for (const ZiviriCoord &code : positioned) {
        engine->setTemporalResult({code});
        ASSERT_TRUE(engine->appendCodeInfo(0, 0, 4, 4, 2, float(code.Pan), float(code.Tilt), 2, 0, 0));
    }
    engine->setAutoScanStatus(ZivuStatusDone);
}

ZiviriCoord positionedCode(int devOrder)
{
    // L and Distance are those of X, Y and Z, as the engine derives them.
    ZiviriCoord c;
    c.X = 36;
    c.Y = 48;
    c.Z = 25;
    c.L = 60;
    c.OP = 4.5;
    c.Distance = 65;
    c.Pan = 12;
    c.Tilt = -3;
    c.DevOrder = devOrder;
    c.Orient = 1;
    c.Ver = 1;
    return c;
}

// The results of all cameras by how each camera's run ended, two targets
// each.
TEST_F(ServiceRun, ResultsOfAllCamerasByHowEachRunEnded)
{
    const ZiviriCoord first = positionedCode(2), second = positionedCode(3);
    const struct {
        const char *name;
        const char *started;  // nullptr: no run
        std::vector<ZiviriCoord> zud1Codes;
        bool zud2Ends;
        const char *appStatus;
        bool result;
        const char *reason;
        bool zud1Good;
    } cases[] = {
        {"no run", nullptr, {}, false, "IDLE", false, "ERROR_AC_RESULT_UNAVAILABLE", false},
        {"zud1 done, zud2 never started", "zud1", {first}, false, "DONE", false, "ERROR_PARTIAL_RESULT", true},
        {"zud1 done, zud2 still running", "all", {first, second}, false, "PROCESSING", false,
         "ERROR_NOT_COMPLETED", true},
        {"zud1 short of its targets, zud2 running", "all", {first}, false, "PROCESSING", false,
         "ERROR_NOT_COMPLETED", false},
        {"both done, zud2 found nothing", "all", {first}, true, "DONE", true, "OK", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startManager());
        ASSERT_EQ(zud1->qrTargetCount(), 2);
        if (c.started) {
            command("startac", c.started);
            ASSERT_TRUE(waitFor([&] { return manager->appStatus() == UiZivuACAutoManager::PROCESSING; }, 30000));
            finishRun(zud1, c.zud1Codes);
        }
        if (c.zud2Ends)
            finishRun(zud2, {});

        const QJsonObject all = command("getacresult", "all");
        EXPECT_EQ(all.value("Result").toBool(), c.result);
        EXPECT_EQ(all.value("Reason").toString(), c.reason);
        EXPECT_EQ(command("getappstatus", "").value("AppStatus").toString(), c.appStatus);
        const QJsonArray cameras = all.value("Cameras").toArray();
        ASSERT_EQ(cameras.size(), 2) << "every camera is listed";
        EXPECT_EQ(all.value("CameraCount").toInt(), 2);
        const QJsonObject one = cameras.at(0).toObject();
        EXPECT_FALSE(one.contains("Key"));
        EXPECT_EQ(one.value("CameraId").toString(), "zud1");
        EXPECT_EQ(one.value("Result").toBool(), c.zud1Good);
        EXPECT_EQ(one.value("Count").toInt(), int(c.zud1Codes.size()));
        // The same object as the camera's own answer, but for its key.
        QJsonObject own = command("getacresult", "zud1");
        own.remove("Key");
        EXPECT_EQ(own, one);
        // The first committed code's fields, as the engine took them from its streak.
        if (!c.zud1Codes.empty()) {
            EXPECT_EQ(one.value("Results").toArray().at(0).toObject(),
                      (QJsonObject{{"QrIndex", 0}, {"X", 36}, {"Y", 48}, {"Z", 25}, {"L", 60}, {"OP", 4.5},
                                   {"Distance", 65}, {"Pan", 12}, {"Tilt", -3}, {"DevOrder", 2}, {"Orient", 1},
                                   {"Ver", 1}}));
        }
        command("stopac", "all");
    }
}

} // namespace
