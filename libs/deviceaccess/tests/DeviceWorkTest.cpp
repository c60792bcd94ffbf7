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
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <sys/prctl.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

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

// The camera's relative pan-tilt write (extension 1, selector 27): pan
// direction 1 right, 0xFF left, 0 the stop. True when the camera took it.
bool panTilt(UVCZud *zud, unsigned char direction) {
  unsigned char data[4] = {direction, 0x01, 0x00, 0x01};
  return zud && zud->setExProperty(27, data, sizeof data, 1) == 0;
}
bool stopPanTilt(UVCZud *zud) { return panTilt(zud, 0x00); }

const QString kPanTilt = QStringLiteral("pan-tilt");

using devicework::Outcome;

// A `done` that notes whether the device took the write.
std::function<void(Outcome)> noteTaken(std::function<void(bool)> note) {
  return [note = std::move(note)](Outcome outcome) { note(outcome == Outcome::Taken); };
}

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
    devicework::setHearingProbe(answersARead);
  }

  // As the program's probe: a read that a device answers while it hears
  // anything (the camera's firmware version, the speakerphone's item 1).
  static bool answersARead(UVCZud *zud) {
    char version[32] = {};
    return zud->getExProperty(20, version, sizeof version, 1) == 0 || readItem(zud) == 0;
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
    sim->setSilent(QStringLiteral("ptz-camera"), false);
    // A stop a test left owed reaches the camera, which answers again.
    ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 0; }, 30000));
    // Every piece has ended before the next test begins.
    ASSERT_TRUE(vuritest::waitFor(
        [&] { return devicework::owed(speakerphone) == 0 && devicework::owed(camera) == 0; }, 60000));
  }

  // The camera's pan-tilt writes since the test began, by their data.
  QStringList panTiltWrites() const {
    QStringList writes;
    for (const QString &line : transfersTo(QStringLiteral("ptz-camera")).filter(QStringLiteral("unit=5 sel=27 "))) {
      const int at = line.indexOf(QLatin1String("data="));
      const bool taken = line.contains(QLatin1String("result=success"));
      writes << line.mid(at + 5, 8) + (taken ? QStringLiteral(" taken") : QStringLiteral(" not taken"));
    }
    return writes;
  }

  // Journal lines written since the test began that name the device.
  QStringList transfersTo(const QString &simId) const {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    file.seek(journalSeen);
    return QString::fromUtf8(file.readAll()).split('\n').filter(QStringLiteral("dev=") + simId + QLatin1Char(' '));
  }

  // The camera's journal since the test began shows the owed pan stop taken,
  // and after it the transfer that `later` (a pattern) matches.
  void expectTheStopBefore(const QString &later) const {
    const QStringList seen = transfersTo(QStringLiteral("ptz-camera")).filter(QStringLiteral("unit=5 sel="));
    const int stop = seen.indexOf(QRegularExpression(QStringLiteral(".*sel=27 .*result=success data=00010001.*")));
    const int written = seen.indexOf(QRegularExpression(QStringLiteral(".*") + later + ".*"));
    EXPECT_GE(stop, 0) << seen.join('\n').toStdString();
    EXPECT_GT(written, stop) << seen.join('\n').toStdString();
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

// A silent device's read ends when its tries would have ended at their
// pace, however long each pause runs on a loaded machine: the pauses are
// stretched here by the thread's timer slack.
TEST_F(DeviceWork, ASilentDevicesReadEndsInItsTimeWhateverItsPausesCost) {
  const struct {
    const char *what;
    const char *simId;
    int nominalMs;
    std::function<int(UVCZud *)> read;
  } rows[] = {
      // Three reads of the item, 1000 tries of 200 us each.
      {"the speakerphone's HID item", "speakerphone", 3 * 200, readItem},
      // 3000 tries of 200 us.
      {"the camera's generic command reply", "ptz-camera", 600,
       [](UVCZud *zud) {
         unsigned char reply[64] = {};
         return zud->getGenHidProperty(9, 0xF2, reply, sizeof reply, 0, 0);
       }},
  };
  // The test thread's own slack comes back however the rows end: later
  // tests' timers run on this thread.
  struct SlackRestored {
    const unsigned long slack = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK));
    ~SlackRestored() { prctl(PR_SET_TIMERSLACK, slack); }
  } restored;
  ASSERT_EQ(prctl(PR_SET_TIMERSLACK, 4'000'000UL), 0); // each 200-us pause takes 4 ms or so
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    const QString uniqueId = QLatin1String(row.simId) == QLatin1String("speakerphone") ? speakerphone : camera;
    ASSERT_TRUE(sim->setSilent(QLatin1String(row.simId), true));
    const UVCZudManager::Lease zud = UVCZudManager::getInstance()->leaseOf(uniqueId);
    ASSERT_TRUE(zud);
    QElapsedTimer took;
    took.start();
    EXPECT_NE(row.read(zud.get()), 0) << "a silent device gave a reply";
    // Counted in tries, the pauses alone would last 20 times as long.
    EXPECT_LT(took.elapsed(), row.nominalMs + 2000);
    sim->setSilent(QLatin1String(row.simId), false);
  }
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

