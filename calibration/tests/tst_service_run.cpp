// Calibration runs through the manager over simulated cameras with idle
// vision workers: preparation, the start of the scans, burst ownership
// between running cameras, and stopping one camera or all.

#include "IdleVision.h"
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

} // namespace
