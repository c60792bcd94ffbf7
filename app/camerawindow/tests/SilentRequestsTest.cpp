// Requests that name a device which stays plugged in but does not answer,
// over the sample devices with an RH64, stream 0 on the sample camera and
// the RH64's wide stream running, the window built as the program builds it:
// each request reaches the device it names and answers its failure word
// after that device's budget, while stream 0 goes on and a request for the
// camera, of the same number where the row has one, answers at once with
// the camera's own answer.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <opencv2/core/utility.hpp>
#include <vuridevices/hotkeys.h>

#include "DeviceWork.h"
#include "FirmwareUpload.h"
#include "IfDongleBT.h"
#include "PageSupport.h"
#include "StreamGap.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiFloatingPtzForm.h"
#include "UiPtzForm.h"
#include "WarningLog.h"
#include "WebWorld.h"
#include "WorldEntry.h"

namespace {

const QString kCamera = QLatin1String(CoreWorld::kCameraSerial);
const QString kWideCamera = QStringLiteral("2311040007");
const QString kSpeakerphone = QStringLiteral("2311020002");

// This process's threads by name, for a failure's message.
QString threadNames() {
  QMap<QString, int> names;
  for (const QFileInfo &task :
       QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(task.filePath() + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
      ++names[QString::fromUtf8(comm.readAll()).trimmed()];
  }
  QStringList text;
  for (auto it = names.cbegin(); it != names.cend(); ++it)
    text << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
  return text.join(QStringLiteral(", "));
}

// One web request on a connection and a thread of its own, as a browser
// sends it while others wait: its answer and how long it took.
class Request {
public:
  Request(quint16 port, const QByteArray &target) {
    thread.reset(QThread::create([this, port, target] {
      QElapsedTimer clock;
      clock.start();
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port);
      socket.waitForConnected(3000);
      socket.write("GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
      const vuritest::HttpReply reply = vuritest::readReply(socket, 20000);
      body = reply.body;
      answer = QJsonDocument::fromJson(reply.body).object();
      tookMs = clock.elapsed();
    }));
    thread->start();
  }
  ~Request() { thread->wait(); }
  bool finish() { return CoreWorld::waitFor([this] { return thread->isFinished(); }, 60000); }
  QString reason() const { return answer[QStringLiteral("Reason")].toString(); }

  QJsonObject answer;
  QByteArray body;
  qint64 tookMs = -1;

private:
  std::unique_ptr<QThread> thread;
};

class SilentRequests : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // As the main window builds the window and its pages.
    UVCZudManager::getInstance()->legacyPagesDisabled = true;
    CoreWorld &w = WebWorld::get().core;
    watchStreamZero(w.camera, kCamera, cameraFrames, cameraGap);
  }

  void SetUp() override {
    CoreWorld &w = CoreWorld::get();
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));
    w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
    ASSERT_TRUE(w.camera->startVideo(kCamera, 30, true, 1280, 720, 0));
    ASSERT_TRUE(w.camera->startVideo(kWideCamera, 0, true, 0, 0, 1));
    ASSERT_TRUE(moreFrames(30));
  }

  void TearDown() override {
    CoreWorld &w = CoreWorld::get();
    w.sim->setSilent(QStringLiteral("rh64"), false);
    w.sim->setSilent(QStringLiteral("speakerphone"), false);
    w.sim->setSilent(QStringLiteral("ptz-camera"), false);
    w.camera->startVideo(kWideCamera, 0, false, 0, 0, 1);
    w.camera->startVideo(kCamera, 0, false, 0, 0, 0);
  }

  static bool moreFrames(int count) {
    const int from = cameraFrames;
    return CoreWorld::waitFor([&] { return cameraFrames >= from + count; }, 30000);
  }

  // The user's choice in the window, which the pads and hot keys act on:
  // the device of `model`, serial `serial`, once the master stands for it.
  static void choose(const char *model, const QString &serial) {
    CoreWorld &w = CoreWorld::get();
    QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
    ASSERT_GE(devices->findText(QLatin1String(model), Qt::MatchContains), 0);
    devices->setCurrentIndex(devices->findText(QLatin1String(model), Qt::MatchContains));
    const QString uniqueId = uniqueIdOf(serial);
    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    ASSERT_TRUE(CoreWorld::waitFor([&] { return master->getDeviceInfo().uniqueId == uniqueId; }));
  }

  // The unique id of the device with serial `serial`.
  static QString uniqueIdOf(const QString &serial) {
    CoreWorld &w = CoreWorld::get();
    return w.camera->devices().value(w.camera->findCameraBySerial(serial)).uniqueId;
  }

  // The sample camera made current through the web, as a page does.
  static void makeTheCameraCurrent() {
    ASSERT_TRUE(
        WebWorld::get().get("/list?action=set&uvcid=" + kCamera.toLatin1()).body.contains("\"Result\": true"));
  }

  // Keystone correction started on the current camera and switched on, the
  // camera having taken it: on a loaded machine the web's wait may end
  // first and answer "FAIL", so the mode shown tells it is through.
  static void switchKeystoneOn() {
    WebWorld &web = WebWorld::get();
    ASSERT_NO_FATAL_FAILURE(makeTheCameraCurrent());
    ASSERT_EQ(WebWorld::json(web.get("/video?action=startksc"))["Reason"].toString(), "OK");
    web.get("/setting?action=kscmode&mode=1");
    const QString camera = uniqueIdOf(kCamera);
    ASSERT_TRUE(CoreWorld::waitFor(
        [&] { return devicework::owed(camera) == 0 && web.core.camera->zezModeNumber() == 2; }));
  }

  static inline Gap cameraGap;
  static inline int cameraFrames = 0;
};

QByteArray named(const QString &serial) { return "&UVCID=" + serial.toLatin1(); }

// Pieces of requests that hold a device's worker until released, as a
// silent device's slow reads do: the device owes them.
class HeldWork {
public:
  explicit HeldWork(QString uniqueId) : uniqueId(std::move(uniqueId)) {}
  ~HeldWork() { release(); }
  HeldWork(const HeldWork &) = delete;
  HeldWork &operator=(const HeldWork &) = delete;
  // Holds more until the device owes `count` pieces.
  bool holdUntil(int count) {
    const devicework::RequestScope request;
    while (devicework::owed(uniqueId) < count) {
      const auto hold = [gate = gate](UVCZud *) {
        gate->acquire();
        return 0;
      };
      if (!devicework::run(uniqueId, &receiver, hold, [](int) {}))
        return false;
      ++held;
    }
    return true;
  }
  void release() { gate->release(std::exchange(held, 0)); }

private:
  QString uniqueId;
  QObject receiver;
  std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
  int held = 0;
};