// A stop is a request's too, but never refused: posted while the silent
// speakerphone owes its budget, it runs after the work posted before it.
TEST_F(DeviceWork, AStopIsNeverRefusedAndRunsAfterTheWorkBeforeIt) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("speakerphone"), true));
  std::vector<int> order;
  std::mutex orderMutex;
  const auto ran = [&](int piece) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(piece);
  };
  bool stopAnswered = false;
  {
    const devicework::RequestScope requests;
    for (int i = 0; i < devicework::queueBudget; ++i)
      ASSERT_TRUE(devicework::run(
          speakerphone, &receiver,
          [&, i](UVCZud *zud) {
            ran(i);
            return readItem(zud);
          },
          [](int) {}));
    EXPECT_FALSE(devicework::run(speakerphone, &receiver, [](UVCZud *) { return 0; }, [](int) {}));
    EXPECT_TRUE(devicework::runStop(
        speakerphone, QStringLiteral("test"), &receiver,
        [&](UVCZud *) {
          ran(devicework::queueBudget);
          return true;
        },
        [&](Outcome) { stopAnswered = true; }));
    // A start is refused as any request's work is.
    EXPECT_FALSE(devicework::runStart(speakerphone, QStringLiteral("test"), &receiver, [](UVCZud *) { return true; }));
  }
  sim->setSilent(QStringLiteral("speakerphone"), false);
  ASSERT_TRUE(vuritest::waitFor([&] { return stopAnswered; }, 60000));
  std::vector<int> posted(devicework::queueBudget + 1);
  std::iota(posted.begin(), posted.end(), 0);
  EXPECT_EQ(order, posted);
}

// A piece that holds the device's worker until released, as a silent
// device's slow exchange does: what is posted after it waits its turn.
class Gate {
public:
  Gate(const QString &uniqueId, QObject *receiver) {
    EXPECT_TRUE(devicework::run(
        uniqueId, receiver,
        [entered = entered, open = open](UVCZud *) {
          entered->release();
          open->acquire();
          return 0;
        },
        [](int) {}));
  }
  ~Gate() { release(); }
  Gate(const Gate &) = delete;
  Gate &operator=(const Gate &) = delete;
  // Once the worker is in the gate.
  bool holds() { return vuritest::waitFor([&] { return entered->available() > 0; }); }
  void release() {
    if (!released)
      open->release();
    released = true;
  }

private:
  std::shared_ptr<QSemaphore> entered = std::make_shared<QSemaphore>();
  std::shared_ptr<QSemaphore> open = std::make_shared<QSemaphore>();
  bool released = false;
};

// The camera's presets (extension 1, selector 18): preset 1 saved (0) or
// recalled (1).
bool preset(UVCZud *zud, unsigned char mode) {
  unsigned char data[3] = {mode, 0x01, 0x00};
  return zud && zud->setExProperty(18, data, sizeof data, 1) == 0;
}
bool recallPreset(UVCZud *zud) { return preset(zud, 1); }

// The camera's relative zoom (selector 28): 1 in, 0 the stop.
bool zoom(UVCZud *zud, unsigned char direction) {
  unsigned char data[3] = {direction, 0x00, 0x01};
  return zud && zud->setExProperty(28, data, sizeof data, 1) == 0;
}

