// The status of a manual firmware update whose camera takes seconds to
// restart, polled as fast as a web page may poll it: a final word comes
// only once the update has ended, and the update that ends well never
// reads "Fail" on the way. An update whose camera is pulled, or stays away
// longer than the reboot wait, ends as failed and leaves the program taking
// requests; the stream of another camera runs on through the update.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

namespace {

// The update test's devices with a camera that restarts for 5 s and a
// speakerphone that does not answer its version read, so that the core's
// reading of the devices holds up its thread for the read budget.
QString slowRestartWorld() {
  QFile source(UPDATE_DEVICES);
  source.open(QIODevice::ReadOnly);
  QJsonObject world = QJsonDocument::fromJson(source.readAll()).object();
  QJsonArray devices = world.value("devices").toArray();
  for (int i = 0; i < devices.size(); ++i) {
    QJsonObject device = devices[i].toObject();
    if (device.contains("isp")) {
      QJsonObject isp = device.value("isp").toObject();
      isp.insert("rebootMs", 5000);
      device.insert("isp", isp);
    }
    QJsonObject hid = device.value("hid").toObject();
    QJsonObject items = hid.value("items").toObject();
    items.remove("20");
    if (hid.contains("items"))
      hid.insert("items", items);
    device.insert("hid", hid);
    devices[i] = device;
  }
  world.insert("devices", devices);
  const QString path = QDir::home().filePath("slow-restart-devices.json");
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(QJsonDocument(world).toJson());
  return path;
}

} // namespace

#define TEST_DEVICES slowRestartWorld()
#include "FirmwareUpload.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticZivuForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "WebWorld.h"

namespace {

using Reply = vuritest::HttpReply;

TEST(UpdateStatus, ASlowRestartReadsUpdatingUntilSuccess) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  ASSERT_EQ(w.agent->getCurrentUvcId(), "2311040004");
  QByteArray firmware;
  for (int i = 0; i < 3000; ++i)
    firmware.append(char(i * 13 + 1));

  const Reply started = uploadFirmware(web.server->port(0), "/update?action=fwmanualupdate&filename=1.0.2006.1.dat", "fwFile", firmware);
  ASSERT_TRUE(started.body.contains("\"Result\": true")) << started.body.toStdString();

  // Every word the page sees, repeats left out, until the first final one.
  // The page polls from a thread of its own, so it also reads the status
  // while this (GUI) thread is held up by the core's work.
  QStringList seen;
  std::atomic<bool> stop{false};
  QThread *page = QThread::create([&] {
    while (!stop) {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, web.server->port(0));
      socket.waitForConnected(3000);
      socket.write("GET /update?action=getstatus HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
      const QString word = WebWorld::json(vuritest::readReply(socket, 12000)).value("Status").toString();
      if (seen.isEmpty() || seen.last() != word)
        seen << word;
      if (word != QLatin1String("Updating"))
        return;
    }
  });
  page->start();
  const bool ended = CoreWorld::waitFor([&] { return page->isFinished(); }, 120000);
  stop = true;
  page->wait();
  delete page;
  ASSERT_TRUE(ended) << seen.join(", ").toStdString();
  EXPECT_EQ(seen, (QStringList{"Updating", "Success"})) << seen.join(", ").toStdString();
  EXPECT_TRUE(w.sim->ispFiles("isp-camera")["1.0.2006.1.dat"] == firmware);
}

const QString kIspCamera = QStringLiteral("2311040004");
const QByteArray kStreamCamera = CoreWorld::kCameraSerial;

// One GET of the web page.
vuritest::HttpReply page(const QByteArray &target) { return WebWorld::get().get(target); }

QJsonObject ispCameraEntry() {
  QFile file(QDir::home().filePath("slow-restart-devices.json"));
  file.open(QIODevice::ReadOnly);
  for (const QJsonValue &device : QJsonDocument::fromJson(file.readAll()).object()["devices"].toArray())
    if (device.toObject()["id"].toString() == "isp-camera")
      return device.toObject();
  return {};
}

// The ISP camera is listed by the camera window and the core is idle: an
// update of it can start.
bool readyForAnUpdate() {
  CoreWorld &w = CoreWorld::get();
  return !w.agent->isBusy() && w.camera->getZudUpdateProportion(kIspCamera) != QLatin1String("FAIL");
}