TEST_F(SilentRequests, ARequestNamingASilentDeviceHoldsUpOnlyItself) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const quint16 port = web.server->port(0);
  const QByteArray uvcOption = "/setting?action=getcmd&cmdtype=UVCX1&selector=11";
  const QByteArray hidOption = "/setting?action=getcmd&cmdtype=HIDO&selector=ip_mode";
  const QByteArray microphoneStatus =
      "/setting?action=GetMicrophoneStatus&PresetLinkNumber=0&MicrophoneIP=&LinkType=1&MicrophoneModel=";
  const QByteArray calibrationMove =
      "/setting?action=GetCalibrationResult&X=1000&Y=0&Z=0&OrigPan=0&UpsideDown=0&Step=GoPTZ&SN=";
  const auto makeCurrent = [&](const QString &serial) {
    return [&web, serial] { web.get("/list?action=set&uvcid=" + serial.toLatin1()); };
  };
  const struct {
    const char *request;
    const char *silent;         // the simulator's id of the device made silent
    std::function<void()> before;
    QByteArray target;          // the request naming the silent device
    const char *failure;        // its answer's "Reason" (alternatives by "|"), or how its answer (no JSON) begins
    QByteArray cameraTarget;    // the request for the camera meanwhile
    const char *transfer;       // a transfer to the silent device that the request made; nullptr: none is made
  } rows[] = {
      {"an option read (extension unit)", "rh64", {}, uvcOption + named(kWideCamera), "ERROR_WITH_NORESULT",
       uvcOption + named(kCamera), "kind=uvc req=GET_CUR unit=5 sel=11"},
      {"an option read on the HID route", "rh64", {}, hidOption + named(kWideCamera), "ERROR_WITH_NORESULT",
       hidOption + named(kCamera), "kind=hid report=output .*69705f6d6f6465"},
      {"getip", "rh64", {}, "/setting?action=getip" + named(kWideCamera), "Fail",
       "/setting?action=getip" + named(kCamera), "kind=(uvc|hid) "},
      {"an option write", "rh64", {},
       "/setting?action=setcmd&cmdtype=HIDO&selector=preset_trigger_time&value=3" + named(kWideCamera), "OK",
       hidOption + named(kCamera), "kind=hid report=output .*7072657365745f747269676765725f74696d65"},
      {"startksc", "rh64", makeCurrent(kWideCamera), "/video?action=startksc", "OK", uvcOption + named(kCamera),
       "kind=hid report=output "},
      // The keystone switch and the gallery layout are written to the
      // current camera; a write the camera never confirms is a failure. The
      // keystone switch's reads, queued behind what the camera's worker still
      // owes from the rows before, end close to the web's 3 s wait: the
      // camera's "FAIL", or the web's own answer once its 3 s have passed.
      {"kscmode", "rh64", makeCurrent(kWideCamera), "/setting?action=kscmode&mode=1", "FAIL|OK",
       uvcOption + named(kCamera), "kind=hid report=output .*7379735f6b657973746f6e655f656e"},
      // The layout write's wait ends close to the web's: its "FAIL", or the
      // web's own answer once its 3 s have passed.
      {"sglayout", "rh64", makeCurrent(kWideCamera), "/setting?action=sglayout&layout=1", "FAIL|OK",
       uvcOption + named(kCamera), "kind=hid report=output .*7379735f73675f6d6f6465"},
      {"startsg", "rh64", makeCurrent(kWideCamera), "/video?action=startsg", "OK", uvcOption + named(kCamera),
       "kind=hid report=output .*7379735f73675f6d6f6465"},
      // The window's refreshes of a device it shows are its own, never a
      // request's: the silent speakerphone, chosen in the window eight
      // times after the RH61, owed a refresh for each, and a request that
      // named it (and made it current, so the window refreshed again inside
      // the request) was refused at once.
      {"an option read after the speakerphone was chosen again and again", "speakerphone",
       [&] {
         ASSERT_TRUE(w.sim->setSilent(QStringLiteral("speakerphone"), true));
         QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
         for (int i = 0; i < 8; ++i)
           for (const char *model : {"ZIVU63", "RH61"})
             devices->setCurrentIndex(devices->findText(QLatin1String(model), Qt::MatchContains));
       },
       hidOption + named(kSpeakerphone), "ERROR_WITH_NORESULT", uvcOption + named(kCamera),
       "kind=hid report=output .*69705f6d6f6465"},
      // The volume is the audio system's: it answers once the speakerphone's
      // worker is through the page reads its choice asked, or not in time.
      {"a speakerphone's audio read", "speakerphone", makeCurrent(kSpeakerphone), "/audio?action=getspeakerval",
       "OK|ERROR_WITH_NORESULT", uvcOption + named(kCamera), "kind=hid report=output "},
      // Read in the device's options: "edge_set1_connect_st". The silent
      // camera's reads outlast the request's budget, which answers without
      // a status.
      {"GetMicrophoneStatus of a microphone on the device", "rh64", {}, microphoneStatus + named(kWideCamera), "OK",
       microphoneStatus + named(kCamera), "kind=hid report=output .*656467655f736574315f636f6e6e6563745f7374"},
      // The calibration request's camera move: the ratio move first.
      {"the calibration request's camera move", "rh64", {}, calibrationMove + kWideCamera.toLatin1(), "OK",
       uvcOption + named(kCamera), "kind=uvc req=SET_CUR unit=9 sel=5 "},
      {"a Bluetooth read", "rh64", makeCurrent(kWideCamera), "/diag?action=getbtdevname", "NO_PAIRED_DEVICE",
       uvcOption + named(kCamera), "kind=hid report=output "},
      // The count of people is the current camera's.
      {"a people count", "rh64", makeCurrent(kWideCamera), "/video?action=getpeoplecount", "NO_SUPPORT",
       uvcOption + named(kCamera), "kind=uvc req=GET_CUR unit=7 sel=7 "},
      // The audio test counts the camera's chained audio (its status word) first.
      {"an audio test start", "rh64", {}, "/diag?action=startrecaudio" + named(kWideCamera), "NO_DEVICE",
       uvcOption + named(kCamera), "kind=uvc req=GET_CUR unit=5 sel=11 "},
      // An unanswered support read is no support; the web handler's wait
      // runs out first when the speakerphone's worker still waits for the
      // row before.
      {"a speakerphone's Bluetooth state", "speakerphone", makeCurrent(kSpeakerphone), "/diag?action=getbtstate",
       "OK|ERROR_WITH_NORESULT",
       uvcOption + named(kCamera), "kind=hid report=output "},
      // The diagnostic page reads the device made current on its worker; a
      // count of what failed reads found, or none once the web's 5 s have
      // passed, and the picture made of them or none.
      {"the diagnostic count", "speakerphone", makeCurrent(kSpeakerphone),
       "/diag?action=getdiagcount" + named(kSpeakerphone), "OK|ERROR_WITH_NORESULT", uvcOption + named(kCamera),
       "kind=hid report=output "},
      {"the diagnostic picture", "speakerphone", makeCurrent(kSpeakerphone),
       "/diag?action=getdiagimage" + named(kSpeakerphone), "(?:<\\?xml|<svg|404 File not found)[\\s\\S]*",
       uvcOption + named(kCamera), "kind=hid report=output "},
      // The bundle reads the window's current device's counters on its
      // worker.
      {"the troubleshooting bundle", "speakerphone", [] { choose("ZIVU63", kSpeakerphone); }, "/diag?action=getlog",
       "PK[\\s\\S]*", uvcOption + named(kCamera), "kind=(uvc|hid) "},
      // With a camera current the bundle turns the view on for its picture
      // and off again: the web's stream 0 of that camera goes on.
      {"the troubleshooting bundle with the camera's picture", "rh64", [] { choose("RH61", kCamera); }, "/diag?action=getlog",
       "PK[\\s\\S]*", uvcOption + named(kCamera), nullptr},
      // The program's page shows its rows without reading the device
      // (its model load is off): the page comes from the GUI thread alone.
      {"the settings page", "rh64", makeCurrent(kWideCamera), "/setting?action=getallsetting",
       "<div id='setting_page'>", uvcOption + named(kCamera), nullptr},
      {"a setting", "rh64",
       [&] {
         makeCurrent(kWideCamera)();
         web.get("/setting?action=setsetting&parameter=flipCombo,0");
       },
       "/setting?action=setsetting&parameter=flipCombo,1", "OK",
       uvcOption + named(kCamera), "kind=uvc req=SET_CUR "},
      {"a factory default", "rh64", {}, "/setting?action=resetdefault&reserveip=0&reservepw=0" + named(kWideCamera),
       "FAIL", uvcOption + named(kCamera), "kind=uvc req=SET_CUR unit=\\d+ sel=26 "},
      // The reboot control (extension 11, selector 9) was written on the
      // GUI thread.
      {"a reboot", "rh64", {}, "/update?action=hmreboot&devid=" + kWideCamera.toLatin1(), "ERROR_NOSUPPORT",
       uvcOption + named(kCamera), "kind=uvc req=SET_CUR unit=\\d+ sel=9 "},
      // The agent starts a wide stream without asking the camera's state;
      // its pictures are asked for on the stream's own thread.
      {"a wide stream start", "rh64", [&] { w.camera->startVideo(kWideCamera, 0, false, 0, 0, 1); },
       "/video?action=start&streamindex=1" + named(kWideCamera), "OK", uvcOption + named(kCamera),
       "kind=hid report=output .*0812"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.request);
    if (r.before)
      r.before();
    ASSERT_TRUE(w.sim->setSilent(QString::fromLatin1(r.silent), true));
    w.newTransfers();
    ASSERT_TRUE(moreFrames(5));
    cameraGap.restart();
    Request silent(port, r.target);
    // The camera is asked once the silent device's request has reached it.
    const QRegularExpression transfer(QLatin1String(r.transfer ? r.transfer : "^$"));
    const QString dev = QStringLiteral("dev=") + QLatin1String(r.silent) + QLatin1Char(' ');
    QStringList transfers;
    const auto reached = [&] {
      for (const QString &line : transfers)
        if (transfer.match(line).hasMatch() && line.contains(dev))
          return true;
      return false;
    };
    if (r.transfer) {
      EXPECT_TRUE(CoreWorld::waitFor([&] {
        transfers += w.newTransfers();
        return reached();
      }));
    }
    Request camera(port, r.cameraTarget);
    ASSERT_TRUE(camera.finish());
    EXPECT_LT(camera.tookMs, kNoFreezeMs);
    EXPECT_EQ(camera.reason().toStdString(), "OK") << QJsonDocument(camera.answer).toJson().toStdString();
    ASSERT_TRUE(silent.finish());
    const QString said = silent.answer.isEmpty() ? QString::fromLatin1(silent.body.left(qstrlen(r.failure)))
                                                 : silent.reason();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(?:%1)$").arg(QLatin1String(r.failure))).match(said).hasMatch())
        << said.toStdString() << " is not " << r.failure << "\n" << silent.body.left(300).toStdString();
    EXPECT_LT(cameraGap.sinceRestart(), kNoFreezeMs);
    std::printf("[silent] %s: answered in %lld ms, the camera in %lld ms, stream 0's longest pause %lld ms\n",
                r.request, static_cast<long long>(silent.tookMs), static_cast<long long>(camera.tookMs),
                static_cast<long long>(cameraGap.sinceRestart()));
    // The request reached the device it named, and no other one; the GUI
    // thread waited for none of it.
    transfers += w.newTransfers();
    EXPECT_TRUE(!r.transfer || reached());
    const QStringList onMain = transfers.filter(dev).filter(QStringLiteral("thread=main"));
    EXPECT_TRUE(onMain.isEmpty()) << onMain.mid(0, 3).join('\n').toStdString();
    w.sim->setSilent(QString::fromLatin1(r.silent), false);
    if (QByteArray(r.target).contains("startksc"))
      web.get("/video?action=stopksc");
    if (QByteArray(r.target).contains("startsg"))
      web.get("/video?action=stopsg");
    makeCurrent(kCamera)();
  }
}

// A client that asks the silent RH64 faster than it answers: the RH64 owes
// no more than its budget of requests' work, each request answers its failure word,
// and the camera answers within the no-freeze bound throughout while
// stream 0 goes on.
TEST_F(SilentRequests, ABurstForASilentDeviceStaysWithinItsBudget) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const quint16 port = web.server->port(0);
  const QByteArray option = "/setting?action=getcmd&cmdtype=HIDO&selector=ip_mode";
  const QString wideId = w.camera->devices().value(w.camera->findCameraBySerial(kWideCamera)).uniqueId;
  ASSERT_TRUE(w.sim->setSilent(QStringLiteral("rh64"), true));
  cameraGap.restart();
  std::vector<std::unique_ptr<Request>> burst;
  int mostOwed = 0;
  qint64 slowest = 0;
  for (int wave = 0; wave < 4; ++wave) {
    for (int i = 0; i < 10; ++i)
      burst.push_back(std::make_unique<Request>(port, option + named(kWideCamera)));
    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(WebWorld::json(web.get(option + named(kCamera)))["Reason"].toString(), "OK");
    slowest = qMax(slowest, asked.elapsed());
    // What the RH64 owes, looked at while the wave is served.
    CoreWorld::waitFor(
        [&] {
          mostOwed = qMax(mostOwed, devicework::owed(wideId));
          return false;
        },
        250);
  }
  for (const std::unique_ptr<Request> &request : burst) {
    ASSERT_TRUE(request->finish());
    EXPECT_EQ(request->reason().toStdString(), "ERROR_WITH_NORESULT");
  }
  std::printf("[silent] a burst of %zu requests: the RH64 owed %d at most, the camera answered in %lld ms at most, "
              "stream 0's longest pause %lld ms\n",
              burst.size(), mostOwed, static_cast<long long>(slowest),
              static_cast<long long>(cameraGap.sinceRestart()));
  // The requests' budget, and the window's own work beside it (its streams'
  // status-word poll and page refreshes ask one piece at a time each).
  EXPECT_LE(mostOwed, devicework::queueBudget + 2);
  EXPECT_LT(slowest, kNoFreezeMs);
  EXPECT_LT(cameraGap.sinceRestart(), kNoFreezeMs);
  w.sim->setSilent(QStringLiteral("rh64"), false);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(wideId) == 0; }, 60000));
}