// The camera does not hear a pan stop while it is silent: the stop is owed.
// A later piece of each kind, posted for the camera while it still owes the
// stop, reaches nothing; one posted the moment the camera answers again
// reaches it, after the stop.
TEST_F(DeviceWork, AnOwedStopGoesBeforeEveryLaterPiece) {
  const QString kZoom = QStringLiteral("zoom");
  // A preset the camera can recall.
  std::optional<bool> saved;
  ASSERT_TRUE(devicework::run(camera, &receiver, [](UVCZud *zud) { return preset(zud, 0); }, [&](bool t) { saved = t; }));
  ASSERT_TRUE(vuritest::waitFor([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved);
  const struct {
    const char *piece;
    const char *written; // the piece's write, as the journal shows it
    std::function<bool(std::function<void(bool)>)> post;
    std::function<void()> after;
    int owedThen = 1; // the stops owed once it failed: a stop of its own, or the pan's alone
  } rows[] = {
      {"a preset recall posted with run()", "sel=18 .*result=success data=010100",
       [&](std::function<void(bool)> done) { return devicework::run(camera, &receiver, recallPreset, done); },
       {}},
      {"a start of another kind", "sel=28 .*result=success data=010001",
       [&](std::function<void(bool)> done) {
         return devicework::runStart(camera, kZoom, &receiver, [](UVCZud *z) { return zoom(z, 1); },
                                     noteTaken(done));
       },
       [&] { devicework::runStop(camera, kZoom, nullptr, [](UVCZud *z) { return zoom(z, 0); }); }},
      {"a stop of another kind", "sel=28 .*result=success data=000001",
       [&](std::function<void(bool)> done) {
         return devicework::runStop(camera, kZoom, &receiver, [](UVCZud *z) { return zoom(z, 0); },
                                    noteTaken(done));
       },
       {},
       2},
      // The press of the other direction while the release is owed: the
      // camera must not pan on in the direction released.
      {"a start of its own kind", "sel=27 .*result=success data=01010001",
       [&](std::function<void(bool)> done) {
         return devicework::runStart(camera, kPanTilt, &receiver, [](UVCZud *z) { return panTilt(z, 0x01); },
                                     noteTaken(done));
       },
       [&] { devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt); }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.piece);
    journalSeen = QFileInfo(journalPath).size();
    ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
    ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
    ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
    std::optional<bool> taken;
    ASSERT_TRUE(row.post([&](bool t) { taken = t; }));
    ASSERT_TRUE(vuritest::waitFor([&] { return taken.has_value(); }));
    EXPECT_FALSE(*taken);
    const QRegularExpression written(QLatin1String(row.written));
    EXPECT_TRUE(transfersTo(QStringLiteral("ptz-camera")).filter(written).isEmpty());
    EXPECT_EQ(devicework::stopsOwed(camera), row.owedThen) << "the stop is owed until the camera takes a later write";

    // Asked the moment the camera answers again, before the program's own
    // next try: its turn sends the stop, then the piece.
    sim->setSilent(QStringLiteral("ptz-camera"), false);
    taken.reset();
    ASSERT_TRUE(row.post([&](bool t) { taken = t; }));
    ASSERT_TRUE(vuritest::waitFor([&] { return taken.has_value(); }));
    EXPECT_TRUE(*taken);
    expectTheStopBefore(QLatin1String(row.written));
    if (row.after)
      row.after();
    ASSERT_TRUE(vuritest::waitFor([&] { return devicework::owed(camera) == 0; }));
  }
}

// Work that holds its device on a thread of its own (the update dialog's
// exchanges and its transfer) waits for the owed stops too: while the camera
// owes one it gets no go and makes no write of its own; once the camera
// answers, the stop reaches it before that work's write.
TEST_F(DeviceWork, WorkOnAThreadOfItsOwnWaitsForTheOwedStops) {
  std::optional<bool> saved;
  ASSERT_TRUE(devicework::run(camera, &receiver, [](UVCZud *zud) { return preset(zud, 0); }, [&](bool t) { saved = t; }));
  ASSERT_TRUE(vuritest::waitFor([&] { return saved.has_value(); }));
  ASSERT_TRUE(*saved);
  journalSeen = QFileInfo(journalPath).size();
  ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
  ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
  const auto recallOnItsOwnThread = [&] {
    return std::async(std::launch::async, [&] {
             const UVCZudManager::Lease held = UVCZudManager::getInstance()->leaseOf(camera);
             return held && devicework::reachableNow(camera) && recallPreset(held.get());
           })
        .get();
  };
  const QRegularExpression recall(QStringLiteral("unit=5 sel=18 "));
  EXPECT_FALSE(recallOnItsOwnThread());
  EXPECT_TRUE(transfersTo(QStringLiteral("ptz-camera")).filter(recall).isEmpty());
  EXPECT_EQ(devicework::stopsOwed(camera), 1);

  sim->setSilent(QStringLiteral("ptz-camera"), false);
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 0; }));
  EXPECT_TRUE(recallOnItsOwnThread());
  expectTheStopBefore(QStringLiteral("sel=18 .*result=success data=010100"));
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::owed(camera) == 0; }));
}

// While the silent camera owes a stop, reads make no exchange of their own
// and fail within one try of the stop: the first read's turn tries it, and
// the reads posted before that try found the camera silent fail at once.
// Once the camera answers, the stop reaches it and then the read.
TEST_F(DeviceWork, ReadsWhileAStopIsOwedFailWithinOneTryOfIt) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
  ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
  // Through the master, as the facades read: it stands for the held device.
  const auto readStatus = [](UVCZud *) {
    unsigned char data[2] = {};
    UVCZud *master = device(kMaster);
    return master && master->getExProperty(11, data, sizeof data, 1) == 0 ? 0 : -1;
  };
  const QRegularExpression statusRead(QStringLiteral("unit=5 sel=11 "));
  const int statusReadsBefore = transfersTo(QStringLiteral("ptz-camera")).filter(statusRead).size();
  const int stopWritesBefore = panTiltWrites().size();
  constexpr int reads = 6;
  std::vector<std::optional<int>> results(reads);
  for (int i = 0; i < reads; ++i) {
    const devicework::RequestScope request;
    ASSERT_TRUE(devicework::run(camera, &receiver, readStatus, [&results, i](int r) { results[i] = r; }));
  }
  ASSERT_TRUE(vuritest::waitFor([&] {
    return std::all_of(results.begin(), results.end(), [](const std::optional<int> &r) { return r.has_value(); });
  }));
  for (const std::optional<int> &result : results)
    EXPECT_EQ(*result, -1);
  EXPECT_EQ(transfersTo(QStringLiteral("ptz-camera")).filter(statusRead).size(), statusReadsBefore)
      << transfersTo(QStringLiteral("ptz-camera")).join('\n').toStdString();
  // The reads' try, and one of the program's own that may fall among them:
  // each try is the device layer's three attempts.
  EXPECT_LE(panTiltWrites().size() - stopWritesBefore, 2 * 3) << panTiltWrites().join('\n').toStdString();
  EXPECT_EQ(devicework::stopsOwed(camera), 1);

  sim->setSilent(QStringLiteral("ptz-camera"), false);
  std::optional<int> result;
  ASSERT_TRUE(devicework::run(camera, &receiver, readStatus, [&](int r) { result = r; }));
  ASSERT_TRUE(vuritest::waitFor([&] { return result.has_value(); }));
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(devicework::stopsOwed(camera), 0);
  expectTheStopBefore(QStringLiteral("sel=11 .*result=success"));
}