QString versionListedByAgent(const QString &uvcId) {
  for (const AgentCameraInfo &c : CoreWorld::get().agent->cameraList())
    if (c.UvcId == uvcId)
      return c.FwVer;
  return QString();
}

bool listedByAgent(const QString &uvcId) {
  for (const AgentCameraInfo &c : CoreWorld::get().agent->cameraList())
    if (c.UvcId == uvcId)
      return true;
  return false;
}

// The two ways an update of an uploaded file is started and followed: the
// web page's and the central manager's, each with its status vocabulary.
struct Route {
  const char *start, *part, *status, *updating;
};
const Route kPage{"/update?action=fwmanualupdate&filename=", "fwFile", "/update?action=getstatus", "Updating"};
const Route kManager{"/update?action=hmispmanual&devid=2311040004&filename=", "fwfile", "/update?action=hmgetispstatus",
                     "UPDATING"};

QString statusWord(const Route &route = kPage) {
  return WebWorld::json(page(route.status)).value("Status").toString();
}

// Starts an update of the ISP camera with a firmware file named after
// version; false when the program did not take it.
bool startIspUpdate(const QByteArray &version, const Route &route = kPage) {
  WebWorld &web = WebWorld::get();
  if (!page("/list?action=set&uvcid=" + kIspCamera.toLatin1()).body.contains("\"Result\": true"))
    return false;
  QByteArray firmware;
  for (int i = 0; i < 3000; ++i)
    firmware.append(char(i * 13 + 1));
  return uploadFirmware(web.server->port(0), route.start + version + ".dat", route.part, firmware)
      .body.contains("\"Result\": true");
}

// The update's last word, polled until it no longer reads as updating.
QString finalWord(const Route &route, int timeoutMs) {
  QString word;
  CoreWorld::waitFor(
      [&] {
        word = statusWord(route);
        if (word != QLatin1String(route.updating))
          return true;
        CoreWorld::waitFor([] { return false; }, 200);
        return false;
      },
      timeoutMs);
  return word;
}

// The program takes requests again: a video start is not refused as
// updating (and the stream it starts is stopped again).
bool takesRequests() {
  const QByteArray started = page("/video?action=start&pushmode=1&UVCID=" + kStreamCamera).body;
  page("/video?action=stop");
  return !started.contains("UPDATING") && started.contains("\"Result\": true") &&
         !CoreWorld::get().agent->isBusy();
}

class UpdateEnd : public ::testing::Test {
protected:
  void TearDown() override { UiFirmwareUpdateDialog::setClockDivisor(1); }
};

// The camera pulled while it reprograms (at the 75 % its status reports,
// as the core reports it), and a restart that outlasts the camera's limit
// (50 ticks after a 5 s wait, on a clock 40 times faster): each update ends
// with its word and the program takes requests again.
TEST_F(UpdateEnd, AnUpdateEndsWhateverItsCameraDoes) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  enum Back { Never, AtOnce, AfterTheWord, NotPulled };
  struct Row {
    const char *what;
    Back back;
    int clockDivisor;
    const char *word;
    Route route = kPage;
  } rows[] = {
      {"pulled at 75 %, never back", Never, 1, "Fail"},
      {"pulled at 75 %, back after the update ended", AfterTheWord, 1, "Fail"},
      {"pulled at 75 %, back at once with its old firmware", AtOnce, 1, "Fail"},
      {"a 5 s restart past the camera's limit", NotPulled, 40, "Fail"},
      {"a 5 s restart within the camera's limit", NotPulled, 1, "Success"},
      {"by the central manager: pulled at 75 %, never back", Never, 1, "ERROR_FAILED", kManager},
      {"by the central manager: a 5 s restart past the camera's limit", NotPulled, 40, "ERROR_FAILED", kManager},
  };
  int version = 10;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(CoreWorld::waitFor(readyForAnUpdate, 60000));
    UiFirmwareUpdateDialog::setClockDivisor(row.clockDivisor);
    bool pulled = false;
    const QMetaObject::Connection watch = QObject::connect(
        w.camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), [&](int cmd, const QString &text) {
          if (row.back == NotPulled || pulled || cmd != ZudAgent::CMD_REPT_ZUD_UPDATE || text != "UPDATING,75")
            return;
          pulled = w.sim->unplug("isp-camera");
          if (pulled && row.back == AtOnce)
            QTimer::singleShot(300, [&] { w.sim->plug(ispCameraEntry()); });
        });
    ASSERT_TRUE(startIspUpdate("1.0.2006." + QByteArray::number(++version), row.route));
    const QString word = finalWord(row.route, 90000);
    QObject::disconnect(watch);
    EXPECT_EQ(word, row.word);
    EXPECT_EQ(pulled, row.back != NotPulled);
    EXPECT_TRUE(takesRequests());
    if (row.back == Never || row.back == AfterTheWord) {
      EXPECT_TRUE(CoreWorld::waitFor([&] { return !listedByAgent(kIspCamera); })) << "no longer listed as updating";
    }
    if (row.back == Never || row.back == AfterTheWord) {
      ASSERT_TRUE(w.sim->plug(ispCameraEntry()));
      ASSERT_TRUE(CoreWorld::waitFor([&] { return listedByAgent(kIspCamera); }, 60000));
    }
    if (row.back == AfterTheWord) {
      EXPECT_EQ(statusWord(row.route), row.word) << "the camera back with its old firmware";
      EXPECT_TRUE(takesRequests());
    }
  }
}

