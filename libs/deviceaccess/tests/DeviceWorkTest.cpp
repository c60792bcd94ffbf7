// Device work on the devices' own workers, over the simulated sample
// devices (the RH61 Pro3 at 0, the ZIVU63 speakerphone at 1, the dongle at
// 2): results come back as queued calls, a piece reaches the device it was
// posted for whatever the list does meanwhile, and a silent device's queue
// stays within its budget while other devices' work goes on.
#include <gtest/gtest.h>

#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <atomic>
#include <memory>

#include "DeviceWork.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "qtwait.h"

namespace {

constexpr int kMaster = UVCZudManager::MasterIndex;

QJsonObject sampleDevice(const QString &id) {
  QFile file(SAMPLE_DEVICES);
  file.open(QIODevice::ReadOnly);
  for (const QJsonValue &d : QJsonDocument::fromJson(file.readAll())["devices"].toArray())
    if (d["id"].toString() == id)
      return d.toObject();
  return {};
}

UVCZud *device(int index) { return UVCZudManager::getInstance()->getUVCZudInstance(index); }

// A HID read of the speakerphone's item 1: one exchange, journaled.
int readItem(UVCZud *zud) {
  unsigned char byte = 0;
  return zud ? zud->getUACHidProperty(1, &byte, 1) : -1;
}

// One world for the suite (the registry and the back end live for the
// process). The tests that unplug a device come last: a device plugged
// back in is not bound again to the instances of this bare world.
class DeviceWork : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    auto backend = vuridev::sim::SimBackend::fromFile(SAMPLE_DEVICES, &error);
    ASSERT_TRUE(backend) << error.toStdString();
    journalPath = QDir::home().filePath("device-work-journal.log");
    ASSERT_TRUE(backend->setJournalPath(journalPath));
    sim = backend.get();
    vuridev::setDeviceBackend(std::move(backend));
  }

  void SetUp() override {
    ASSERT_NE(device(kMaster), nullptr);
    ASSERT_TRUE(vuritest::waitFor([] { return device(kMaster)->getDeviceList().size() == 3; }));
    // Found by serial number: a test that plugs a device back in may
    // leave the list in another order.
    for (const DeviceInfo &d : device(kMaster)->getDeviceList()) {
      if (d.serialNumber == QLatin1String("2311020002"))
        speakerphone = d.uniqueId;
      if (d.serialNumber == QLatin1String("2311010001"))
        camera = d.uniqueId;
    }
    ASSERT_FALSE(speakerphone.isEmpty());
    ASSERT_FALSE(camera.isEmpty());
    // A device plugged back in by the test before answers once its HID
    // interface is bound again.
    ASSERT_TRUE(vuritest::waitFor([&] {
      return UVCZudManager::getInstance()->leaseOf(speakerphone) && UVCZudManager::getInstance()->leaseOf(camera);
    }));
    journalSeen = QFileInfo(journalPath).size();
  }

  void TearDown() override {
    sim->setSilent(QStringLiteral("speakerphone"), false);
    // Every piece has ended before the next test begins.
    ASSERT_TRUE(vuritest::waitFor(
        [&] { return devicework::owed(speakerphone) == 0 && devicework::owed(camera) == 0; }, 60000));
  }

  // Journal lines written since the test began that name the device.
  QStringList transfersTo(const QString &simId) const {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    file.seek(journalSeen);
    return QString::fromUtf8(file.readAll()).split('\n').filter(QStringLiteral("dev=") + simId + QLatin1Char(' '));
  }

  static inline vuridev::sim::SimBackend *sim = nullptr;
  static inline QString journalPath;
  qint64 journalSeen = 0;
  QString speakerphone;
  QString camera;
  QObject receiver;
};

} // namespace

