// From a web request to the simulated camera and back: the real HTTP server
// with the PTZ and video handlers, the agent, the executor and the camera
// window over the test devices.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpSocket>
#include <memory>

#include "CoreWorld.h"
#include "HttpServer.h"
#include "PtzThread.h"

namespace {

using Reply = vuritest::HttpReply;


class WebApi : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    CoreWorld &w = CoreWorld::get();
    QFile file(QDir::home().filePath("httpSettings.ini"));
    file.open(QIODevice::WriteOnly);
    file.write("[listener]\nhost=127.0.0.1\nhttpPort=0\nhttpsPort=0\n");
    file.close();
    ptzThread = new PtzThread;
    ptzThread->start();
    server = new HttpServer(ptzThread, file.fileName());
    QObject::connect(w.agent, &ZudAgent::receiveVideoToWeb, server, &HttpServer::onReceiveVideo);
    QObject::connect(w.agent, &ZudAgent::receiveImageToWeb, server, &HttpServer::onReceiveImage);
    // The agent learns the camera list from the executor.
    w.agent->sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, QString(), 0, 0);
    CoreWorld::waitFor([&] { return !w.agent->getCurrentUvcId().isEmpty(); });
  }

  // One request from a thread of its own, as a browser would send it while
  // the GUI thread runs the core.
  static Reply get(const QByteArray &target) {
    return vuritest::httpGet(server->port(0), target, "localhost", 12000);
  }

  static PtzThread *ptzThread;
  static HttpServer *server;
};
PtzThread *WebApi::ptzThread = nullptr;
HttpServer *WebApi::server = nullptr;

QString transfers(CoreWorld &w) {
  QStringList out;
  for (const QString &line : w.newTransfers())
    if (line.contains(QLatin1String("dir=out")))
      out << line.section(QLatin1String("sel="), 1).section(QLatin1Char(' '), 0, 0) + QLatin1Char(':') +
                 line.section(QLatin1String("data="), 1).section(QLatin1Char(' '), 0, 0).toLower();
  return out.join(QLatin1Char(' '));
}

TEST_F(WebApi, PtzActionsMoveTheCurrentCamera) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_EQ(w.agent->getCurrentUvcId(), CoreWorld::kCameraSerial);
  struct Case {
    const char *target;
    const char *journal; // "<selector>:<data>" of the transfers it causes
  } cases[] = {
      {"/ptz?action=setpreset&index=1", "18:000100"},
      {"/ptz?action=gopreset&index=1", "18:010100"},
      {"/ptz?action=clearpreset&index=1", "18:020100"},
      {"/ptz?action=up1", "27:00010101"},
      {"/ptz?action=up0", "27:00010001"},
      {"/ptz?action=zoomin1", "28:010001"},
      {"/ptz?action=zoomin0", "28:000001"},
      {"/ptz?action=left1", "27:ff010001"},
      {"/ptz?action=left1", ""}, // the same move again sends nothing
      {"/ptz?action=left0", "27:00010001"},
      // Asked back to back (as two clients or a room controller do): both
      // kinds move; a release stops each motion under way, and the second
      // release stops the zoom, its kind, again.
      {"/ptz?action=left1 /ptz?action=zoomin1", "27:ff010001 28:010001"},
      {"/ptz?action=left0", "27:00010001 28:000001"},
      {"/ptz?action=zoomin0", "28:000001"},
      // A separator inside a value would shift the command's fields.
      {"/ptz?action=gopreset&index=1,2", ""},
  };
  w.newTransfers();
  for (const Case &c : cases) {
    for (const QByteArray &target : QByteArray(c.target).split(' ')) {
      const Reply reply = get(target);
      EXPECT_EQ(reply.status, 200) << target.constData();
    }
    // A move goes through the repeat thread's cycle and a queued command: its
    // transfer may come well after the answer on a loaded machine.
    QString sent;
    const auto more = [&] {
      const QString t = transfers(w);
      if (!t.isEmpty())
        sent += (sent.isEmpty() ? QString() : QStringLiteral(" ")) + t;
      return sent.size() >= int(qstrlen(c.journal));
    };
    CoreWorld::waitFor(more, 30000);
    CoreWorld::waitFor([] { return false; }, 250); // nothing more may follow
    more();
    EXPECT_EQ(sent.toStdString(), c.journal) << c.target;
  }
  EXPECT_TRUE(get("/ptz?action=gopreset&index=1,2").body.contains("ERROR_PARAM"));
  // Unknown or garbled action words are a client error; nothing moves.
  for (const char *target : {"/ptz?action=UP1", "/ptz?action=%00%ff", "/ptz"}) {
    const Reply reply = get(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_TRUE(reply.body.contains("UNKNOWN_ACTION")) << target;
  }
  CoreWorld::waitFor([] { return false; }, 250);
  EXPECT_EQ(transfers(w).toStdString(), "");
  EXPECT_TRUE(get("/ptz?action=up1").body.isEmpty());
}