// Stream 0 of the RH61, read as the web page reads it, while the ISP camera
// is updated and restarts: it delivers on, or ends as an unplug ends it
// (its client let go, the agent told).
TEST_F(UpdateEnd, AnotherCamerasUpdateLeavesStreamZeroRunning) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  ASSERT_TRUE(CoreWorld::waitFor(readyForAnUpdate, 60000));
  ASSERT_TRUE(WebWorld::json(page("/video?action=start&pushmode=1&UVCID=" + kStreamCamera))
                  .value("Result").toBool());
  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), w.agent->mjpegPort(0));
  ASSERT_TRUE(CoreWorld::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
  client.write("GET / HTTP/1.0\r\n\r\n");
  int frames = 0;
  QByteArray tail;
  const auto read = [&] {
    tail += client.readAll();
    frames += tail.count("--jvframeboundary");
    const int last = tail.lastIndexOf("--jvframeboundary");
    if (last >= 0)
      tail = tail.mid(last + 1);
    // The page's own requests, which keep its stream alive.
    page("/list?action=listchanged");
  };
  ASSERT_TRUE(CoreWorld::waitFor([&] { return read(), frames >= 2; }));
  bool stopNotice = false;
  int framesAtRestart = -1;
  const QMetaObject::Connection watch = QObject::connect(
      w.camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), [&](int cmd, const QString &text) {
        stopNotice |= cmd == ZudAgent::CMD_RUN_VIDEO_STOP && text.isEmpty();
        if (cmd == ZudAgent::CMD_REPT_ZUD_UPDATE && text == "UPDATING,90")
          framesAtRestart = frames;
      });
  const auto deliversOrEnded = [&](int since) {
    return CoreWorld::waitFor(
        [&] {
          read();
          return frames >= since + 10 || (client.state() == QAbstractSocket::UnconnectedState && stopNotice);
        },
        30000);
  };

  ASSERT_TRUE(startIspUpdate("1.0.2006.30"));
  const int framesAtStart = frames;
  EXPECT_TRUE(deliversOrEnded(framesAtStart)) << "while the update starts";
  QString word;
  ASSERT_TRUE(CoreWorld::waitFor(
      [&] {
        read();
        word = statusWord();
        return word != QLatin1String("Updating");
      },
      90000));
  EXPECT_EQ(word, "Success");
  ASSERT_GE(framesAtRestart, 0);
  EXPECT_TRUE(frames >= framesAtRestart + 10 || (client.state() == QAbstractSocket::UnconnectedState && stopNotice))
      << "while the camera restarts: " << frames - framesAtRestart << " frames";
  EXPECT_TRUE(deliversOrEnded(frames)) << "once the camera is back";
  QObject::disconnect(watch);
  page("/video?action=stop");
}

// The web page's camera list names the camera.
bool listedOnTheWeb(const QString &uvcId) { return page("/list?action=getlist").body.contains(uvcId.toLatin1()); }