// A stop asked again and again of a silent device takes one place: one
// piece at most waits, later asks take its place or, once the stop is owed,
// join the owed write and hear at once that it was not taken. Each ask is told
// what became of it; the device's worker and queue do not grow per ask, and
// once the device answers the stop reaches it once, with the newest write.
TEST_F(DeviceWork, StopsOfOneKindAskedOfASilentDeviceTakeOnePlace) {
  const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).count(); };
  const uint threadsBefore = threads();
  ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
  constexpr int asks = 200;
  auto newestRun = std::make_shared<std::atomic<int>>(-1);
  std::vector<std::optional<bool>> told(asks);
  int mostOwed = 0;
  for (int i = 0; i < asks; ++i) {
    ASSERT_TRUE(devicework::runStop(
        camera, kPanTilt, &receiver,
        [i, newestRun](UVCZud *zud) {
          *newestRun = i;
          return stopPanTilt(zud);
        },
        noteTaken([&told, i](bool taken) { told[i] = taken; })));
    mostOwed = std::max(mostOwed, devicework::owed(camera));
    // Some asks while the first try waits for the silent camera, most once
    // the stop is owed.
    if (i == asks / 4) {
      ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
    }
  }
  EXPECT_LE(mostOwed, 2) << "the piece under way and one waiting";
  ASSERT_TRUE(vuritest::waitFor([&] {
    return std::all_of(told.begin(), told.end(), [](const std::optional<bool> &t) { return t.has_value(); });
  }));
  EXPECT_TRUE(std::none_of(told.begin(), told.end(), [](const std::optional<bool> &t) { return *t; }))
      << "the silent camera took a stop";
  EXPECT_LE(threads(), threadsBefore + 2) << "threads grew with the asks";
  const int triedWhileSilent = panTiltWrites().size();
  sim->setSilent(QStringLiteral("ptz-camera"), false);
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 0; }));
  EXPECT_EQ(newestRun->load(), asks - 1);
  const QStringList reached = panTiltWrites().mid(triedWhileSilent);
  EXPECT_LE(reached.size(), 5) << reached.join('\n').toStdString();
  EXPECT_EQ(reached.filter(QStringLiteral("00010001 taken")).size(), 1) << reached.join('\n').toStdString();

  // Joined to the piece waiting behind a busy worker: every ask is told the
  // one outcome, and only the newest write is sent.
  const int before = panTiltWrites().size();
  Gate gate(camera, &receiver);
  ASSERT_TRUE(gate.holds());
  std::vector<std::optional<bool>> joined(3);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(devicework::runStop(
        camera, kPanTilt, &receiver,
        [i, newestRun](UVCZud *zud) {
          *newestRun = asks + i;
          return stopPanTilt(zud);
        },
        noteTaken([&joined, i](bool taken) { joined[i] = taken; })));
  EXPECT_LE(devicework::owed(camera), 2) << "the gate and one stop";
  gate.release();
  ASSERT_TRUE(vuritest::waitFor(
      [&] { return devicework::owed(camera) == 0 && joined[0] && joined[1] && joined[2]; }));
  EXPECT_TRUE(*joined[0] && *joined[1] && *joined[2]);
  EXPECT_EQ(newestRun->load(), asks + 2);
  EXPECT_EQ(panTiltWrites().mid(before), QStringList{QStringLiteral("00010001 taken")})
      << panTiltWrites().mid(before).join('\n').toStdString();
}

// With nothing else posted, an owed stop is tried again about once a
// second while the camera stays silent, and reaches it once it answers.
TEST_F(DeviceWork, AnOwedStopReachesTheCameraWhenItAnswersAgain) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
  ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
  // Three tries at most in this time: the first and two more a second apart.
  vuritest::waitFor([] { return false; }, 2500);
  const int tries = panTiltWrites().filter(QStringLiteral("00010001")).size();
  EXPECT_GE(tries, 1);
  // Each try is the device layer's three attempts.
  EXPECT_LE(tries, 3 * 3) << panTiltWrites().join('\n').toStdString();
  EXPECT_EQ(devicework::stopsOwed(camera), 1);

  sim->setSilent(QStringLiteral("ptz-camera"), false);
  EXPECT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 0; }, 30000));
  EXPECT_EQ(panTiltWrites().filter(QStringLiteral("00010001 taken")).size(), 1) << panTiltWrites().join('\n').toStdString();
}

// A move of the owed stop's axis, asked once the camera answers again, goes
// after the stop and then stands: the stop is not sent again after it.
TEST_F(DeviceWork, AMoveOfItsAxisTakesThePlaceOfAnOwedStop) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
  ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
  sim->setSilent(QStringLiteral("ptz-camera"), false);
  bool moved = false;
  ASSERT_TRUE(devicework::runStart(
      camera, kPanTilt, &receiver, [](UVCZud *zud) { return panTilt(zud, 0xFF); },
      noteTaken([&](bool t) { moved = t; })));
  ASSERT_TRUE(vuritest::waitFor([&] { return moved; }));
  EXPECT_EQ(devicework::stopsOwed(camera), 0);
  // Past the time of another try: the move is the camera's last pan-tilt write.
  vuritest::waitFor([] { return false; }, 2 * devicework::stopRetryMs);
  EXPECT_TRUE(panTiltWrites().last() == QLatin1String("ff010001 taken")) << panTiltWrites().join('\n').toStdString();
  ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
}