// A keystone start on the silent camera while the RH64 is listed before
// it: the RH64 leaves while the start's first read waits, so the camera
// moves up the list. Every keystone read still reaches the camera, none the
// device now listed at its old place.
TEST_F(SilentRequests, AKeystoneStartReachesItsCameraWhenTheListMoves) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const auto listed = [&](int count) { return CoreWorld::waitFor([&] { return w.camera->devices().size() == count; }); };
  // The camera plugged in again comes after the RH64 in the list.
  w.camera->startVideo(kCamera, 0, false, 0, 0, 0);
  ASSERT_TRUE(w.sim->unplug(QStringLiteral("ptz-camera")));
  ASSERT_TRUE(listed(3));
  ASSERT_TRUE(w.sim->plug(deviceEntry(QStringLiteral("ptz-camera"))));
  ASSERT_TRUE(listed(4));
  ASSERT_LT(w.camera->findCameraBySerial(kWideCamera), w.camera->findCameraBySerial(kCamera));

  ASSERT_NO_FATAL_FAILURE(makeTheCameraCurrent());
  ASSERT_TRUE(w.sim->setSilent(QStringLiteral("ptz-camera"), true));
  w.newTransfers();
  Request start(web.server->port(0), "/video?action=startksc");
  // "sys_keystone" in the option requests.
  const QString keystone = QStringLiteral("7379735f6b657973746f6e65");
  QStringList transfers;
  EXPECT_TRUE(CoreWorld::waitFor([&] {
    transfers += w.newTransfers();
    return !transfers.filter(keystone).isEmpty();
  }));
  ASSERT_TRUE(w.sim->unplug(QStringLiteral("rh64")));
  ASSERT_TRUE(listed(3));
  ASSERT_TRUE(start.finish());
  transfers += w.newTransfers();
  const QStringList reads = transfers.filter(keystone);
  EXPECT_FALSE(reads.isEmpty());
  for (const QString &line : reads)
    EXPECT_TRUE(line.contains(QLatin1String(" dev=ptz-camera "))) << line.toStdString();

  w.sim->setSilent(QStringLiteral("ptz-camera"), false);
  web.get("/video?action=stopksc");
  ASSERT_TRUE(w.sim->plug(deviceEntry(QStringLiteral("rh64"))));
  ASSERT_TRUE(listed(4));
}

// A keystone or gallery start on the silent RH64 (current) that ends
// without beginning: refused at once while the RH64 owes its budget of
// requests, its camera gone before it answered, stopped meanwhile, or (a
// start that switches the camera on) never answered. Nothing of the mode
// stays behind: no mode runs, the mode query and the master's status are
// as they were, and the dual-camera mode that a begun start replaces still
// runs.
TEST_F(SilentRequests, AModeStartThatEndsWithoutBeginningLeavesNothingBehind) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const quint16 port = web.server->port(0);
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const struct {
    const char *mode;
    QByteArray start, stop;
    const char *read;   // the start's first option read, as the journal shows it
    const char *enable; // the write that switches the camera's mode on; nullptr: the start only reads
    std::function<int()> number;
  } modes[] = {
      {"keystone correction", "/video?action=startksc", "/video?action=stopksc", "7379735f6b657973746f6e65",
       nullptr, [&] { return w.camera->zezModeNumber(); }},
      {"the gallery", "/video?action=startsg", "/video?action=stopsg", "7379735f73675f6d6f6465",
       "736d5f67616c6c6572795f656e", [&] { return w.camera->galleryModeNumber(); }},
  };
  enum class Ending { Refused, CameraLeft, StoppedMeanwhile, Unheard };
  const struct {
    const char *how;
    Ending ending;
  } endings[] = {{"refused at a full budget", Ending::Refused},
                 {"its camera gone", Ending::CameraLeft},
                 {"stopped meanwhile", Ending::StoppedMeanwhile},
                 {"its switch never answered", Ending::Unheard}};
  const auto modeQuery = [&] {
    QJsonObject answer = WebWorld::json(web.get("/list?action=getmode"));
    answer.remove(QStringLiteral("Key"));
    return answer;
  };
  for (const auto &m : modes) {
    for (const auto &e : endings) {
      if (e.ending == Ending::Unheard && !m.enable)
        continue;
      SCOPED_TRACE(std::string(m.mode) + ", " + e.how);
      ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));
      ASSERT_TRUE(web.get("/list?action=set&uvcid=" + kWideCamera.toLatin1()).body.contains("\"Result\": true"));
      const QString wideId = w.camera->devices().value(w.camera->findCameraBySerial(kWideCamera)).uniqueId;
      // Without a ZIVU81 the dual-camera mode runs at once, on no camera.
      w.camera->startZAV2(true, 1);
      ASSERT_TRUE(w.camera->isZav2On());
      ASSERT_EQ(master->getMacRazozaStatus(), MacStatus_None);
      const QJsonObject modeBefore = modeQuery();
      ASSERT_TRUE(w.sim->setSilent(QStringLiteral("rh64"), true));
      w.newTransfers();
      // The RH64 owes its budget until the start has answered: slow reads
      // of the silent camera would end one by one meanwhile, each in its
      // own time, and let the start in.
      HeldWork held(wideId);
      if (e.ending == Ending::Refused) {
        ASSERT_TRUE(held.holdUntil(devicework::queueBudget));
      }
      Request start(port, m.start);
      if (e.ending == Ending::Unheard) {
        QStringList transfers;
        EXPECT_TRUE(CoreWorld::waitFor([&] {
          transfers += w.newTransfers();
          return !transfers.filter(QLatin1String(m.enable)).filter(QLatin1String("dev=rh64 ")).isEmpty();
        }));
      } else if (e.ending != Ending::Refused) {
        QStringList transfers;
        ASSERT_TRUE(CoreWorld::waitFor([&] {
          transfers += w.newTransfers();
          return !transfers.filter(QLatin1String(m.read)).filter(QLatin1String("dev=rh64 ")).isEmpty();
        }));
        if (e.ending == Ending::CameraLeft) {
          ASSERT_TRUE(w.sim->unplug(QStringLiteral("rh64")));
          ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 3; }));
          // A list without a ZIVU81 ends the dual-camera mode by itself.
          w.camera->startZAV2(true, 1);
        } else {
          web.get(m.stop);
        }
      }
      ASSERT_TRUE(start.finish());
      if (e.ending == Ending::Refused) {
        EXPECT_EQ(start.answer["Status"].toString().toStdString(), "FAIL");
      }
      // The failure word, or none when the web's 3 s wait ran out first.
      if (e.ending == Ending::Unheard) {
        EXPECT_TRUE(QRegularExpression("^(FAIL)?$").match(start.answer["Status"].toString()).hasMatch())
            << start.answer["Status"].toString().toStdString();
      }
      w.sim->setSilent(QStringLiteral("rh64"), false);
      held.release();
      // The RH64's answer, where it gives one, has come back.
      w.settle(60000);
      EXPECT_EQ(m.number(), 0);
      EXPECT_EQ(master->getMacRazozaStatus(), MacStatus_None);
      EXPECT_EQ(modeQuery(), modeBefore);
      EXPECT_TRUE(w.camera->isZav2On()) << "the dual-camera mode was ended";
      w.camera->startZAV2(false, 0);
      if (m.number() != 0)
        web.get(m.stop);
      if (e.ending == Ending::CameraLeft) {
        ASSERT_TRUE(w.sim->plug(deviceEntry(QStringLiteral("rh64"))));
        ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));
      }
      web.get("/list?action=set&uvcid=" + kCamera.toLatin1());
    }
  }
}