// An update started in the window (the diagnostic page's dialog, or the
// speakerphone page's, Manual Update with a chosen file), ended every way
// its device can end it: the dialog's screen and its button, the web page's
// status word and its list. An OK after a failure whose camera is listed
// says so, never that it is missing. The camera previewed in the window
// while it updates changes none of it.
TEST_F(UpdateEnd, AWindowUpdateEndsOnItsScreenAndOnTheWeb) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  enum Camera { Stays, LostAt75, BackAtOnce, GoneAtRestart, Speakerphone };
  struct Row {
    const char *what;
    Camera camera;
    int clockDivisor;
    const char *screen, *word;
    bool listed;
    const char *afterOk = nullptr; // the screen once OK was clicked
    bool previewed = false;        // the user has the camera view on
  } rows[] = {
      {"success", Stays, 1, "Your device has latest firmware now.", "Success", true},
      {"success with the camera previewed", Stays, 1, "Your device has latest firmware now.", "Success", true,
       nullptr, true},
      // The speakerphone of this world takes no file: its update fails, and
      // the web's word is that of this update, not of the one before.
      {"the speakerphone page's dialog", Speakerphone, 1, "Upload file fail, Please try again!", "Fail", true},
      {"lost while it reprograms", LostAt75, 1,
       "Can not find the device, please make sure the device is\nconnected.", "Fail", false},
      {"never back after its restart", GoneAtRestart, 40, "Restarted, but device not found...", "Fail", false},
      {"back at once on its old firmware", BackAtOnce, 1, "Upload file fail, Please try again!", "Fail", true,
       "Upload file fail, Please try again!"},
  };
  UiDiagnosticForm *diagnosis = w.camera->findChild<UiDiagnosticForm *>();
  ASSERT_NE(diagnosis, nullptr);
  UiDiagnosticZivuForm *speakerphonePage = w.camera->findChild<UiDiagnosticZivuForm *>();
  ASSERT_NE(speakerphonePage, nullptr);
  QTemporaryDir folder;
  int build = 40;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(CoreWorld::waitFor(readyForAnUpdate, 60000));
    const bool speakerphone = row.camera == Speakerphone;
    // The user chooses the device in the window.
    QComboBox *devices = w.camera->findChild<QComboBox *>("comboDevice");
    ASSERT_NE(devices, nullptr);
    const int entry = devices->findText(speakerphone ? "ZIVU63" : "TL49A", Qt::MatchContains);
    ASSERT_GE(entry, 0);
    devices->setCurrentIndex(entry);
    ASSERT_TRUE(CoreWorld::waitFor([&] { return diagnosis->deviceName().contains(speakerphone ? "ZIVU63" : "TL49A"); }));
    if (speakerphone) {
      // The TL49A came back from its updates: the speakerphone's page names
      // no camera, and tells its own serial number once it is opened.
      QLabel *serial = speakerphonePage->findChild<QLabel *>("serialNumberLabel");
      EXPECT_FALSE(serial->text().contains(kIspCamera) || serial->text().contains(QLatin1String(kStreamCamera)))
          << serial->text().toStdString();
      w.camera->openDiagnosisPanel();
      // Read on the speakerphone's worker.
      EXPECT_TRUE(CoreWorld::waitFor([&] { return serial->text() == QLatin1String("S/N 2311020002"); }))
          << serial->text().toStdString();
    }
    if (row.previewed != w.camera->isCameraViewOn())
      w.camera->on_cameraButton_clicked();
    ASSERT_EQ(w.camera->isCameraViewOn(), row.previewed);
    UiFirmwareUpdateDialog::setClockDivisor(row.clockDivisor);
    bool pulled = false;
    const QMetaObject::Connection watch = QObject::connect(
        w.camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), [&](int cmd, const QString &text) {
          if (pulled || cmd != ZudAgent::CMD_REPT_ZUD_UPDATE)
            return;
          if ((row.camera == LostAt75 || row.camera == BackAtOnce) && text == "UPDATING,75")
            pulled = w.sim->unplug("isp-camera");
          // Before the camera's own restart takes it away: it never comes back.
          if (row.camera == GoneAtRestart && text == "UPDATING,90")
            pulled = w.sim->unplug("isp-camera");
          if (pulled && row.camera == BackAtOnce)
            QTimer::singleShot(300, [&] { w.sim->plug(ispCameraEntry()); });
        });
    UiFirmwareUpdateDialog *dialog = nullptr;
    if (speakerphone) {
      speakerphonePage->findChild<QPushButton *>("updateButton")->click();
      dialog = speakerphonePage->updateDialog;
    } else {
      diagnosis->findChild<QPushButton *>("updateButton")->click();
      dialog = diagnosis->firmwareDialog();
    }
    ASSERT_NE(dialog, nullptr);
    // The file the user picks (of the speakerphone's device type for it).
    const QString version = QString(speakerphone ? "1.0.0006.%1" : "1.0.2006.%1").arg(++build);
    QFile file(folder.filePath(version + ".dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3000; ++i)
      file.putChar(char(i * 13 + 1));
    file.close();
    dialog->uploadFirmware(version + ".dat", folder.path() + "/");
    // The dialog takes the file once the device's version, read when it
    // opened, has come back: the update starts then.
    ASSERT_TRUE(CoreWorld::waitFor(
        [&] { return w.agent->updatingCameraId() == (speakerphone ? "2311020002" : kIspCamera); }, 30000));
    if (!speakerphone) {
      // The camera takes the file, then the user lets it reprogram.
      QPushButton *proceed = dialog->findChild<QPushButton *>("downloadUpdateButton");
      ASSERT_TRUE(CoreWorld::waitFor([&] { return proceed->isVisible() && proceed->text() == "Continue"; }, 60000));
      proceed->click();
    }

    const QString word = finalWord(kPage, 90000);
    QObject::disconnect(watch);
    EXPECT_EQ(pulled, row.camera != Stays && !speakerphone);
    EXPECT_EQ(word.toStdString(), row.word);
    EXPECT_EQ(w.camera->isCameraViewOn(), row.previewed) << "the view as the user left it";
    EXPECT_EQ(w.agent->updatingCameraId(), speakerphone ? "2311020002" : kIspCamera) << "the device the web follows";
    EXPECT_TRUE(dialog->isVisible());
    QLabel *prompt = dialog->findChild<QLabel *>("promptLabel");
    QPushButton *ok = dialog->findChild<QPushButton *>("okButton");
    EXPECT_EQ(prompt->text().toStdString(), row.screen);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(CoreWorld::waitFor([&] { return listedOnTheWeb(kIspCamera) == row.listed; }, 30000))
        << "listed on the web: " << !row.listed;
    EXPECT_EQ(statusWord().toStdString(), row.word) << "once the list was read again";
    EXPECT_TRUE(takesRequests());
    if (row.afterOk) {
      // The dialog looks for the camera once more: it is listed, on its old
      // firmware, and the screen says what happened.
      ok->click();
      EXPECT_TRUE(CoreWorld::waitFor([&] { return ok->isVisible(); }));
      EXPECT_EQ(prompt->text().toStdString(), row.afterOk);
      EXPECT_TRUE(listedOnTheWeb(kIspCamera));
      EXPECT_EQ(statusWord().toStdString(), row.word);
      ok->click();
      EXPECT_FALSE(dialog->isVisible()) << "the second OK closes the dialog";
    }
    dialog->hide();
    if (!row.listed) {
      ASSERT_TRUE(w.sim->plug(ispCameraEntry()));
      ASSERT_TRUE(CoreWorld::waitFor([&] { return listedOnTheWeb(kIspCamera); }, 60000));
    }
  }
}

} // namespace