// A stop that an answering device does not take holds nothing up: the
// camera's next read answers at once whatever became of the stop. A write
// that makes no exchange at all (no such control or channel) fails and owes
// nothing; one the camera does not acknowledge (tried twice: the second in
// case it had only just come back) is tried again at the program's own
// tries, and reaches the camera once it takes it; one never acknowledged is
// taken as refused after refuseAfterMs.
TEST_F(DeviceWork, AStopAnAnsweringDeviceDoesNotTakeHoldsNothingUp) {
  const struct {
    const char *row;
    std::function<bool(UVCZud *)> write;
    int unacknowledged; // pan-tilt transfers that meet no answer, each a try's three
    bool reaches;       // the camera takes it in the end
    bool refused;       // its asker hears it taken as refused
  } rows[] = {
      {"no exchange", [](UVCZud *) { return false; }, 0, false, false},
      {"not acknowledged twice", stopPanTilt, 2 * 3, true, false},
      {"never acknowledged",
       [](UVCZud *) {
         noteDeviceAnswer(false);
         return false;
       },
       0, false, true},
      // The device's answer is a refusal: the activity goes on in it.
      {"refused at once",
       [](UVCZud *) {
         noteDeviceAnswer(true);
         return false;
       },
       0, false, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.row);
    journalSeen = QFileInfo(journalPath).size();
    if (row.unacknowledged > 0) {
      vuridev::sim::UvcFault fault;
      fault.unit = 5;
      fault.selector = 27;
      fault.request = vuridev::uvc::SET_CUR;
      fault.kind = vuridev::sim::FaultKind::NotResponding;
      fault.count = row.unacknowledged;
      ASSERT_TRUE(sim->injectUvcFault(QStringLiteral("ptz-camera"), fault));
    }
    std::optional<bool> taken;
    int takenLater = 0, refused = 0;
    ASSERT_TRUE(devicework::runStop(camera, kPanTilt, &receiver, row.write, noteTaken([&](bool t) { taken = t; }),
                                    [&] { ++takenLater; }, [&] { ++refused; }));
    ASSERT_TRUE(vuritest::waitFor([&] { return taken.has_value(); }));
    EXPECT_FALSE(*taken);
    std::optional<int> read;
    ASSERT_TRUE(devicework::run(camera, &receiver, [](UVCZud *zud) {
      unsigned char data[2] = {};
      return zud && zud->getExProperty(11, data, sizeof data, 1) == 0 ? 0 : -1;
    }, [&](int r) { read = r; }));
    ASSERT_TRUE(vuritest::waitFor([&] { return read.has_value(); }));
    EXPECT_EQ(*read, 0);
    ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 0; },
                                  2 * devicework::refuseAfterMs));
    if (row.reaches || row.refused) {
      ASSERT_TRUE(vuritest::waitFor([&] { return takenLater + refused > 0; }));
    }
    EXPECT_EQ(takenLater, row.reaches ? 1 : 0);
    EXPECT_EQ(refused, row.refused ? 1 : 0);
    const QStringList writes = panTiltWrites();
    if (row.reaches) {
      EXPECT_EQ(writes.filter(QStringLiteral("00010001 taken")).size(), 1) << writes.join('\n').toStdString();
      EXPECT_EQ(writes.size(), row.unacknowledged + 1) << writes.join('\n').toStdString();
    } else {
      EXPECT_TRUE(writes.isEmpty()) << writes.join('\n').toStdString();
    }
  }
}

// Writes of one kind asked while the first waits behind a busy worker take
// each other's place: only the newest reaches the camera, and the askers of
// those it replaced hear that they were not sent (a stop replaced by a stop
// hears the newer one's outcome). A stop asked after a move of its kind goes
// after it; stops asked with nothing between them still take one place.
TEST_F(DeviceWork, OnlyTheNewestWriteOfAKindWaitingReachesTheDevice) {
  const auto left = [](UVCZud *zud) { return panTilt(zud, 0xFF); };
  const struct {
    const char *row;
    std::vector<bool> stops;   // the writes asked, in order
    QStringList reached;       // the camera's pan-tilt writes
    std::vector<Outcome> told; // each asker's outcome
  } rows[] = {
      {"move, stop, move, stop, stop",
       {false, true, false, true, true},
       {"00010001 taken"},
       {Outcome::NotSent, Outcome::Taken, Outcome::NotSent, Outcome::Taken, Outcome::Taken}},
      // A start stands for no stop: the stop runs first, so a start that
      // failed would leave the camera stopped.
      {"stop, move", {true, false}, {"00010001 taken", "ff010001 taken"}, {Outcome::Taken, Outcome::Taken}},
      {"move, stop, move, move",
       {false, true, false, false},
       {"00010001 taken", "ff010001 taken"},
       {Outcome::NotSent, Outcome::Taken, Outcome::NotSent, Outcome::Taken}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.row);
    journalSeen = QFileInfo(journalPath).size();
    std::vector<std::optional<Outcome>> told(row.stops.size());
    {
      Gate gate(camera, &receiver);
      ASSERT_TRUE(gate.holds());
      for (size_t i = 0; i < row.stops.size(); ++i) {
        const auto note = [&told, i](Outcome outcome) { told[i] = outcome; };
        ASSERT_TRUE(row.stops[i] ? devicework::runStop(camera, kPanTilt, &receiver, stopPanTilt, note)
                                 : devicework::runStart(camera, kPanTilt, &receiver, left, note));
      }
      EXPECT_LE(devicework::owed(camera), 3) << "the gate, a stop and a start";
    }
    ASSERT_TRUE(vuritest::waitFor([&] {
      return devicework::owed(camera) == 0 &&
             std::all_of(told.begin(), told.end(), [](const std::optional<Outcome> &t) { return t.has_value(); });
    }));
    EXPECT_EQ(panTiltWrites(), row.reached) << panTiltWrites().join('\n').toStdString();
    for (size_t i = 0; i < told.size(); ++i)
      EXPECT_EQ(*told[i], row.told[i]) << "ask " << i;
  }
  ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
}