// A move started on the silent RH64 while it is current, by the PTZ page's
// pad, the full-screen pad, a hot key or the web; before it is stopped the camera
// becomes current, the speakerphone leaves the list and the RH64 answers
// again. The stop reaches the RH64, as the start did, never the camera now
// current; none of it waits on the GUI thread, and stream 0 goes on.
TEST_F(SilentRequests, AMoveStopsTheCameraItStartedWhenTheListMoves) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  using namespace vuridev::modifier;
  constexpr int kUp = 126;
  UiPtzForm *page = w.camera->findChild<UiPtzForm *>();
  ASSERT_NE(page, nullptr);
  UiFloatingPtzForm *floating = nullptr;
  const struct {
    const char *by;
    std::function<void()> press;
    std::function<void()> release;
  } rows[] = {
      {"the PTZ page's pad", [&] { page->on_controlUpButton_pressed(); }, [&] { page->on_controlUpButton_released(); }},
      {"the full-screen pad",
       [&] {
         w.camera->on_fullScreenButton_clicked();
         floating = w.camera->findChild<UiFloatingPtzForm *>();
         ASSERT_NE(floating, nullptr);
         floating->on_controlUpButton_pressed();
       },
       [&] {
         floating->on_controlUpButton_released();
         w.camera->on_fullScreenButton_clicked();
       }},
      // The move stops once the key is no longer repeated.
      {"a hot key", [&] { ASSERT_TRUE(w.sim->simulateHotKey(kUp, kCommand, true)); },
       [&] { ASSERT_TRUE(w.sim->simulateHotKey(kUp, kCommand, false)); }},
      // The release names the camera current then; the stop goes where the
      // press went.
      {"the web's press and release", [&] { web.get("/ptz?action=up1"); }, [&] { web.get("/ptz?action=up0"); }},
  };
  const auto listed = [&](int count) { return CoreWorld::waitFor([&] { return w.camera->devices().size() == count; }); };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.by);
    ASSERT_NO_FATAL_FAILURE(choose("RH64", kWideCamera));
    ASSERT_TRUE(w.sim->setSilent(QStringLiteral("rh64"), true));
    ASSERT_TRUE(moreFrames(5));
    w.newTransfers();
    cameraGap.restart();
    r.press();
    // The start has gone out (a hot key comes through the event loop).
    const QRegularExpression move(" req=SET_CUR unit=5 sel=27 ");
    QStringList moves;
    EXPECT_TRUE(CoreWorld::waitFor([&] {
      moves += w.newTransfers().filter(move);
      return !moves.isEmpty();
    }));
    ASSERT_NO_FATAL_FAILURE(choose("RH61", kCamera));
    ASSERT_TRUE(w.sim->unplug(QStringLiteral("speakerphone")));
    ASSERT_TRUE(listed(3));
    w.sim->setSilent(QStringLiteral("rh64"), false);
    r.release();
    // The stop has reached the RH64 (a hot key's once its release time has
    // passed).
    EXPECT_TRUE(CoreWorld::waitFor([&] {
      moves += w.newTransfers().filter(move);
      return !moves.filter(QLatin1String(" dev=rh64 ")).filter(QLatin1String("data=00010001")).isEmpty();
    }));
    ASSERT_TRUE(CoreWorld::waitFor([] { return devicework::idle(); }));
    EXPECT_TRUE(moreFrames(10));
    EXPECT_LT(cameraGap.sinceRestart(), kNoFreezeMs);
    moves += w.newTransfers().filter(move);
    // The start the silent RH64 did not answer (tried again by the device
    // layer), then its stop, which the RH64 answers.
    EXPECT_FALSE(moves.filter(QLatin1String(" dev=rh64 ")).filter(QLatin1String("data=00010101")).isEmpty())
        << moves.join('\n').toStdString();
    EXPECT_EQ(moves.filter(QLatin1String(" dev=rh64 ")).filter(QLatin1String("data=00010001")).size(), 1)
        << moves.join('\n').toStdString();
    EXPECT_TRUE(moves.filter(QLatin1String(" dev=rh64 ")).size() == moves.size()) << moves.join('\n').toStdString();
    EXPECT_TRUE(moves.filter(QLatin1String("thread=main")).isEmpty()) << moves.join('\n').toStdString();
    ASSERT_TRUE(w.sim->plug(deviceEntry(QStringLiteral("speakerphone"))));
    ASSERT_TRUE(listed(4));
  }
}

// Where the sample camera's pan stands: its pan control, -170 to 170.
int panOf(CoreWorld &w) {
  const QByteArray value = w.sim->uvcValue(QStringLiteral("ptz-camera"), 1, 14).value_or(QByteArray(4, 0));
  return qFromLittleEndian<qint32>(value.constData());
}

// The sample camera's pan-tilt writes (extension unit 5, selector 27) among
// `transfers`: its data, and whether the camera took it.
QStringList panTiltWrites(const QStringList &transfers) {
  QStringList writes;
  for (const QString &line : transfers.filter(QLatin1String(" dev=ptz-camera ")).filter(QLatin1String(" sel=27 "))) {
    const QRegularExpressionMatch data = QRegularExpression(QStringLiteral("data=([0-9a-f]{8})")).match(line);
    writes << data.captured(1) + (line.contains(QLatin1String("result=success")) ? " taken" : " not taken");
  }
  return writes;
}

// Pans the sample camera left from the web until it has taken the pan, then
// silences it and releases the pan: the stop it did not hear is owed.
void owePanStop(WebWorld &web, const QString &camera, QStringList &transfers) {
  CoreWorld &w = web.core;
  web.get(QByteArray("/ptz?action=left1"));
  ASSERT_TRUE(CoreWorld::waitFor([&] {
    transfers += w.newTransfers();
    return panTiltWrites(transfers).contains("ff010001 taken");
  }));
  ASSERT_TRUE(w.sim->setSilent(QStringLiteral("ptz-camera"), true));
  web.get(QByteArray("/ptz?action=left0"));
  ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
}

// The camera's pan, started by the web, the PTZ page's pad, the full-screen
// pad or a hot key while the camera is silent and owes work (the web's
// start, a request, while it owes three pieces, the window's at its full
// budget); the camera then owes its full budget, and the stop comes. It
// takes the waiting start's place: when the camera answers again it hears
// the stop alone, and the pan holds short of its end. Nothing of it is sent
// on the GUI thread.
TEST_F(SilentRequests, AStopReachesItsCameraPastItsBudget) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  using namespace vuridev::modifier;
  constexpr int kLeft = 123;
  UiPtzForm *page = w.camera->findChild<UiPtzForm *>();
  ASSERT_NE(page, nullptr);
  UiFloatingPtzForm *floating = nullptr;
  const auto fullScreen = [&] {
    w.camera->on_fullScreenButton_clicked();
    floating = w.camera->findChild<UiFloatingPtzForm *>();
    ASSERT_NE(floating, nullptr);
  };
  // The repeat thread reads a web press or release on its next pass, and a
  // release that comes first replaces the press: each counts once the agent
  // has carried out the pan or stop the thread sent. Other work the program
  // posts to the camera meanwhile (its address watch) is no sign of either.
  QObject gui;
  int webPansCarriedOut = 0;
  int webStopsCarriedOut = 0;
  QObject::connect(
      web.ptzThread, &PtzThread::doPanAction, &gui,
      [&](const QString &, int direction) {
        int &carriedOut = direction != 0 ? webPansCarriedOut : webStopsCarriedOut;
        // Queued after the agent's own call, which was connected first.
        QMetaObject::invokeMethod(&gui, [&carriedOut] { ++carriedOut; }, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
  const struct {
    const char *by;
    bool request;               // its start is a request's, refused at the budget
    std::function<void()> before;
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> after;
  } rows[] = {
      {"the web", true, {},
       [&] {
         const int before = webPansCarriedOut;
         web.get(QByteArray("/ptz?action=left1"));
         ASSERT_TRUE(CoreWorld::waitFor([&] { return webPansCarriedOut > before; }));
       },
       [&] {
         const int before = webStopsCarriedOut;
         web.get(QByteArray("/ptz?action=left0"));
         ASSERT_TRUE(CoreWorld::waitFor([&] { return webStopsCarriedOut > before; }));
       },
       {}},
      {"the PTZ page's pad", false, {}, [&] { page->on_controlLeftButton_pressed(); },
       [&] { page->on_controlLeftButton_released(); }, {}},
      {"the full-screen pad", false, fullScreen, [&] { floating->on_controlLeftButton_pressed(); },
       [&] { floating->on_controlLeftButton_released(); }, [&] { w.camera->on_fullScreenButton_clicked(); }},
      // Its stop goes out once the key has not come again for a while.
      {"a hot key", false, {},
       [&] {
         ASSERT_TRUE(w.sim->simulateHotKey(kLeft, kCommand, true));
         ASSERT_TRUE(CoreWorld::waitFor([&] { return page->chordKeyHeld(); }));
       },
       [&] {
         ASSERT_TRUE(w.sim->simulateHotKey(kLeft, kCommand, false));
         ASSERT_TRUE(CoreWorld::waitFor([&] { return !page->chordKeyHeld(); }));
       },
       {}},
  };
  // No poll of stream 0 beside the counted work.
  w.camera->startVideo(kCamera, 0, false, 0, 0, 0);
  const QString camera = uniqueIdOf(kCamera);
  for (const auto &r : rows) {
    SCOPED_TRACE(r.by);
    ASSERT_NO_FATAL_FAILURE(choose("RH61", kCamera));
    web.get("/list?action=set&uvcid=" + kCamera.toLatin1());
    if (r.before) {
      ASSERT_NO_FATAL_FAILURE(r.before());
    }
    // A box that an earlier failure left open is no word on this start: the
    // user has closed it.
    for (QWidget *pad : {static_cast<QWidget *>(page), static_cast<QWidget *>(floating)})
      if (auto *box = qobject_cast<QMessageBox *>(pagesupport::shownFailure(pad)))
        box->done(QMessageBox::Ok);
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0; }));
    ASSERT_TRUE(w.sim->setSilent(QStringLiteral("ptz-camera"), true));
    w.newTransfers();
    HeldWork held(camera);
    ASSERT_TRUE(held.holdUntil(r.request ? 3 : devicework::queueBudget));
    const int owedBefore = devicework::owed(camera);
    ASSERT_NO_FATAL_FAILURE(r.start());
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) >= owedBefore + 1; })) << "the start";
    ASSERT_TRUE(held.holdUntil(devicework::queueBudget));
    ASSERT_NO_FATAL_FAILURE(r.stop());
    // The held pieces, the start and the stop (a hot key's once the key has
    // not come again for a while).
    const int owedWithTheStop = std::max(owedBefore + 1, devicework::queueBudget) + 1;
    // At least: other work posted meanwhile counts too. Each row's stop has
    // been posted by now (the web's and the hot key's waited for above).
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) >= owedWithTheStop; }))
        << "the stop is posted past the budget";
    w.sim->setSilent(QStringLiteral("ptz-camera"), false);
    held.release();
    QStringList transfers;
    EXPECT_TRUE(CoreWorld::waitFor([&] {
      transfers += w.newTransfers();
      return devicework::owed(camera) == 0 && panTiltWrites(transfers).contains("00010001 taken");
    }));
    const QStringList writes = panTiltWrites(transfers);
    // The release came before the press's turn: the press is not sent, and
    // the stop is all the camera hears.
    EXPECT_EQ(writes, QStringList{"00010001 taken"}) << writes.join('\n').toStdString();
    const int pan = panOf(w);
    EXPECT_FALSE(CoreWorld::waitFor([&] { return panOf(w) != pan; }, 500)) << "the pan moves on from " << pan;
    EXPECT_GT(pan, -170);
    std::printf("[silent] a pan by %s stopped past the budget at %d\n", r.by, pan);
    // The start was not sent, which is no failure: none shows.
    for (QWidget *pad : {static_cast<QWidget *>(page), static_cast<QWidget *>(floating)})
      if (auto *box = qobject_cast<QMessageBox *>(pagesupport::shownFailure(pad))) {
        EXPECT_FALSE(box->text().contains(QLatin1String("Move"))) << box->text().toStdString();
      }
    const QStringList onMain = transfers.filter(QLatin1String(" dev=ptz-camera ")).filter(QLatin1String("thread=main"));
    EXPECT_TRUE(onMain.isEmpty()) << onMain.join('\n').toStdString();
    if (r.after)
      r.after();
  }
}

