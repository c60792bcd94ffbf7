// Whole updates through RavikZudFWUpdater against the scripted camera on a
// pseudo-terminal, with the protocol's waits shortened.
#include "FirmwareUpdateTool.h"
#include "RavikZudFWUpdater.h"
#include "TestSupport.h"
#include "UpdaterSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using fwtest::ScriptedCamera;
using Status = RavikZudFWUpdater::FirmwareUpdateStatus;

namespace {

// What the port search sees; a pseudo-terminal has no USB ids of its own.
QList<SerialPortCandidate> g_ports;

RavikZudFWUpdater *updater() {
  static bool configured = false;
  if (!configured) {
    // Much shorter than the real waits, still generous for a busy machine.
    UpdaterSettings &settings = defaultUpdaterSettings();
    settings.portCheckIntervalMs = 20;
    settings.autoResetMs = 500;
    settings.serial.writeConfirmMs = 5000;
    settings.serial.md5ReplyMs = 3000;
    settings.serial.fwUpdateReplyMs = 3000;
    settings.serial.progressReplyMs = 2000;
    settings.serial.ispTriggerDelayMs = 10;
    settings.serial.firstPollDelayMs = 10;
    settings.serial.pollIntervalMs = 30;
    settings.serial.rebootWaitMs = 300;
    settings.serial.openRetryDelayMs = 10;
    settings.serial.progressPauseMs = 1;
    settings.listPorts = [] { return g_ports; };
    configured = true;
  }
  return RavikZudFWUpdater::getInstance();
}

// Status and progress as a caller polling often would see them, each change once.
struct Observed {
  QList<Status> statuses;
  QList<int> progress;
};

Observed watchUntilIdle(int timeoutMs = 30000) {
  Observed seen;
  RavikZudFWUpdater *fw = updater();
  const auto sample = [&] {
    const Status status = fw->getStatus();
    const int percent = fw->getProgress();
    if (seen.statuses.isEmpty() || seen.statuses.last() != status)
      seen.statuses.append(status);
    if (seen.progress.isEmpty() || seen.progress.last() != percent)
      seen.progress.append(percent);
    return status == RavikZudFWUpdater::Idle;
  };
  EXPECT_TRUE(fwtest::waitUntil(sample, timeoutMs)) << "the updater never returned to Idle";
  return seen;
}

class SerialUpdateTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(fwtest::waitUntil([] { return !updater()->isBusy(); }, 30000));
    g_ports.clear();
  }

  void offerPort(const ScriptedCamera &camera, int productId) {
    ASSERT_FALSE(camera.devicePath().isEmpty()) << "the scripted camera did not start";
    g_ports = {{QStringLiteral("ttyCamera"), camera.devicePath(), quint16(kMakerVendorId),
                quint16(productId)}};
  }

  void configure(int productId, int target) {
    ASSERT_TRUE(updater()->setCameraInfo({kMakerVendorId, productId, false, target}));
  }

  QString package(const QString &family) {
    const QString path = dir.filePath(QStringLiteral("firmware-%1.tar").arg(++packages));
    fwtest::makeFirmwarePackage(path, family);
    return path;
  }

  QTemporaryDir dir;
  int packages = 0;
};

const QList<Status> kSucceeded = {RavikZudFWUpdater::Updating, RavikZudFWUpdater::RebootWaiting,
                                  RavikZudFWUpdater::Completed, RavikZudFWUpdater::Idle};

// What the camera receives in a whole update with `polls` progress polls:
// commands with all-zero payloads, the file in blocks of B - 5 bytes, and the
// relay-box destination (when not -1) after the file end.
QStringList expectedTranscript(const QString &path, int blockSize, int destination, int polls) {
  const qint64 size = QFile(path).size();
  const qint64 payload = blockSize - 5;
  const QString command = QStringLiteral("%1 ") + QString::number(payload);
  QStringList lines = {command.arg(0)};
  for (qint64 sent = 0; sent < size; sent += payload)
    lines.append(QStringLiteral("1 %1").arg(qMin(payload, size - sent)));
  lines << command.arg(2) << QStringLiteral("FILE ") + fwtest::md5Hex(path);
  if (destination >= 0)
    lines << command.arg(destination);
  lines << command.arg(4);
  for (int i = 0; i < polls; ++i)
    lines << command.arg(5);
  return lines;
}