// A stop owed to a silent camera tells each asker what became of it once
// the camera answers again: `later` when it takes the stop (the program's
// state follows the camera then), `refused` when its answer is a refusal
// (the activity goes on in it). A stop asked again while owed hears "not
// taken" at once and is told too.
TEST_F(DeviceWork, AnOwedStopSettledLaterTellsItsAskers) {
  for (const bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "refused" : "taken");
    journalSeen = QFileInfo(journalPath).size();
    // A refusing camera answers the stop without taking it.
    const auto write = [refuses](UVCZud *zud) {
      if (!refuses)
        return stopPanTilt(zud);
      const bool heard = answersARead(zud);
      noteDeviceAnswer(heard);
      return false;
    };
    ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
    std::optional<bool> first, again;
    int later = 0, refused = 0;
    ASSERT_TRUE(devicework::runStop(
        camera, kPanTilt, &receiver, write, noteTaken([&](bool t) { first = t; }), [&] { ++later; },
        [&] { ++refused; }));
    ASSERT_TRUE(vuritest::waitFor([&] { return first.has_value(); }));
    EXPECT_FALSE(*first);
    ASSERT_EQ(devicework::stopsOwed(camera), 1);
    ASSERT_TRUE(devicework::runStop(
        camera, kPanTilt, &receiver, write, noteTaken([&](bool t) { again = t; }), [&] { ++later; },
        [&] { ++refused; }));
    ASSERT_TRUE(vuritest::waitFor([&] { return again.has_value(); }));
    EXPECT_FALSE(*again);
    EXPECT_EQ(later + refused, 0);

    sim->setSilent(QStringLiteral("ptz-camera"), false);
    ASSERT_TRUE(vuritest::waitFor([&] { return later + refused == 2; }));
    EXPECT_EQ(refused, refuses ? 2 : 0);
    EXPECT_EQ(devicework::stopsOwed(camera), 0);
    EXPECT_EQ(panTiltWrites().filter(QStringLiteral("00010001 taken")).size(), refuses ? 0 : 1)
        << panTiltWrites().join('\n').toStdString();
  }
}

namespace {

// A device that the queue's rules meet in every way, as the simulator's
// devices behave: it answers, is silent for a while, refuses stops,
// swallows them (answers everything else), or has no control for them; an
// exchange it does not answer waits its time, as a reply wait does, and its
// mode may change from another thread at any moment, also between a stop's
// write, its probe and its second try. Its writes and reads are the pieces'
// own calls, on the device's worker; it notes each exchange as the back end
// does.
class ModelDevice {
public:
  enum class Mode { Answers, Silent, RefusesStops, SwallowsStops, NoStopControl };
  using Time = std::chrono::steady_clock::time_point;
  static constexpr int kUnansweredMs = 40;

  void set(Mode now) {
    std::lock_guard<std::mutex> lock(mutex);
    const Time at = std::chrono::steady_clock::now();
    if (now == Mode::Silent && mode != Mode::Silent)
      silences.push_back({at, Time::max()});
    if (now != Mode::Silent && mode == Mode::Silent)
      silences.back().second = at;
    mode = now;
  }

  bool write(int kind, int id, bool stop) {
    Mode now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now = mode;
      if (stop && now == Mode::Silent)
        silentStopWrites.push_back({std::chrono::steady_clock::now(), silences.size()});
      // A stop this device answers with a refusal, cannot take or swallows:
      // the activity goes on in it by its own doing.
      if (stop && now != Mode::Silent && now != Mode::Answers)
        declined[kind].insert(id);
    }
    switch (now) {
    case Mode::Silent:
      return unanswered();
    case Mode::RefusesStops:
      if (stop) {
        noteDeviceAnswer(true);
        return false;
      }
      break;
    case Mode::SwallowsStops:
      if (stop)
        return unanswered();
      break;
    case Mode::NoStopControl:
      if (stop)
        return false;
      break;
    case Mode::Answers:
      break;
    }
    noteDeviceAnswer(true);
    std::lock_guard<std::mutex> lock(mutex);
    taken[kind].push_back(id);
    return true;
  }