// A stop that the silent camera did not take, the camera then answering:
// the stop reaches it by itself and the pan holds. A zoom, or a press of the
// other direction (the web's or the pad's), asked while the stop was owed
// fails on the silent camera and is not sent later; the stop stays owed
// through it, so the camera never pans on in the direction released.
TEST_F(SilentRequests, AStopTheSilentCameraMissedReachesItWhenItAnswers) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  UiCMSManager *executor = w.camera->executor();
  UiPtzForm *page = w.camera->findChild<UiPtzForm *>();
  ASSERT_NE(page, nullptr);
  w.camera->startVideo(kCamera, 0, false, 0, 0, 0);
  const QString camera = uniqueIdOf(kCamera);
  // The web's press is carried out on the PTZ thread's next pass.
  QObject gui;
  int webPresses = 0;
  QObject::connect(
      web.ptzThread, &PtzThread::doPanAction, &gui,
      [&](const QString &, int direction) {
        if (direction != 0)
          QMetaObject::invokeMethod(&gui, [&] { ++webPresses; }, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
  const struct {
    const char *asked;
    std::function<void()> ask;
    const char *notSent; // its write, as the journal would show it
    std::function<void()> after;
  } rows[] = {
      {"nothing else asked", {}, nullptr, {}},
      {"a zoom", [&] { executor->onCmdProcedure(ZudAgent::CMD_RUN_ZUD_ZOOM_ACTION, kCamera + QStringLiteral(",1")); },
       " sel=28 ", {}},
      {"the web's press of the other direction",
       [&] {
         const int before = webPresses;
         web.get(QByteArray("/ptz?action=right1"));
         ASSERT_TRUE(CoreWorld::waitFor([&] { return webPresses > before; }));
       },
       " sel=27 .*data=01010001", [&] { web.get(QByteArray("/ptz?action=right0")); }},
      {"the pad's press of the other direction", [&] { page->on_controlRightButton_pressed(); },
       " sel=27 .*data=01010001", [&] { page->on_controlRightButton_released(); }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.asked);
    web.get("/list?action=set&uvcid=" + kCamera.toLatin1());
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0; }));
    w.newTransfers();
    QStringList transfers;
    ASSERT_NO_FATAL_FAILURE(owePanStop(web, camera, transfers));
    if (row.ask) {
      ASSERT_NO_FATAL_FAILURE(row.ask());
      ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0; }));
      EXPECT_EQ(devicework::stopsOwed(camera), 1) << "the release is still owed";
    }
    QElapsedTimer answered;
    answered.start();
    const int seen = transfers.size();
    w.sim->setSilent(QStringLiteral("ptz-camera"), false);
    EXPECT_TRUE(CoreWorld::waitFor([&] {
      transfers += w.newTransfers();
      return panTiltWrites(transfers.mid(seen)).contains("00010001 taken");
    }));
    std::printf("[silent] the missed stop reached the camera %lld ms after it answered\n",
                static_cast<long long>(answered.elapsed()));
    EXPECT_EQ(devicework::stopsOwed(camera), 0);
    const int pan = panOf(w);
    EXPECT_FALSE(CoreWorld::waitFor([&] { return panOf(w) != pan; }, 500)) << "the pan moves on from " << pan;
    EXPECT_GT(pan, -170);
    transfers += w.newTransfers();
    if (row.notSent) {
      const QStringList sentLater = transfers.mid(seen)
                                        .filter(QLatin1String(" dev=ptz-camera "))
                                        .filter(QRegularExpression(QLatin1String(row.notSent) + ".*result=success"));
      EXPECT_TRUE(sentLater.isEmpty()) << sentLater.join('\n').toStdString();
    }
    if (row.after)
      row.after();
  }
}

// A pan stop the silent camera did not hear; a later write asked while it
// is owed, each the way the program sends it, reaches nothing; the camera
// then answers and the write is asked again: the stop is the first write
// the camera takes in, before the later write (a stop after it would cut
// its travel short).
TEST_F(SilentRequests, AnOwedStopGoesBeforeEveryLaterWrite) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  using namespace vuridev::modifier;
  constexpr int kKeypad1 = 83;
  w.camera->startVideo(kCamera, 0, false, 0, 0, 0);
  const QString camera = uniqueIdOf(kCamera);
  const QByteArray serial = kCamera.toLatin1();
  const struct {
    const char *write;
    std::function<void()> ask;
    const char *written; // the write's first transfer, as the journal shows it
    std::function<void()> after;
  } rows[] = {
      {"a preset recall", [&] { web.get("/ptz?action=gopreset&index=1"); }, " sel=18 .*data=0101", {}},
      {"setptzvalue",
       [&] { web.get("/ptz?action=setptzvalue&UVCID=" + serial + "&PanValue=10&TiltValue=0&ZoomValue=0"); },
       " req=SET_CUR unit=1 ", {}},
      {"SetPTZRatio",
       [&] { web.get("/setting?action=SetPTZRatio&UVCID=" + serial + "&Pan=10&Tilt=0&ZoomRatio=1&Framing=0"); },
       " sel=5 ", {}},
      {"the hot key Option + 1", [&] {
         ASSERT_TRUE(w.sim->simulateHotKey(kKeypad1, kOption, true));
         ASSERT_TRUE(w.sim->simulateHotKey(kKeypad1, kOption, false));
       },
       " sel=18 .*data=0101", {}},
      // "sm_gallery_en"
      {"startsg", [&] { web.get("/video?action=startsg"); },
       "736d5f67616c6c6572795f656e", [&] { web.get("/video?action=stopsg"); }},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.write);
    ASSERT_TRUE(web.get("/list?action=set&uvcid=" + serial).body.contains("\"Result\": true"));
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0 && devicework::stopsOwed(camera) == 0; }));
    QStringList transfers = w.newTransfers();
    ASSERT_NO_FATAL_FAILURE(owePanStop(web, camera, transfers));
    transfers = w.newTransfers();
    r.ask();
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0; }));
    w.sim->setSilent(QStringLiteral("ptz-camera"), false);
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 0; }));
    r.ask();
    const QRegularExpression written(QLatin1String(r.written));
    QStringList heard;
    EXPECT_TRUE(CoreWorld::waitFor([&] {
      transfers += w.newTransfers();
      // What the camera took in: its writes (the turn's probe before the
      // stop is a read).
      heard = transfers.filter(QLatin1String(" dev=ptz-camera "))
                  .filter(QLatin1String(" dir=out "))
                  .filter(QRegularExpression("result=(?!notResponding)"));
      return !heard.filter(written).isEmpty() && devicework::stopsOwed(camera) == 0;
    })) << heard.join('\n').toStdString();
    const int writtenAt = heard.indexOf(QRegularExpression(".*" + QLatin1String(r.written) + ".*"));
    EXPECT_TRUE(heard.value(0).contains(QRegularExpression(" sel=27 .*result=success data=00010001")))
        << heard.mid(0, 8).join('\n').toStdString();
    EXPECT_GT(writtenAt, 0) << heard.mid(0, 8).join('\n').toStdString();
    if (r.after)
      r.after();
  }
}