// Preset numbers that are not one of the camera's (0 to 255) are refused
// before any command is sent; nothing reaches the camera.
TEST_F(WebApi, BadPresetIndexesAreRefused) {
  CoreWorld &w = CoreWorld::get();
  const char *const bad[] = {"abc", "-1", "4096", "256", "99999999999999999999", "", "1.5",
                             "+1", "%201", "1%20", "0x1", "1e2", "%00", "%EF%BC%91"};
  w.newTransfers();
  for (const char *action : {"setpreset", "gopreset", "clearpreset"}) {
    for (const char *index : bad) {
      const QByteArray target = QByteArray("/ptz?action=") + action + "&index=" + index;
      const Reply reply = get(target);
      EXPECT_EQ(reply.status, 200) << target.constData();
      EXPECT_TRUE(reply.body.contains("ERROR_PARAM")) << target.constData();
    }
    EXPECT_TRUE(get(QByteArray("/ptz?action=") + action).body.contains("ERROR_PARAM")) << action;
  }
  // A good request after them: once its transfer arrived, the journal shows
  // that it is the only preset transfer (commands run in the order they
  // were sent). Moves of the repeat thread may come and go meanwhile.
  EXPECT_TRUE(get("/ptz?action=gopreset&index=255").body.isEmpty());
  QStringList presets;
  CoreWorld::waitFor(
      [&] {
        for (const QString &t : transfers(w).split(QLatin1Char(' '), Qt::SkipEmptyParts))
          if (t.startsWith(QLatin1String("18:")))
            presets << t;
        return !presets.isEmpty();
      },
      30000);
  EXPECT_EQ(presets.join(QLatin1Char(' ')).toStdString(), "18:01ff00");
}

TEST_F(WebApi, SetPtzValueAndTrackingTargets) {
  CoreWorld &w = CoreWorld::get();
  get("/ptz?action=setptzvalue&UVCID=2311010001&PanValue=30&TiltValue=10&ZoomValue=20");
  // The command is queued to the core: on a loaded machine it may run well after the answer.
  CoreWorld::waitFor([&] { return w.ask(ZudAgent::CMD_GET_ZUD_PTZ_VALUE, "2311010001") == "2311010001,30,10,20"; });
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_VALUE, "2311010001"), "2311010001,30,10,20");
  // A value that is no integer is refused; the camera keeps its position.
  for (const char *value : {"abc", "1.5", "-", "0x10", "%2010", "99999999999"}) {
    const QByteArray target =
        QByteArray("/ptz?action=setptzvalue&UVCID=2311010001&PanValue=") + value + "&TiltValue=1&ZoomValue=2";
    EXPECT_TRUE(get(target).body.contains("ERROR_PARAM")) << value;
  }
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_VALUE, "2311010001"), "2311010001,30,10,20");
  const Reply targets = get("/ptz?action=getraviktrackingtargets&UVCID=2311010001");
  EXPECT_TRUE(targets.body.contains("\"Result\": true"));
  EXPECT_TRUE(targets.body.contains("TrackingTargetIndex"));
  EXPECT_EQ(targets.header("Content-Type"), "application/json");
}

TEST_F(WebApi, PresetImageIsServedOnceThenFails) {
  CoreWorld &w = CoreWorld::get();
  EXPECT_TRUE(get("/ptz?action=getpresetimage&presetid=2&bufferid=4").body.contains("\"Result\": true"));
  EXPECT_TRUE(get("/ptz?action=getpresetimage&presetid=2&bufferid=12").body.contains("ERROR_PARAM"));
  // The camera's picture of the preset, as the facade's worker hands it on.
  w.camera->executor()->onGetPresetImage(QByteArray("\xff\xd8preset\xff\xd9"), 2, CoreWorld::kCameraSerial, 4);
  const Reply first = get("/ptz?action=show&bufferid=4");
  EXPECT_EQ(first.header("camera-status"), "OK");
  EXPECT_EQ(first.header("preset-index"), "2");
  EXPECT_EQ(first.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(first.body, QByteArray("\xff\xd8preset\xff\xd9"));
  const Reply second = get("/ptz?action=show&bufferid=4");
  EXPECT_EQ(second.header("camera-status"), "FAIL");
  EXPECT_TRUE(second.body.isEmpty());
  // An empty picture is no picture.
  w.agent->receiveImageFromManager(ipc_frame{ipc_frame::kMagic, 0, 5, 1, 0, CoreWorld::kCameraSerial, ""});
  EXPECT_EQ(get("/ptz?action=show&bufferid=5").header("camera-status"), "FAIL");
}

TEST_F(WebApi, VideoStartShowPauseResumeStop) {
  EXPECT_EQ(get("/video?action=show").header("camera-status"), "FAIL") << "no frame before the start";
  const Reply start = get("/video?action=start");
  EXPECT_TRUE(start.body.contains("\"Reason\": \"OK\"")) << start.body.toStdString();
  // The core's no-picture frame replaces the snapshot at the start; the
  // camera's pictures follow.
  EXPECT_TRUE(get("/video?action=show").body.isEmpty());
  Reply picture;
  CoreWorld::waitFor([&] {
    picture = get("/video?action=show");
    return !picture.body.isEmpty();
  });
  EXPECT_EQ(picture.header("camera-status"), "OK");
  EXPECT_EQ(picture.header("camera-id"), CoreWorld::kCameraSerial);
  EXPECT_EQ(picture.header("stream-index"), "0");
  const QImage image = QImage::fromData(picture.body, "JPEG");
  EXPECT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 0);

  for (const char *target : {"/video?action=pause", "/video?action=resume", "/video?action=stop"}) {
    const Reply reply = get(target);
    EXPECT_TRUE(reply.body.contains("\"Result\": true")) << target;
  }
  EXPECT_TRUE(get("/video?action=start&UVCID=1,2").body.contains("ERROR_PARAM"));
}