  bool read() {
    bool silent;
    {
      std::lock_guard<std::mutex> lock(mutex);
      silent = mode == Mode::Silent;
    }
    if (silent)
      return unanswered();
    noteDeviceAnswer(true);
    return true;
  }

  // Whether the device was silent at some moment between `from` and `to`.
  bool silentBetween(Time from, Time to) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(silences.begin(), silences.end(),
                       [&](const std::pair<Time, Time> &s) { return s.first <= to && s.second >= from; });
  }

  std::chrono::milliseconds silentFor() {
    std::lock_guard<std::mutex> lock(mutex);
    std::chrono::steady_clock::duration sum{};
    for (const auto &s : silences)
      sum += std::min(s.second, std::chrono::steady_clock::now()) - s.first;
    return std::chrono::duration_cast<std::chrono::milliseconds>(sum);
  }

  std::mutex mutex;
  std::map<int, std::vector<int>> taken;  // ids of the writes taken, by kind
  std::map<int, std::set<int>> declined;  // ids of the stops it did not take by its own doing
  // When a stop was written while the device was silent, and in which spell.
  std::vector<std::pair<Time, size_t>> silentStopWrites;
  std::vector<std::pair<Time, Time>> silences;

private:
  bool unanswered() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kUnansweredMs));
    noteDeviceAnswer(false);
    return false;
  }

  Mode mode = Mode::Answers;
};

// The seeds the queue's test runs: VURI_QUEUE_SEED=N runs seed N alone.
std::vector<unsigned> queueSeeds() {
  bool ok = false;
  const unsigned one = qEnvironmentVariable("VURI_QUEUE_SEED").toUInt(&ok);
  if (ok)
    return {one};
  std::vector<unsigned> seeds(12);
  std::iota(seeds.begin(), seeds.end(), 1u);
  return seeds;
}

} // namespace