// A stop of one kind asked 200 times of the silent camera (the gallery's
// and keystone correction's ends, a pan's release): it takes one place, so
// once the camera answers it hears the stop once or twice, and no thread is
// left per ask.
TEST_F(SilentRequests, StopsAskedAgainAndAgainOfASilentCameraReachItOnce) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  w.camera->startVideo(kCamera, 0, false, 0, 0, 0);
  const QString camera = uniqueIdOf(kCamera);
  const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).count(); };
  // The picture modes' OpenCV workers start on first demand, as many as the
  // work then asks for, and stay: all of them are started before counting,
  // so the count is of threads the asks leave.
  cv::parallel_for_(cv::Range(0, 4 * cv::getNumberOfCPUs()), [](const cv::Range &) { QThread::msleep(20); });
  const struct {
    const char *stop;
    QByteArray start, ask;
    const char *written; // the stop's write, as the journal shows it
    const char *started; // the start's write, where it is sent after the start's answer
  } rows[] = {
      // "sm_gallery_en"
      {"stopsg", "/video?action=startsg", "/video?action=stopsg", "report=output .*736d5f67616c6c6572795f656e", nullptr},
      // "sys_keystone_en"
      {"kscmode=0", "/setting?action=kscmode&mode=1", "/setting?action=kscmode&mode=0",
       "report=output .*7379735f6b657973746f6e655f656e", nullptr},
      {"a pan's release", "/ptz?action=left1", "/ptz?action=left0", " sel=27 .*data=00010001",
       " sel=27 .*result=success data=ff010001"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.stop);
    ASSERT_NO_FATAL_FAILURE(makeTheCameraCurrent());
    w.newTransfers();
    web.get(r.start);
    QStringList started;
    ASSERT_TRUE(CoreWorld::waitFor([&] {
      started += w.newTransfers();
      return devicework::owed(camera) == 0 &&
             (!r.started || !started.filter(QRegularExpression(QLatin1String(r.started))).isEmpty());
    }));
    const uint threadsBefore = threads();
    ASSERT_TRUE(w.sim->setSilent(QStringLiteral("ptz-camera"), true));
    QElapsedTimer asking;
    asking.start();
    // Twenty at a time, as several pages would: a stop that waits for the
    // silent camera's next try is answered within one exchange's wait.
    constexpr int kAsks = 200, kAtOnce = 20;
    for (int sent = 0; sent < kAsks; sent += kAtOnce) {
      std::vector<std::unique_ptr<QTcpSocket>> asks;
      for (int i = 0; i < kAtOnce; ++i) {
        asks.push_back(std::make_unique<QTcpSocket>());
        asks.back()->connectToHost(QHostAddress::LocalHost, web.server->port(0));
        asks.back()->write("GET " + r.ask + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
      }
      ASSERT_TRUE(CoreWorld::waitFor([&] {
        return std::all_of(asks.begin(), asks.end(), [](const std::unique_ptr<QTcpSocket> &ask) {
          return ask->state() == QAbstractSocket::UnconnectedState;
        });
      })) << "asks answered by " << sent;
    }
    const qint64 askedMs = asking.elapsed();
    w.newTransfers();
    w.sim->setSilent(QStringLiteral("ptz-camera"), false);
    QStringList transfers;
    ASSERT_TRUE(CoreWorld::waitFor([&] {
      transfers += w.newTransfers();
      return devicework::owed(camera) == 0 && devicework::stopsOwed(camera) == 0;
    }, 60000));
    // Past the time another try would take.
    CoreWorld::waitFor([&] { return false; }, 2 * devicework::stopRetryMs);
    transfers += w.newTransfers();
    const QStringList reached =
        transfers.filter(QLatin1String(" dev=ptz-camera ")).filter(QRegularExpression(QLatin1String(r.written)));
    std::printf("[silent] 200 x %s asked in %lld ms: %lld writes reached the camera once it answered, threads %u -> %u\n",
                r.stop, static_cast<long long>(askedMs), static_cast<long long>(reached.size()), threadsBefore,
                threads());
    EXPECT_GE(reached.size(), 1);
    EXPECT_LE(reached.size(), 5) << reached.join('\n').toStdString();
    // Threads a loaded machine's pools started meanwhile (the web server's
    // handlers for the asks made at once among them) end by themselves, one
    // idle thread at a time; none is left per ask.
    EXPECT_TRUE(CoreWorld::waitFor([&] { return threads() <= threadsBefore + 4; }, 120000))
        << threads() << " threads, " << threadsBefore << " before: " << threadNames().toStdString();
  }
}

// A stop that an answering device cannot take (the RH61 and the RH64 have
// no Bluetooth to switch off; the speakerphone has no pan to stop) owes
// nothing: each of the device's reads answers as before, three of three.
TEST_F(SilentRequests, AStopADeviceCannotTakeLocksNothingOut) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  // The camera's status word (extension unit 5, selector 11).
  const auto webRead = [&](const QString &serial) {
    return [&web, serial] {
      QJsonObject answer = WebWorld::json(web.get("/setting?action=getcmd&cmdtype=UVCX1&selector=11" + named(serial)));
      answer.remove(QStringLiteral("Key"));
      return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    };
  };
  // The speakerphone's firmware version, on its worker.
  const auto versionRead = [&] {
    const QString uniqueId = w.camera->devices().value(w.camera->findCameraBySerial(kSpeakerphone)).uniqueId;
    QObject receiver;
    std::optional<QString> read;
    const bool posted = devicework::run(
        uniqueId, &receiver,
        [](UVCZud *zud) {
          char version[32] = {};
          return zud && zud->getUACHidProperty(20, version, sizeof version) == 0 ? QString::fromLatin1(version)
                                                                                    : QStringLiteral("failed");
        },
        [&](QString text) { read = text; });
    return posted && CoreWorld::waitFor([&] { return read.has_value(); }) ? *read : QStringLiteral("not posted");
  };
  // The dongle's pairing state, on its worker.
  const QString kDongle = QStringLiteral("2311030003");
  const auto dongleId = [&] { return w.camera->devices().value(w.camera->findCameraBySerial(kDongle)).uniqueId; };
  const auto stateRead = [&] {
    IfDongleBT dongle;
    dongle.setDevice(dongleId());
    std::optional<int> state;
    dongle.getPairingStateLater(-1, [&](int read) { state = read; });
    return CoreWorld::waitFor([&] { return state.has_value(); }, 60000) ? QStringLiteral("state %1").arg(*state)
                                                                         : QStringLiteral("not answered");
  };
  // The end of a scan that the dongle does not answer once (its other
  // exchanges it answers, its probe among them): tried again at once and
  // taken, nothing owed.
  const auto unansweredScanEnd = [&] {
    IfDongleBT dongle;
    dongle.setDevice(dongleId());
    std::optional<int> result;
    dongle.setScanLater(1, [&](int r) { result = r; });
    ASSERT_TRUE(CoreWorld::waitFor([&] { return result.has_value(); }, 60000));
    ASSERT_EQ(*result, 0);
    // The scan's records read, so no packet of it stands in for an answer.
    ASSERT_TRUE(CoreWorld::waitFor([&] { return !dongle.scanTimer.isActive(); }, 60000));
    vuridev::sim::HidReplyRule unanswered;
    unanswered.match = QByteArray::fromHex("02111000");
    unanswered.count = 1;
    ASSERT_TRUE(w.sim->addHidReply(QStringLiteral("link-dongle"), unanswered));
    result.reset();
    dongle.setScanLater(0, [&](int r) { result = r; });
    ASSERT_TRUE(CoreWorld::waitFor([&] { return result.has_value(); }, 60000));
    EXPECT_EQ(*result, 0) << "the end of the scan is taken at its second write";
    EXPECT_EQ(devicework::stopsOwed(dongleId()), 0);
  };
  const struct {
    const char *stop;
    QString serial;
    std::vector<QByteArray> asks;
    std::function<QString()> read;
    std::function<void()> ask = {}; // instead of web asks
  } rows[] = {
      {"setbtstate on the RH61", kCamera, {"/diag?action=setbtstate&linked=0"}, webRead(kCamera)},
      {"setbtstate on the RH64", kWideCamera, {"/diag?action=setbtstate&linked=0"}, webRead(kWideCamera)},
      {"a pan's release on the speakerphone", kSpeakerphone, {"/ptz?action=left1", "/ptz?action=left0"},
       versionRead},
      {"a scan's end the dongle does not answer once", kDongle, {}, stateRead, unansweredScanEnd},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.stop);
    const QString uniqueId = w.camera->devices().value(w.camera->findCameraBySerial(r.serial)).uniqueId;
    ASSERT_FALSE(uniqueId.isEmpty());
    ASSERT_TRUE(web.get("/list?action=set&uvcid=" + r.serial.toLatin1()).body.contains("\"Result\": true"));
    // The pages' reads that the choice set off are through.
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(uniqueId) == 0; }));
    const QString before = r.read();
    ASSERT_TRUE(before.contains(QLatin1String("\"OK\"")) || before.startsWith(QLatin1String("1.")) ||
                before.startsWith(QLatin1String("state ")))
        << before.toStdString();
    for (const QByteArray &ask : r.asks)
      web.get(ask);
    if (r.ask)
      r.ask();
    ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(uniqueId) == 0; }));
    EXPECT_EQ(devicework::stopsOwed(uniqueId), 0);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(r.read(), before);
  }
}

// A keystone switch-off the silent camera did not hear answers "FAIL" and
// leaves the mode shown as it was; once the camera answers and takes the
// owed switch-off, the mode shown follows it, as for a switch-off taken at
// once.
TEST_F(SilentRequests, AnOwedKeystoneSwitchOffTakenLaterSetsTheModeShownBack) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const QString camera = uniqueIdOf(kCamera);
  ASSERT_NO_FATAL_FAILURE(switchKeystoneOn());
  ASSERT_TRUE(w.sim->setSilent(QStringLiteral("ptz-camera"), true));
  w.newTransfers();
  // Answered once the camera is found silent, or when the web's wait ends
  // first on a loaded machine: either way not as done.
  EXPECT_EQ(WebWorld::json(web.get("/setting?action=kscmode&mode=0"))["Reason"].toString(), "FAIL");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
  EXPECT_EQ(w.camera->zezModeNumber(), 2) << "the camera has not switched it off";
  // Writes of "sys_keystone_en" and reads of "sys_keystone_position", as the
  // journal shows them (whole lines, for indexOf).
  const QRegularExpression switchOff(QStringLiteral(".*report=output .*7379735f6b657973746f6e655f656e.*"));
  const QRegularExpression polygonRead(
      QStringLiteral(".*report=output .*7379735f6b657973746f6e655f706f736974696f6e.*"));
  // Each try of the silent camera writes the switch-off alone, so a request
  // asked meanwhile waits behind one exchange, not a polygon read as well.
  QStringList transfers;
  ASSERT_TRUE(CoreWorld::waitFor([&] {
    transfers += w.newTransfers().filter(QLatin1String(" dev=ptz-camera "));
    return transfers.filter(switchOff).size() >= 2;
  }));
  EXPECT_TRUE(transfers.filter(polygonRead).isEmpty()) << transfers.join('\n').toStdString();
  w.sim->setSilent(QStringLiteral("ptz-camera"), false);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 0 && w.camera->zezModeNumber() == 1; }));
  // The polygon shown is the camera's, read once it took the switch-off.
  transfers += w.newTransfers().filter(QLatin1String(" dev=ptz-camera "));
  const int taken = transfers.lastIndexOf(switchOff);
  EXPECT_GT(transfers.indexOf(polygonRead, taken), taken) << transfers.join('\n').toStdString();
  EXPECT_EQ(WebWorld::json(web.get("/list?action=getmode"))["ZEZMode"].toInt(), 1);
  const QJsonObject enabled =
      WebWorld::json(web.get("/setting?action=getoptionstrcmd&selector=sys_keystone_en" + named(kCamera)));
  EXPECT_EQ(enabled["Value"].toString(), "0") << QJsonDocument(enabled).toJson().toStdString();
  web.get("/video?action=stopksc");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->zezModeNumber() == 0; }));
}