TEST_F(DeviceWork, APieceRunsOnItsDevicesWorkerAndAnswersOnTheGuiThreadLater) {
  QThread *gui = QThread::currentThread();
  QThread *ranOn = nullptr;
  QThread *answeredOn = nullptr;
  int answer = 0;
  ASSERT_TRUE(devicework::run(
      speakerphone, &receiver,
      [&](UVCZud *zud) {
        ranOn = QThread::currentThread();
        return readItem(zud) == 0 ? 7 : -1;
      },
      [&](int result) {
        answeredOn = QThread::currentThread();
        answer = result;
      }));
  EXPECT_EQ(answer, 0) << "the answer comes as a queued call, never inside run()";
  ASSERT_TRUE(vuritest::waitFor([&] { return answer != 0; }));
  EXPECT_EQ(answer, 7);
  EXPECT_NE(ranOn, gui);
  EXPECT_EQ(answeredOn, gui);
  EXPECT_FALSE(transfersTo(QStringLiteral("speakerphone")).isEmpty());

  // A device nobody lists takes no work.
  EXPECT_FALSE(devicework::run(QStringLiteral("no-such-device"), &receiver, [](UVCZud *) { return 0; }, [](int) {}));
}

// Asked by requests faster than it answers, a silent device owes at most
// its budget: the requests' pieces beyond it are refused at once, and the
// camera's work runs while the speakerphone's waits.
TEST_F(DeviceWork, ASilentDeviceOwesAtMostItsBudgetAndHoldsUpNoOther) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("speakerphone"), true));
  int accepted = 0, refused = 0, ended = 0;
  {
    const devicework::RequestScope requests;
    for (int i = 0; i < devicework::queueBudget + 5; ++i) {
      const bool posted = devicework::run(speakerphone, &receiver, [](UVCZud *zud) { return readItem(zud); },
                                          [&](int) { ++ended; });
      (posted ? accepted : refused)++;
    }
  }
  EXPECT_EQ(accepted, devicework::queueBudget);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(devicework::owed(speakerphone), devicework::queueBudget);
  // The window's own work is not refused: it is bounded by its own asking.
  EXPECT_TRUE(devicework::run(speakerphone, &receiver, [](UVCZud *zud) { return readItem(zud); },
                              [&](int) { ++ended; }));
  ++accepted;

  bool cameraAnswered = false;
  ASSERT_TRUE(devicework::run(camera, &receiver,
                              [](UVCZud *zud) {
                                int pan = 0;
                                return zud->getProperty(UVCZudProperty_Pan, &pan);
                              },
                              [&](int) { cameraAnswered = true; }));
  ASSERT_TRUE(vuritest::waitFor([&] { return cameraAnswered; }));
  EXPECT_GT(devicework::owed(speakerphone), 0) << "the camera answered while the speakerphone's work waited";
  EXPECT_LT(ended, accepted);

  sim->setSilent(QStringLiteral("speakerphone"), false);
  ASSERT_TRUE(vuritest::waitFor([&] { return ended == accepted; }, 60000));
  // Answered again, the device takes work again.
  EXPECT_TRUE(devicework::run(speakerphone, &receiver, [](UVCZud *zud) { return readItem(zud); }, [](int) {}));
}

// The program's own work posted inside a request (a page refresh that a
// request making a device current has the window ask) is not the request's:
// it is taken past the budget, while the request's own pieces beyond it are
// refused before and after it, and a request inside own work is one again.
TEST_F(DeviceWork, OwnWorkPostedInsideARequestIsNotRefused) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("speakerphone"), true));
  int ended = 0;
  const auto post = [&] {
    return devicework::run(speakerphone, &receiver, [](UVCZud *zud) { return readItem(zud); },
                           [&](int) { ++ended; });
  };
  int posted = 0;
  {
    const devicework::RequestScope request;
    for (int i = 0; i < devicework::queueBudget; ++i)
      posted += post() ? 1 : 0;
    EXPECT_EQ(posted, devicework::queueBudget);
    EXPECT_FALSE(post()) << "the request's piece beyond its budget";
    {
      const devicework::OwnWork refresh;
      EXPECT_TRUE(post()) << "the window's own piece inside the request";
      ++posted;
      {
        const devicework::RequestScope nested;
        EXPECT_FALSE(post()) << "a request inside the window's work";
      }
      EXPECT_TRUE(post()) << "the window's own piece after the nested request";
      ++posted;
    }
    EXPECT_FALSE(post()) << "the request's piece after the window's work";
  }
  EXPECT_EQ(devicework::owed(speakerphone), posted);
  sim->setSilent(QStringLiteral("speakerphone"), false);
  EXPECT_TRUE(vuritest::waitFor([&] { return ended == posted; }, 60000));
}