namespace {

// Stream 0 read from a thread of its own, as a web client reads it: the time
// each picture arrived, so that a pause shows even while the GUI thread is
// busy.
class PictureClock {
public:
  explicit PictureClock(quint16 port) {
    clock.start();
    reader = QThread::create([this, port] {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port);
      if (!socket.waitForConnected(3000))
        return;
      socket.write("GET / HTTP/1.0\r\n\r\n");
      QByteArray tail;
      while (!stopping) {
        if (!socket.waitForReadyRead(100)) {
          if (socket.state() != QAbstractSocket::ConnectedState)
            break;
          continue;
        }
        tail += socket.readAll();
        const int pictures = tail.count("--jvframeboundary");
        if (pictures == 0)
          continue;
        tail = tail.mid(tail.lastIndexOf("--jvframeboundary") + 1);
        QMutexLocker lock(&mutex);
        for (int i = 0; i < pictures; ++i)
          arrivals.append(clock.elapsed());
      }
      closed = true;
    });
    reader->start();
  }
  ~PictureClock() {
    stopping = true;
    reader->wait();
    delete reader;
  }
  qint64 now() const { return clock.elapsed(); }
  int count() {
    QMutexLocker lock(&mutex);
    return arrivals.size();
  }
  bool isClosed() const { return closed; }
  // The longest time without a picture between two moments.
  qint64 largestGap(qint64 from, qint64 to) {
    QMutexLocker lock(&mutex);
    qint64 last = from, gap = 0;
    for (qint64 at : arrivals) {
      if (at <= from || at > to)
        continue;
      gap = std::max(gap, at - last);
      last = at;
    }
    return std::max(gap, to - last);
  }

private:
  QElapsedTimer clock;
  QThread *reader = nullptr;
  QMutex mutex;
  QList<qint64> arrivals;
  std::atomic<bool> stopping{false};
  std::atomic<bool> closed{false};
};