// Random sequences of moves, stops and reads, posted while a model device
// changes how it answers from a thread of its own; what must always hold:
// the writes of a kind reach the device in the order they were asked;
// whenever a silent spell has ended and the queue has drained, each kind
// ends at the newest write asked that the device took, or stopped: never
// at a move with a stop asked after it that the device did not turn down
// itself; a move or a read that fails met a silent device between its ask
// and its answer (work asked once the device answers again reaches it);
// and a silent device is written a stop at most once per stopRetryMs,
// however often work is asked of it.
TEST_F(DeviceWork, TheQueuesRulesHoldForAnySequence) {
  using Mode = ModelDevice::Mode;
  using Clock = std::chrono::steady_clock;
  const QStringList kinds = {QStringLiteral("model-pan"), QStringLiteral("model-zoom")};
  for (const unsigned seed : queueSeeds()) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (VURI_QUEUE_SEED=" << seed << " runs it alone)");
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    auto model = std::make_shared<ModelDevice>();
    devicework::setHearingProbe([model](UVCZud *) { return model->read(); });
    const bool maySilence = seed % 2 == 0;
    // The device changes its mode whenever it likes, but while the test
    // looks where it ended.
    std::atomic<bool> sequenceOver{false}, held{false};
    std::mutex changing;
    std::thread changer([&, changes = std::mt19937(seed * 7919u)]() mutable {
      std::vector<Mode> modes = {Mode::Answers, Mode::RefusesStops, Mode::SwallowsStops, Mode::NoStopControl};
      if (maySilence)
        modes.insert(modes.end(), 3, Mode::Silent);
      while (!sequenceOver) {
        std::this_thread::sleep_for(std::chrono::milliseconds(changes() % 300));
        std::lock_guard<std::mutex> lock(changing);
        if (!held && changes() % 100 < 40)
          model->set(modes[changes() % modes.size()]);
      }
    });
    std::map<int, std::vector<int>> asked;
    std::set<int> stops;
    // Each kind ends at the newest write the device took, or stopped: when
    // its last write taken is a move, the newest stop asked after it was
    // turned down by the device itself.
    const auto expectEndsAsAsked = [&](const char *when) {
      std::lock_guard<std::mutex> lock(model->mutex);
      for (int kind = 0; kind < 2; ++kind) {
        const std::vector<int> &reached = model->taken[kind];
        if (reached.empty() || stops.count(reached.back()))
          continue;
        const auto newestStop = std::find_if(asked[kind].rbegin(), asked[kind].rend(), [&](int id) {
          return id > reached.back() && stops.count(id);
        });
        if (newestStop == asked[kind].rend())
          continue;
        EXPECT_TRUE(model->declined[kind].count(*newestStop))
            << when << ", kind " << kind << ": the device runs on move " << reached.back() << " though stop "
            << *newestStop << " was asked after it";
      }
    };
    // What failed, with when it was asked and answered.
    struct Failure {
      const char *what;
      Clock::time_point asked, answered;
    };
    std::vector<Failure> failures;
    int nextId = 0, answers = 0, expected = 0;
    for (int step = 0; step < 60; ++step) {
      const int kind = int(random() % 2);
      const int id = ++nextId;
      const int what = int(random() % 3);
      const Clock::time_point at = Clock::now();
      bool posted = false;
      if (what == 0) {
        const devicework::RequestScope request;
        posted = devicework::runStart(
            camera, kinds[kind], &receiver, [model, kind, id](UVCZud *) { return model->write(kind, id, false); },
            [&, at](Outcome outcome) {
              ++answers;
              if (outcome == Outcome::NotTaken)
                failures.push_back({"a move", at, Clock::now()});
            });
      } else if (what == 1) {
        posted = devicework::runStop(
            camera, kinds[kind], &receiver, [model, kind, id](UVCZud *) { return model->write(kind, id, true); },
            [&](Outcome) { ++answers; });
        EXPECT_TRUE(posted) << "a stop is never refused";
      } else {
        const devicework::RequestScope request;
        posted = devicework::run(camera, &receiver, [model](UVCZud *zud) { return zud ? int(model->read()) : -1; },
                                 [&, at](int r) {
                                   ++answers;
                                   if (r < 0)
                                     failures.push_back({"a read", at, Clock::now()});
                                 });
      }
      if (!posted)
        continue;
      ++expected;
      if (what != 2)
        asked[kind].push_back(id);
      if (what == 1)
        stops.insert(id);
      // Now and then a silent spell ends and the queue drains, so sequences
      // meet both a busy and an idle worker, and the test looks where the
      // device ended.
      if (chance(20)) {
        {
          std::lock_guard<std::mutex> lock(changing);
          held = true;
        }
        model->set(Mode::Answers);
        ASSERT_TRUE(vuritest::waitFor(
            [&] { return devicework::owed(camera) == 0 && devicework::stopsOwed(camera) == 0; }, 30000));
        expectEndsAsAsked("after a drain");
        held = false;
      } else if (chance(20)) {
        QThread::msleep(random() % 400);
      }
    }
    sequenceOver = true;
    changer.join();
    // The device answers again, and the queue drains.
    model->set(Mode::Answers);
    ASSERT_TRUE(vuritest::waitFor(
        [&] { return devicework::owed(camera) == 0 && devicework::stopsOwed(camera) == 0; }, 30000));
    expectEndsAsAsked("at the end");
    // The user lets go of everything.
    for (int kind = 0; kind < 2; ++kind) {
      const int id = ++nextId;
      ASSERT_TRUE(devicework::runStop(
          camera, kinds[kind], &receiver, [model, kind, id](UVCZud *) { return model->write(kind, id, true); },
          [&](Outcome) { ++answers; }));
      ++expected;
      asked[kind].push_back(id);
    }
    ASSERT_TRUE(vuritest::waitFor([&] {
      return answers == expected && devicework::owed(camera) == 0 && devicework::stopsOwed(camera) == 0;
    }, 30000));
    for (const Failure &failure : failures)
      EXPECT_TRUE(model->silentBetween(failure.asked, failure.answered))
          << failure.what << " failed while the device answered all along";
    const auto silentMs = model->silentFor().count();
    std::lock_guard<std::mutex> lock(model->mutex);
    for (int kind = 0; kind < 2; ++kind) {
      const std::vector<int> &reached = model->taken[kind];
      EXPECT_TRUE(std::is_sorted(reached.begin(), reached.end())) << "kind " << kind << ": a write reached the "
                                                                  << "device after one asked later";
      ASSERT_FALSE(reached.empty());
      EXPECT_EQ(reached.back(), asked[kind].back()) << "kind " << kind << ": the last release is not the last write";
    }
    // Within a silent spell, a stop is written at most once per
    // stopRetryMs, whoever's turn asked for it.
    const auto &writes = model->silentStopWrites;
    for (size_t i = 1; i < writes.size(); ++i) {
      if (writes[i].second != writes[i - 1].second)
        continue;
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(writes[i].first - writes[i - 1].first).count(),
                devicework::stopRetryMs - 50)
          << "stop writes " << i - 1 << " and " << i << " of spell " << writes[i].second << " (" << silentMs
          << " ms silent in " << model->silences.size() << " spells)";
    }
  }
  devicework::setHearingProbe(answersARead);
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

// A stop the silent camera did not take is dropped once the camera has
// left: nothing of it reaches the camera when it is plugged in again.
TEST_F(DeviceWork, AnOwedStopIsDroppedWhenItsCameraLeaves) {
  ASSERT_TRUE(sim->setSilent(QStringLiteral("ptz-camera"), true));
  ASSERT_TRUE(devicework::runStop(camera, kPanTilt, nullptr, stopPanTilt));
  ASSERT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
  ASSERT_TRUE(sim->unplug(QStringLiteral("ptz-camera")));
  ASSERT_TRUE(vuritest::waitFor([] { return device(kMaster)->getDeviceList().size() == 2; }));
  EXPECT_TRUE(vuritest::waitFor([&] { return devicework::stopsOwed(camera) == 0; }, 30000));
  ASSERT_TRUE(sim->plug(sampleDevice(QStringLiteral("ptz-camera"))));
  ASSERT_TRUE(vuritest::waitFor([] { return device(kMaster)->getDeviceList().size() == 3; }));
  vuritest::waitFor([] { return false; }, 2 * devicework::stopRetryMs);
  EXPECT_TRUE(panTiltWrites().filter(QStringLiteral("00010001 taken")).isEmpty())
      << panTiltWrites().join('\n').toStdString();
}