TEST_F(SerialUpdateTest, CheckedPackageIsWrittenAndTheCameraRebootsIntoIt) {
  ScriptedCamera camera(256, {});
  offerPort(camera, 1382);
  configure(1382, 0);
  QString path = package(QStringLiteral("Q285"));

  QList<bool> verdicts;
  QObject::connect(updater(), &RavikZudFWUpdater::firmwareCheckResult,
                   [&](bool ok) { verdicts.append(ok); });
  ASSERT_TRUE(updater()->checkFirmwareFile(path));
  ASSERT_TRUE(fwtest::waitUntil([&] { return !verdicts.isEmpty(); }, 30000));
  EXPECT_EQ(verdicts, QList<bool>{true});
  EXPECT_EQ(updater()->getStatus(), RavikZudFWUpdater::Idle);
  QObject::disconnect(updater(), &RavikZudFWUpdater::firmwareCheckResult, nullptr, nullptr);

  ASSERT_TRUE(updater()->startUpdateFirmware(path));
  EXPECT_FALSE(updater()->startUpdateFirmware(path)) << "a second start while busy";
  const Observed seen = watchUntilIdle();
  EXPECT_EQ(seen.statuses, kSucceeded);
  // Transfer 0..50, then 50 + half the device's percent, 99 while it reboots,
  // 100 when done, back to 0 at the reset.
  EXPECT_EQ(seen.progress, (QList<int>{0, 50, 65, 80, 99, 100, 0}));
  EXPECT_EQ(camera.transcript(), expectedTranscript(path, 256, -1, 3));
}

struct RouteCase {
  const char *name;
  int productId;
  int target;
  int portProductId;
  int blockSize;
  const char *family;
  int destination;  // sent after the file end on the relay-box route, else -1
  qint64 rawBytes = 0;  // a plain file of this size instead of a tar package
};

void PrintTo(const RouteCase &c, std::ostream *os) { *os << c.name; }

class UpdateRouteTest : public SerialUpdateTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(UpdateRouteTest, WritesTheWholeFileInTheRoutesBlocks) {
  const RouteCase &route = GetParam();
  ScriptedCamera camera(route.blockSize,
                        route.destination >= 0 ? QStringList{QStringLiteral("--relay")} : QStringList{});
  offerPort(camera, route.portProductId);
  configure(route.productId, route.target);
  QString path = package(QString::fromLatin1(route.family));
  if (route.rawBytes > 0) {
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write(QByteArray(route.rawBytes, '\x5a'));
  }