// Stream 0 of the RH61 while the ISP camera is updated, whichever device is
// current when the update starts: the stream goes on with its own camera
// through the update, the camera's restart and the restart's end, without a
// stop notice.
TEST_F(UpdateEnd, StreamZeroDeliversThroughAnotherCamerasUpdateWhicheverDeviceIsCurrent) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const struct {
    const char *what;
    std::function<void()> before;
  } rows[] = {
      {"a read of the ISP camera first",
       [] { page("/setting?action=getcmdrange&UVCID=" + kIspCamera.toLatin1() + "&cmdtype=UVC&selector=1"); }},
      {"the ISP camera chosen in the window first",
       [&] { w.camera->setCurrentCamera(w.camera->findCameraBySerial(kIspCamera)); }},
      {"the streaming camera current", [] {}},
  };
  int version = 40;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(CoreWorld::waitFor(readyForAnUpdate, 60000));
    ASSERT_TRUE(WebWorld::json(page("/video?action=start&pushmode=1&UVCID=" + kStreamCamera))
                    .value("Result").toBool());
    int stopNotices = 0;
    const QMetaObject::Connection watch = QObject::connect(
        w.camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent),
        [&](int cmd, const QString &text) { stopNotices += cmd == ZudAgent::CMD_RUN_VIDEO_STOP && text.isEmpty(); });
    PictureClock pictures(w.agent->mjpegPort(0));
    // The page's own requests keep its stream alive; each also asks the
    // streaming camera something, whose answer must not wait for the update.
    qint64 slowestAnswer = 0;
    const auto pageWaits = [&](const std::function<bool()> &done, int timeoutMs) {
      return CoreWorld::waitFor(
          [&] {
            page("/list?action=listchanged");
            QElapsedTimer asked;
            asked.start();
            page("/setting?action=getcmdrange&UVCID=" + kStreamCamera + "&cmdtype=UVC&selector=1");
            slowestAnswer = std::max(slowestAnswer, asked.elapsed());
            return done();
          },
          timeoutMs);
    };
    ASSERT_TRUE(pageWaits([&] { return pictures.count() >= 10; }, 30000));
    row.before();

    const QByteArray newVersion = "1.0.2006." + QByteArray::number(++version);
    w.newTransfers();
    ASSERT_TRUE(startIspUpdate(newVersion));
    const qint64 started = pictures.now();
    QString word;
    ASSERT_TRUE(pageWaits(
        [&] {
          word = statusWord();
          return word != QLatin1String("Updating");
        },
        90000));
    EXPECT_EQ(word, "Success");
    // Past the end of the restart, whose list refresh may rebuild streams.
    const int atEnd = pictures.count();
    ASSERT_TRUE(pageWaits([&] { return pictures.count() >= atEnd + 60 || pictures.isClosed(); }, 30000));
    EXPECT_FALSE(pictures.isClosed());
    EXPECT_EQ(stopNotices, 0);
    // The list reads the camera that came back anew.
    EXPECT_TRUE(pageWaits([&] { return versionListedByAgent(kIspCamera) == newVersion; }, 30000))
        << qPrintable(versionListedByAgent(kIspCamera));
    // The speakerphone of this world never answers its version read: the
    // list reports the update sends must not wait for it each time. Each
    // wait is shorter than a loaded machine's pauses, so it is counted.
    const int versionReads =
        w.newTransfers().filter("dev=speakerphone kind=hid").filter(" dir=out ").filter("data=081114").size();
    EXPECT_EQ(versionReads, 0) << "the speakerphone's version, read again while it stayed plugged in";
    EXPECT_LT(pictures.largestGap(started, pictures.now()), kNoFreezeMs);
    EXPECT_LT(slowestAnswer, kNoFreezeMs) << "a command to the streaming camera";
    QObject::disconnect(watch);
    page("/video?action=stop");
  }
}

} // namespace