TEST_F(WebApi, SetQualitySizeIsKeptForLaterStartsAndHalmStateIsLocal) {
  CoreWorld &w = CoreWorld::get();
  QStringList starts;
  const QMetaObject::Connection watch =
      QObject::connect(w.agent, &ZudAgent::sendCmdToManager, [&](int cmd, const QString &text) {
        if (cmd == ZudAgent::CMD_RUN_VIDEO_START)
          starts << text;
      });
  const QString camera = QLatin1String(CoreWorld::kCameraSerial);
  EXPECT_TRUE(get("/video?action=setquality&level=medium").body.contains("\"Result\": true"));
  get("/video?action=stop");
  EXPECT_TRUE(get("/video?action=start").body.contains("\"Result\": true"));
  // A level that names no size stops the web stream and starts nothing.
  EXPECT_TRUE(get("/video?action=setquality&level=huge").body.contains("\"Result\": true"));
  get("/video?action=setquality&level=low");
  get("/video?action=stop");
  CoreWorld::waitFor([&] { return starts.size() >= 3; });
  QObject::disconnect(watch);
  EXPECT_EQ(starts, QStringList({camera + ",0,30,1280,720", camera + ",0,30,1280,720", camera + ",0,30,640,360"}))
      << "a later start reuses the web stream's size";
  EXPECT_TRUE(get("/video?action=gethalmstate").body.contains("\"HalmState\": false"));
}

TEST_F(WebApi, FeatureModeActionsSendOneCommandEach) {
  CoreWorld &w = CoreWorld::get();
  QStringList sent;
  const QMetaObject::Connection watch = QObject::connect(
      w.agent, &ZudAgent::sendCmdToManager,
      [&](int cmd, const QString &text) { sent << QStringLiteral("%1:%2").arg(cmd).arg(text); });
  const QString camera = QLatin1String(CoreWorld::kCameraSerial);
  const struct {
    const char *target;
    QString command;
  } cases[] = {
      {"/video?action=startvcstream&pushmode=1", "602:"},
      {"/video?action=stopvcstream", "603:"},
      {"/video?action=startksc", "604:" + camera},
      {"/video?action=stopksc", "605:" + camera},
      {"/video?action=startkscstream&mode=auto", "606:auto"},
      {"/video?action=stopkscstream", "607:"},
      {"/video?action=startsg", "608:" + camera},
      {"/video?action=stopsg", "609:" + camera},
      {"/video?action=startsgstream", "610:"},
      {"/video?action=stopsgstream", "611:"},
      {"/video?action=startsd&layout=pip_tr&device1=A&device2=B", "612:3,A,B"},
      {"/video?action=startsd&layout=dual&device1=a,b", "612:1,a:b"},
      {"/video?action=startsd&layout=Dual", "612:0,"},
      {"/video?action=stopsd", "613:"},
      {"/video?action=startsdm1", "614:"},
      {"/video?action=stopsdm1", "615:"},
      {"/video?action=startsdm2", "616:1"},
      {"/video?action=startsdm2&mode=2", "616:2"},
      {"/video?action=stopsdm2", "617:0"},
      {"/video?action=setsdm2mode&mode=3", "618:3"},
  };
  for (const auto &c : cases) {
    sent.clear();
    const Reply reply = get(c.target);
    EXPECT_TRUE(reply.body.contains("\"Result\": true")) << c.target;
    CoreWorld::waitFor([&] { return !sent.isEmpty(); });
    EXPECT_EQ(sent.value(0), c.command) << c.target;
  }
  QObject::disconnect(watch);
  // The waiting starts hand on the camera window's answer: the camera, its
  // keystone switch and its polygon.
  EXPECT_TRUE(get("/video?action=startksc").body.contains("\"Status\": \"" + camera.toUtf8() + ",0,"));
  get("/video?action=stopksc");
}

TEST_F(WebApi, BusyApplicationAnswersUpdating) {
  CoreWorld &w = CoreWorld::get();
  // The core reports a camera firmware update.
  w.agent->receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
  w.newTransfers();
  const Reply video = get("/video?action=start");
  EXPECT_TRUE(video.body.contains("UPDATING")) << video.body.toStdString();
  const Reply ptz = get("/ptz?action=gopreset&index=1");
  EXPECT_EQ(ptz.status, 200);
  EXPECT_TRUE(ptz.body.isEmpty());
  CoreWorld::waitFor([] { return false; }, 200);
  EXPECT_EQ(transfers(w).toStdString(), "");
  w.agent->receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
}

} // namespace