// Reads of the program's own state, asked while the current camera owes
// the switch-off of its keystone correction, which it did not hear, and its
// worker is held: each answers three times what it answered with the
// camera answering, from what the program holds (keystone correction still
// on, automatic, its polygon as shown); none waits for the camera.
TEST_F(SilentRequests, AReadOfTheProgramsOwnStateAnswersWhateverTheCameraOwes) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const QString camera = uniqueIdOf(kCamera);
  ASSERT_NO_FATAL_FAILURE(switchKeystoneOn());
  const struct {
    const char *read;
    QByteArray target;
  } rows[] = {
      {"the camera mode", "/list?action=getmode"},
      {"the application state", "/list?action=getappstate"},
      {"the camera list", "/list?action=getlist"},
      {"the web page's language", "/setting?action=getweblanguage"},
      {"the hot keys' switch", "/setting?action=gethotkey"},
  };
  const auto ask = [&](const QByteArray &target) {
    Request request(web.server->port(0), target);
    EXPECT_TRUE(request.finish());
    QJsonObject answer = request.answer;
    answer.remove(QStringLiteral("Key"));
    return std::make_pair(answer, request.tookMs);
  };
  std::vector<QJsonObject> answering;
  for (const auto &r : rows)
    answering.push_back(ask(r.target).first);
  ASSERT_EQ(answering[0]["Mode"].toInt(), 3);
  ASSERT_EQ(answering[0]["ZEZMode"].toInt(), 2);
  ASSERT_FALSE(answering[0]["ZEZVertices"].toString().isEmpty());
  ASSERT_TRUE(w.sim->setSilent(QStringLiteral("ptz-camera"), true));
  web.get("/setting?action=kscmode&mode=0");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
  {
    HeldWork held(camera);
    ASSERT_TRUE(held.holdUntil(devicework::owed(camera) + 1));
    for (size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].read);
      for (int n = 0; n < 3; ++n) {
        const auto [answer, tookMs] = ask(rows[i].target);
        EXPECT_EQ(answer, answering[i]) << QJsonDocument(answer).toJson().toStdString();
        std::printf("[silent] %s, the camera owing a stop: answered in %lld ms\n", rows[i].read,
                    static_cast<long long>(tookMs));
      }
    }
    EXPECT_EQ(w.camera->zezModeNumber(), 2) << "the camera has not switched it off";
  }
  w.sim->setSilent(QStringLiteral("ptz-camera"), false);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 0 && w.camera->zezModeNumber() == 1; }));
  web.get("/video?action=stopksc");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->zezModeNumber() == 0; }));
}

// A keystone switch the camera has not answered when the web's wait for it
// ends (its worker busy, as on a loaded machine) is answered as not done,
// never "OK"; the camera takes it once its worker is free.
TEST_F(SilentRequests, AKeystoneSwitchStillUnderWayWhenTheWaitEndsIsNotAnsweredOk) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const QString camera = uniqueIdOf(kCamera);
  ASSERT_NO_FATAL_FAILURE(makeTheCameraCurrent());
  ASSERT_EQ(WebWorld::json(web.get("/video?action=startksc"))["Reason"].toString(), "OK");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0; }));
  {
    HeldWork held(camera);
    ASSERT_TRUE(held.holdUntil(1));
    EXPECT_EQ(WebWorld::json(web.get("/setting?action=kscmode&mode=1"))["Reason"].toString(), "FAIL");
  }
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0 && w.camera->zezModeNumber() == 2; }));
  web.get("/video?action=stopksc");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->zezModeNumber() == 0; }));
}

// A gallery switch-off the camera does not take, while it answers
// everything else: refused at once (its answer is a failure word), or
// answered nothing, tried again for a while and then taken as refused.
// Either way the gallery, still on in the camera, shows again.
TEST_F(SilentRequests, AGallerySwitchOffTheCameraNeverTakesShowsTheGalleryAgain) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const QString camera = uniqueIdOf(kCamera);
  const QByteArray switchOff = QByteArray("\x08\xf0{\"optName\":\"sm_gallery_en\"");
  const struct {
    const char *row;
    QList<QByteArray> replies;
  } rows[] = {
      {"answered nothing", {}},
      {"refused", {QByteArray::fromHex("09f0") + R"({"sm_gallery_en":"ERROR"})"}},
  };
  ASSERT_NO_FATAL_FAILURE(makeTheCameraCurrent());
  for (const auto &row : rows) {
    SCOPED_TRACE(row.row);
    ASSERT_TRUE(
        CoreWorld::waitFor([&] { return devicework::owed(camera) == 0 && devicework::stopsOwed(camera) == 0; }));
    ASSERT_EQ(WebWorld::json(web.get("/video?action=startsg"))["Reason"].toString(), "OK");
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->galleryModeNumber() != 0; }));
    const int shown = w.camera->galleryModeNumber();
    vuridev::sim::HidReplyRule refusing;
    refusing.match = switchOff;
    refusing.replies = row.replies;
    ASSERT_TRUE(w.sim->addHidReply(QStringLiteral("ptz-camera"), refusing));
    w.newTransfers();
    web.get("/video?action=stopsg");
    // The switch-off has reached the camera (the window stopped showing the
    // gallery before it was sent).
    QStringList sent;
    ASSERT_TRUE(CoreWorld::waitFor([&] {
      sent += w.newTransfers();
      return !sent.filter(QLatin1String(" dev=ptz-camera ")).filter(QLatin1String("736d5f67616c6c6572795f656e")).isEmpty();
    }));
    if (row.replies.isEmpty()) {
      ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 1; }));
    }
    EXPECT_TRUE(
        CoreWorld::waitFor([&] { return devicework::stopsOwed(camera) == 0 && w.camera->galleryModeNumber() != 0; }))
        << "the gallery shows " << w.camera->galleryModeNumber();
    EXPECT_EQ(w.camera->galleryModeNumber(), shown);
    const QJsonObject mode = WebWorld::json(web.get("/list?action=getmode"));
    EXPECT_NE(mode["Mode"].toInt(), 0) << QJsonDocument(mode).toJson().toStdString();
    w.sim->removeHidReplies(QStringLiteral("ptz-camera"), switchOff);
    const QJsonObject enabled =
        WebWorld::json(web.get("/setting?action=getoptionstrcmd&selector=sm_gallery_en" + named(kCamera)));
    EXPECT_EQ(enabled["Value"].toString(), "1") << QJsonDocument(enabled).toJson().toStdString();
    web.get("/video?action=stopsg");
    ASSERT_TRUE(
        CoreWorld::waitFor([&] { return w.camera->galleryModeNumber() == 0 && devicework::stopsOwed(camera) == 0; }));
  }
}

// While the camera owes its budget, a request's write that gets no reply is
// not sent, and the log says so with the camera's serial and unique id; a
// stop is sent all the same.
TEST_F(SilentRequests, ARefusedWriteIsLoggedWithItsDevice) {
  CoreWorld &w = CoreWorld::get();
  UiCMSManager *executor = w.camera->executor();
  const QString camera = uniqueIdOf(kCamera);
  ASSERT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0; }));
  HeldWork held(camera);
  ASSERT_TRUE(held.holdUntil(devicework::queueBudget));
  const WarningLog warnings;
  const struct {
    int cmd;
    const char *args; // after the serial
  } rows[] = {
      {ZudAgent::CMD_RUN_ZUD_PAN_ACTION, ",1"},
      {ZudAgent::CMD_GO_PRESET, ",1"},
      {ZudAgent::CMD_SET_ZUD_PTZ_VALUE, ",0,0,0"},
      {ZudAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN, ",100,100"},
      {ZudAgent::CMD_SET_USB_COMMAND, ",HIDO,preset_trigger_time,3"},
      {ZudAgent::CMD_SET_AUTOSLEEP_MODE, ",1"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(ZudAgent::cmdName(r.cmd).toStdString());
    warnings.take();
    executor->onCmdProcedure(r.cmd, kCamera + QLatin1String(r.args));
    const QStringList logged = warnings.take().filter(QStringLiteral("refused at the budget"));
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[0].contains(ZudAgent::cmdName(r.cmd))) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(kCamera)) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(camera)) << logged[0].toStdString();
    EXPECT_EQ(devicework::owed(camera), devicework::queueBudget);
  }
  executor->onCmdProcedure(ZudAgent::CMD_RUN_ZUD_PAN_ACTION, kCamera + QStringLiteral(",0"));
  EXPECT_TRUE(warnings.take().filter(QStringLiteral("refused")).isEmpty());
  EXPECT_EQ(devicework::owed(camera), devicework::queueBudget + 1) << "the stop is posted";
  held.release();
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(camera) == 0; }));
}

// A firmware package of the RH64 for `version`: a bzip2 tar archive with
// its video part, large enough that the write takes many blocks.
QByteArray wideCameraPackage(const QString &version) {
  QTemporaryDir dir;
  QFile part(dir.filePath(version + ".video.dat"));
  part.open(QIODevice::WriteOnly);
  for (int i = 0; i < 400000; ++i)
    part.putChar(char(i * 13 + i / 7));
  part.close();
  QProcess tar;
  tar.setWorkingDirectory(dir.path());
  tar.start(QStringLiteral("tar"), {QStringLiteral("-cjf"), dir.filePath("package.dat"), version + ".video.dat"});
  tar.waitForFinished(60000);
  QFile package(dir.filePath("package.dat"));
  package.open(QIODevice::ReadOnly);
  return package.readAll();
}