// A receiver deleted before the answer comes drops it.
TEST_F(DeviceWork, AnAnswerForADeletedReceiverIsDropped) {
  auto gone = std::make_unique<QObject>();
  bool answered = false;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(devicework::run(
      camera, gone.get(),
      [&](UVCZud *) {
        ran = true;
        return 0;
      },
      [&](int) { answered = true; }));
  gone.reset();
  ASSERT_TRUE(vuritest::waitFor([&] { return ran.load() && devicework::owed(camera) == 0; }));
  vuritest::waitFor([] { return false; }, 100);
  EXPECT_FALSE(answered);
}

// The speakerphone is silent, so the second piece waits behind the first;
// meanwhile the camera listed before it leaves and the speakerphone moves to
// index 0. The waiting piece's calls that name index 1 or the master still
// reach the speakerphone, never the dongle now listed at 1.
TEST_F(DeviceWork, APieceReachesItsDeviceWhenTheListMovesBeforeItsTurn) {
  ASSERT_EQ(device(0)->getDeviceInfo().uniqueId, camera);
  ASSERT_EQ(device(1)->getDeviceInfo().uniqueId, speakerphone);
  ASSERT_TRUE(sim->setSilent(QStringLiteral("speakerphone"), true));
  std::atomic<bool> firstStarted{false};
  bool firstEnded = false;
  ASSERT_TRUE(devicework::run(
      speakerphone, &receiver,
      [&](UVCZud *zud) {
        firstStarted = true;
        return readItem(zud);
      },
      [&](int) { firstEnded = true; }));
  QString byIndex, byMaster;
  bool secondEnded = false;
  ASSERT_TRUE(devicework::run(
      speakerphone, &receiver,
      [&](UVCZud *) {
        byIndex = device(1)->getDeviceInfo().uniqueId;
        byMaster = device(kMaster)->getDeviceInfo().uniqueId;
        return readItem(device(1));
      },
      [&](int) { secondEnded = true; }));
  ASSERT_TRUE(vuritest::waitFor([&] { return firstStarted.load(); }));
  ASSERT_TRUE(sim->unplug(QStringLiteral("ptz-camera")));
  ASSERT_TRUE(vuritest::waitFor([] { return device(kMaster)->getDeviceList().size() == 2; }));
  EXPECT_FALSE(firstEnded);
  sim->setSilent(QStringLiteral("speakerphone"), false);
  ASSERT_TRUE(vuritest::waitFor([&] { return secondEnded; }, 30000));
  EXPECT_EQ(byIndex, speakerphone);
  EXPECT_EQ(byMaster, speakerphone);
  EXPECT_TRUE(transfersTo(QStringLiteral("link-dongle")).isEmpty());
  ASSERT_TRUE(sim->plug(sampleDevice(QStringLiteral("ptz-camera"))));
}

// A piece whose device left before its turn reaches no other device: the
// held instance answers failure.
TEST_F(DeviceWork, APieceWhoseDeviceLeftReachesNoOther) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("speakerphone"), true));
  std::atomic<bool> firstStarted{false};
  ASSERT_TRUE(devicework::run(
      speakerphone, &receiver,
      [&](UVCZud *zud) {
        firstStarted = true;
        return readItem(zud);
      },
      [](int) {}));
  int second = 0;
  ASSERT_TRUE(devicework::run(speakerphone, &receiver, [](UVCZud *zud) { return readItem(zud); },
                              [&](int result) { second = result == 0 ? 1 : -1; }));
  ASSERT_TRUE(vuritest::waitFor([&] { return firstStarted.load(); }));
  const int dongleBefore = transfersTo(QStringLiteral("link-dongle")).size();
  ASSERT_TRUE(sim->unplug(QStringLiteral("speakerphone")));
  ASSERT_TRUE(vuritest::waitFor([] { return device(kMaster)->getDeviceList().size() == 2; }));
  ASSERT_TRUE(vuritest::waitFor([&] { return second != 0; }, 30000));
  EXPECT_EQ(second, -1);
  EXPECT_EQ(transfersTo(QStringLiteral("link-dongle")).size(), dongleBefore);
  ASSERT_TRUE(sim->plug(sampleDevice(QStringLiteral("speakerphone"))));
}