  ASSERT_TRUE(updater()->startUpdateFirmware(path));
  EXPECT_EQ(watchUntilIdle().statuses, kSucceeded);
  EXPECT_EQ(camera.transcript(), expectedTranscript(path, route.blockSize, route.destination, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, UpdateRouteTest,
    ::testing::Values(
        RouteCase{"CameraWith128ByteBlocks", 1367, 0, 1367, 128, "P27R", -1},
        // The tar package is 30720 bytes, 15 full blocks of 2043 and a short one.
        RouteCase{"CameraWith2048ByteBlocks", 3010, 0, 3010, 2048, "N727", -1},
        // This family takes any file; one of exactly three blocks' payload
        // ends with a full block and no empty one.
        RouteCase{"FileOfWholeBlocks", 3010, 0, 3010, 2048, "N727", -1, 3 * 2043},
        // Alone 1367 uses 128-byte blocks; behind the relay box it takes 256.
        RouteCase{"CameraBehindTheRelayBox", 1367, 2, 1367, 256, "P27R", 10},
        // The relay box's own update takes any port of the maker.
        RouteCase{"RelayBoxItself", 1844, 1, 0x1234, 256, "L64L", 9}),
    [](const auto &info) { return std::string(info.param.name); });

QString stuckThen100() {
  QStringList values = {QStringLiteral("0")};
  for (int i = 0; i < 125; ++i)
    values.append(QStringLiteral("70"));
  values.append(QStringLiteral("100"));
  return values.join(QLatin1Char(','));
}

struct FailureCase {
  const char *name;
  QStringList cameraOptions;
  Status failure;
  bool triggered;  // whether the device was told to write its flash
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class DeviceFailureTest : public SerialUpdateTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceFailureTest, EndsInItsFailureStatusThenIdle) {
  ScriptedCamera camera(256, GetParam().cameraOptions);
  offerPort(camera, 1382);
  configure(1382, 0);
  QString path = package(QStringLiteral("Q285"));

  ASSERT_TRUE(updater()->startUpdateFirmware(path));
  const Observed seen = watchUntilIdle();
  EXPECT_EQ(seen.statuses,
            (QList<Status>{RavikZudFWUpdater::Updating, GetParam().failure, RavikZudFWUpdater::Idle}));
  EXPECT_FALSE(seen.progress.contains(100));
  EXPECT_EQ(camera.commands().contains(QStringLiteral("4")), GetParam().triggered);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceFailureTest,
    ::testing::Values(
        FailureCase{"WrongMd5", {"--mode", "bad-md5"}, RavikZudFWUpdater::MD5VerificationFailed, false},
        // No MD5 within its wait: a failure of the MD5 stage.
        FailureCase{"Silent", {"--mode", "silent"}, RavikZudFWUpdater::MD5VerificationFailed, false},
        FailureCase{"VanishesDuringTransfer", {"--mode", "vanish"}, RavikZudFWUpdater::WriteFailed, false},
        // Past 50 % and then silent: the flash is not known to be written.
        FailureCase{"StopsAnsweringAt60Percent", {"--mode", "stall"}, RavikZudFWUpdater::Failed, true},
        // Stuck at 70 % for more than 120 replies: not done, even if 100 came later.
        FailureCase{"SameProgressForever", {"--progress", stuckThen100()},
                    RavikZudFWUpdater::Failed, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SerialUpdateTest, BadPackageIsRefusedBeforeAnyByteReachesTheCamera) {
  ScriptedCamera camera(256, {});
  offerPort(camera, 1382);
  configure(1382, 0);
  QString wrongFamily = package(QStringLiteral("Q849"));

  ASSERT_TRUE(updater()->startUpdateFirmware(wrongFamily));
  EXPECT_EQ(watchUntilIdle().statuses,
            (QList<Status>{RavikZudFWUpdater::Updating, RavikZudFWUpdater::Failed, RavikZudFWUpdater::Idle}));
  EXPECT_TRUE(camera.transcript().isEmpty());
}

TEST_F(SerialUpdateTest, PackageChangedAfterItsCheckIsNotWritten) {
  ScriptedCamera camera(256, {});
  offerPort(camera, 1382);
  configure(1382, 0);
  QString path = package(QStringLiteral("Q285"));
  bool passed = false;
  QObject::connect(updater(), &RavikZudFWUpdater::firmwareCheckResult, [&](bool ok) { passed = ok; });
  ASSERT_TRUE(updater()->checkFirmwareFile(path));
  ASSERT_TRUE(fwtest::waitUntil([&] { return passed; }, 30000));
  QObject::disconnect(updater(), &RavikZudFWUpdater::firmwareCheckResult, nullptr, nullptr);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("tampered");
  file.close();

  ASSERT_TRUE(updater()->startUpdateFirmware(path));
  EXPECT_EQ(watchUntilIdle().statuses,
            (QList<Status>{RavikZudFWUpdater::Updating, RavikZudFWUpdater::Failed, RavikZudFWUpdater::Idle}));
  EXPECT_TRUE(camera.transcript().isEmpty());
}

TEST_F(SerialUpdateTest, GivesUpWhenTheCameraPortNeverAppears) {
  configure(1382, 0);
  QString path = package(QStringLiteral("Q285"));
  ASSERT_TRUE(updater()->startUpdateFirmware(path));
  EXPECT_EQ(watchUntilIdle().statuses,
            (QList<Status>{RavikZudFWUpdater::Updating, RavikZudFWUpdater::Failed, RavikZudFWUpdater::Idle}));
}

TEST_F(SerialUpdateTest, NextUpdateNeedsTheCameraInfoAgain) {
  ScriptedCamera camera(256, {});
  offerPort(camera, 1382);
  configure(1382, 0);
  QString path = package(QStringLiteral("Q285"));
  ASSERT_TRUE(updater()->startUpdateFirmware(path));
  EXPECT_EQ(watchUntilIdle().statuses, kSucceeded);
  const int received = camera.transcript().size();

  ASSERT_TRUE(updater()->startUpdateFirmware(path));
  const QList<Status> statuses = watchUntilIdle().statuses;
  EXPECT_EQ(statuses.mid(statuses.size() - 2),
            (QList<Status>{RavikZudFWUpdater::Failed, RavikZudFWUpdater::Idle}));
  EXPECT_EQ(camera.transcript().size(), received);
}

// Ports the system does not list (a simulator's pseudo-terminals) follow the
// system's, with unknown ids left unknown, until their source is taken away.
TEST(SerialPortSearch, ExtraPortsFollowTheSystemsUntilTakenAway) {
  const int systemCount = systemSerialPorts().size();
  RavikZudFWUpdater::setExtraSerialPortSource([] {
    return QList<RavikZudFWUpdater::SerialPort>{{"pts7", "/dev/pts/7", 0x3f1a, 1379},
                                               {"pts8", "/dev/pts/8", -1, 70000}};
  });
  const QList<SerialPortCandidate> ports = systemSerialPorts();
  ASSERT_EQ(ports.size(), systemCount + 2);
  const SerialPortCandidate &known = ports.at(systemCount);
  EXPECT_EQ(known.systemLocation, "/dev/pts/7");
  EXPECT_EQ(known.vendorId, std::optional<quint16>(0x3f1a));
  EXPECT_EQ(known.productId, std::optional<quint16>(1379));
  const SerialPortCandidate &unknown = ports.at(systemCount + 1);
  EXPECT_FALSE(unknown.vendorId.has_value());
  EXPECT_FALSE(unknown.productId.has_value()) << "an id beyond 16 bits is no id";
  RavikZudFWUpdater::setExtraSerialPortSource({});
  EXPECT_EQ(systemSerialPorts().size(), systemCount);
}

}  // namespace