// The RH64, able to take a firmware package, falls silent while it is
// updated: while it takes the file, while it reprograms (the dialog polls
// its status every second) or while the dialog waits for it after its
// restart. The update ends with its failure word and screen; meanwhile
// stream 0 goes on and the camera answers.
TEST_F(SilentRequests, AnUpdateOfADeviceThatFallsSilentEndsAsFailed) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  // The update takes the wide camera's picture away: it does not stream.
  w.camera->startVideo(kWideCamera, 0, false, 0, 0, 1);
  QJsonObject updatable = deviceEntry(QStringLiteral("rh64"));
  updatable["isp"] = QJsonObject{{"unit", 5}, {"rebootMs", 300}, {"reprogramSteps", 3}};
  const QByteArray cameraTarget = "/setting?action=getcmd&cmdtype=UVCX1&selector=11" + named(kCamera);
  const struct {
    const char *when;
    const char *word;   // the progress word at which the RH64 falls silent; nullptr: as the write starts
    int clockDivisor;   // the restart waits and ticks, faster
    const char *screen;
  } rows[] = {
      {"as it is to take the file", nullptr, 1, "Upload file fail, Please try again!"},
      {"while it reprograms", "UPDATING,60", 1, "Can not find the device, please make sure the device is\nconnected."},
      // Listed, but its version never read: the camera's 50 ticks, then
      // the update failed.
      {"while it restarts", "UPDATING,90", 40, "Upload file fail, Please try again!"},
  };
  int build = 10;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.when);
    UiFirmwareUpdateDialog::setClockDivisor(r.clockDivisor);
    // A fresh RH64 that can be updated, no reprogramming of a row before
    // under way.
    ASSERT_TRUE(w.sim->unplug(QStringLiteral("rh64")));
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 3; }));
    ASSERT_TRUE(w.sim->plug(updatable));
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4 && !w.agent->isBusy(); }, 60000));
    ASSERT_TRUE(web.get("/list?action=set&uvcid=" + kWideCamera.toLatin1()).body.contains("\"Result\": true"));
    bool silent = false;
    QList<QMetaObject::Connection> watches;
    watches << QObject::connect(
        w.camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), [&](int cmd, const QString &text) {
          if (r.word && !silent && cmd == ZudAgent::CMD_REPT_ZUD_UPDATE && text.startsWith(QLatin1String(r.word)))
            silent = w.sim->setSilent(QStringLiteral("rh64"), true);
        });
    // The file goes to the upload worker: silent before it begins.
    for (UiFirmwareUpdateDialog *dialog : w.camera->findChildren<UiFirmwareUpdateDialog *>())
      watches << QObject::connect(dialog, &UiFirmwareUpdateDialog::firmwareUpload, [&] {
        if (!r.word && !silent)
          silent = w.sim->setSilent(QStringLiteral("rh64"), true);
      });
    const QString version = QStringLiteral("1.0.1006.%1").arg(build += 2);
    w.newTransfers();
    const vuritest::HttpReply started =
        uploadFirmware(web.server->port(0), "/update?action=fwmanualupdate&filename=" + version.toLatin1() + ".dat",
                       "fwFile", wideCameraPackage(version));
    ASSERT_TRUE(started.body.contains("\"Result\": true")) << started.body.toStdString();
    EXPECT_TRUE(CoreWorld::waitFor([&] { return silent; }, 60000));
    cameraGap.restart();
    qint64 slowest = 0;
    QString word;
    EXPECT_TRUE(CoreWorld::waitFor(
        [&] {
          QElapsedTimer asked;
          asked.start();
          // While an update runs the program answers that it updates.
          const QJsonObject answer = WebWorld::json(web.get(cameraTarget));
          slowest = qMax(slowest, asked.elapsed());
          EXPECT_FALSE(answer["Reason"].toString().isEmpty());
          word = WebWorld::json(web.get(QByteArray("/update?action=getstatus")))["Status"].toString();
          if (word != QLatin1String("Updating"))
            return true;
          CoreWorld::waitFor([] { return false; }, 300);
          return false;
        },
        120000));
    for (const QMetaObject::Connection &watch : watches)
      QObject::disconnect(watch);
    std::printf("[silent] an update, silent %s: %s, the camera in %lld ms at most, stream 0's longest pause %lld ms\n",
                r.when, qPrintable(word), static_cast<long long>(slowest),
                static_cast<long long>(cameraGap.sinceRestart()));
    EXPECT_EQ(word.toStdString(), "Fail");
    EXPECT_LT(slowest, kNoFreezeMs);
    EXPECT_LT(cameraGap.sinceRestart(), kNoFreezeMs);
    QStringList screens;
    for (UiFirmwareUpdateDialog *dialog : w.camera->findChildren<UiFirmwareUpdateDialog *>())
      screens << dialog->findChild<QLabel *>("promptLabel")->text();
    EXPECT_TRUE(screens.contains(QLatin1String(r.screen))) << screens.join(" | ").toStdString();
    // The file went to the RH64.
    const QStringList transfers = w.newTransfers();
    EXPECT_FALSE(
        transfers.filter(QRegularExpression("dev=rh64 kind=(uvc req=SET_CUR unit=5 sel=2 |hid report=output .*081002)"))
            .isEmpty())
        << transfers.filter("dev=rh64").mid(0, 8).join('\n').toStdString();
    w.sim->setSilent(QStringLiteral("rh64"), false);
    web.get("/list?action=set&uvcid=" + kCamera.toLatin1());
  }
  UiFirmwareUpdateDialog::setClockDivisor(1);
  ASSERT_TRUE(w.sim->unplug(QStringLiteral("rh64")));
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 3; }));
  ASSERT_TRUE(w.sim->plug(deviceEntry(QStringLiteral("rh64"))));
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));
}

// The dongle page turns the scan off whenever it leaves the dongle. With
// no scan asked that write ends nothing: a silent dongle does not owe it,
// so it is not sent again before the dongle's every later piece. The end
// of a scan that was asked is owed, and reaches the dongle once it answers.
TEST_F(SilentRequests, OnlyTheEndOfAScanAskedIsOwedByASilentDongle) {
  CoreWorld &w = WebWorld::get().core;
  const QString dongleId = w.camera->devices().value(w.camera->findCameraBySerial(QStringLiteral("2311030003"))).uniqueId;
  ASSERT_FALSE(dongleId.isEmpty());
  IfDongleBT dongle;
  dongle.setDevice(dongleId);
  ASSERT_TRUE(w.sim->setSilent(QStringLiteral("link-dongle"), true));
  const auto scan = [&](int on) {
    std::optional<int> result;
    dongle.setScanLater(on, [&](int r) { result = r; });
    EXPECT_TRUE(CoreWorld::waitFor([&] { return result.has_value(); }, 60000));
    return result.value_or(0);
  };
  EXPECT_EQ(scan(0), -1);
  EXPECT_EQ(devicework::stopsOwed(dongleId), 0) << "no scan was asked";
  EXPECT_EQ(scan(1), -1);
  EXPECT_EQ(scan(0), -1);
  EXPECT_EQ(devicework::stopsOwed(dongleId), 1) << "the end of the scan asked";
  ASSERT_TRUE(w.sim->setSilent(QStringLiteral("link-dongle"), false));
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::stopsOwed(dongleId) == 0; }, 60000));
  EXPECT_TRUE(CoreWorld::waitFor([&] { return devicework::owed(dongleId) == 0; }, 60000));
}

// A worker that waits for a silent device (the dongle page's exchange, the
// restart after a USB-mode write, the wide stream's picture transfer) while
// that device leaves: the list shrinks and the device's instance is released
// under the worker, which ends on its own; stream 0 goes on. The sanitizer
// build is the one that sees a freed instance used. The held instance must
// not keep the index it leaves: stream 0 reaches the device listed there.
TEST_F(SilentRequests, AWorkerWaitingForADeviceThatLeavesHoldsItsInstance) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const auto uniqueIdOf = [&](const QString &serial) {
    return w.camera->devices().value(w.camera->findCameraBySerial(serial)).uniqueId;
  };
  IfDongleBT dongle;
  bool exchangeEnded = false;
  const struct {
    const char *worker;
    const char *device; // the simulator's id of the silent device that leaves
    std::function<void()> start;
    std::function<bool()> ended;
  } rows[] = {
      {"the dongle page's exchange", "link-dongle",
       [&] {
         dongle.setDevice(uniqueIdOf(QStringLiteral("2311030003")));
         exchangeEnded = false;
         dongle.getPairingStateLater(0, [&](int) { exchangeEnded = true; });
       },
       [&] { return exchangeEnded; }},
      {"the restart after a USB-mode write", "rh64",
       [&] { web.get("/setting?action=setcmd&cmdtype=UVCX6&selector=2&value=1" + named(kWideCamera)); },
       [] { return true; }},
      {"the wide stream's picture transfer", "rh64", [] {}, [&] { return !w.camera->wideStreaming(); }},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.worker);
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));
    if (!w.camera->wideStreaming()) {
      ASSERT_TRUE(w.camera->startVideo(kWideCamera, 0, true, 0, 0, 1));
    }
    ASSERT_TRUE(w.sim->setSilent(QString::fromLatin1(r.device), true));
    cameraGap.restart();
    w.newTransfers();
    r.start();
    // The worker is waiting for its reply when the device leaves.
    const QString dev = QStringLiteral("dev=") + QLatin1String(r.device) + QLatin1Char(' ');
    EXPECT_TRUE(CoreWorld::waitFor([&] { return !w.newTransfers().filter(dev).isEmpty(); }));
    ASSERT_TRUE(w.sim->unplug(QString::fromLatin1(r.device)));
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 3; }));
    EXPECT_TRUE(CoreWorld::waitFor(r.ended, 60000));
    EXPECT_TRUE(moreFrames(30));
    EXPECT_LT(cameraGap.sinceRestart(), kNoFreezeMs);
    ASSERT_TRUE(w.sim->plug(deviceEntry(QString::fromLatin1(r.device))));
  }
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));
}

} // namespace
