// The exported class as the main program links it: capability answers, the
// check signal by name, and the refusals of a busy updater.
#include "RavikZudFWUpdater.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

TEST(LibraryInterfaceTest, AnswersTheCapabilityQuestions) {
  RavikZudFWUpdater *fw = RavikZudFWUpdater::getInstance();
  ASSERT_EQ(fw, RavikZudFWUpdater::getInstance());
  EXPECT_EQ(fw->getFirmwareType(1388), QStringLiteral("Q851"));
  EXPECT_EQ(fw->getFirmwareType(1366), QStringLiteral("Unknown"));
  EXPECT_TRUE(fw->isRavikDevice(1360));
  EXPECT_FALSE(fw->isRavikDevice(1361));
  EXPECT_TRUE(fw->supportsEnhancedHIDUpdate(1364));
  EXPECT_FALSE(fw->supportsEnhancedHIDUpdate(1367));
  EXPECT_TRUE(fw->isFWSerialPortUpdateSupported(1381));
  // The serial-port set is its own: 1381 is not in it, 3008 is.
  EXPECT_FALSE(fw->supportsComPortUpdate(1381));
  EXPECT_TRUE(fw->supportsComPortUpdate(3008));
  EXPECT_FALSE(fw->isFWSerialPortUpdateSupported(3008));

  ASSERT_TRUE(fw->setCameraInfo({0, 1367, false, 0}));
  const RavikZudFWUpdater::RavikCameraInfo info = fw->getCameraInfo(1364);
  EXPECT_EQ(info.productId, 1367);
  EXPECT_FALSE(info.serialPortUpdateSupported) << "filled from the product id asked about";
  EXPECT_TRUE(fw->getCameraInfo(1367).serialPortUpdateSupported);
}

TEST(LibraryInterfaceTest, RefusedCheckFailsThenReturnsToIdle) {
  RavikZudFWUpdater *fw = RavikZudFWUpdater::getInstance();
  QSignalSpy verdicts(fw, SIGNAL(firmwareCheckResult(bool)));
  ASSERT_TRUE(verdicts.isValid());

  EXPECT_FALSE(fw->checkFirmwareFile(QString()));
  EXPECT_EQ(fw->getStatus(), RavikZudFWUpdater::Idle);

  // A product of the enhanced-HID method has no package rule here.
  ASSERT_TRUE(fw->setCameraInfo({0, 1328, false, 0}));
  ASSERT_TRUE(fw->checkFirmwareFile(QStringLiteral("/nonexistent/package.tar")));
  EXPECT_FALSE(fw->checkFirmwareFile(QStringLiteral("/nonexistent/package.tar")));
  ASSERT_TRUE(fwtest::waitUntil([&] { return verdicts.size() == 1; }, 30000));
  EXPECT_FALSE(verdicts.first().first().toBool());
  EXPECT_EQ(fw->getStatus(), RavikZudFWUpdater::Failed);
  EXPECT_TRUE(fw->isBusy());
  EXPECT_FALSE(fw->setCameraInfo({0, 1367, false, 0}));
  QString path = QStringLiteral("/nonexistent/package.tar");
  EXPECT_FALSE(fw->startUpdateFirmware(path));

  // A failure lasts the reset time, three seconds, then reads Idle with 0 %.
  QElapsedTimer failedFor;
  failedFor.start();
  ASSERT_TRUE(fwtest::waitUntil([&] { return !fw->isBusy(); }, 30000));
  EXPECT_GE(failedFor.elapsed(), 2500);
  EXPECT_EQ(fw->getProgress(), 0);
  EXPECT_TRUE(fw->setCameraInfo({0, 1367, false, 0}));
}

}  // namespace
