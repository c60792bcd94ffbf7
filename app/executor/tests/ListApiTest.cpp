// The "/list" door of the web API through the real HTTP server: device
// lists, change polling, the current camera, the application queries, the
// page session's 11-second rule and the push stream it keeps alive.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include "DBTool.h"
#include "OtaFirmwareEntry.h"
#include "RestartMarker.h"
#include "WebWorld.h"

namespace {

using Reply = vuritest::HttpReply;

class ListApi : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WebWorld::get(); }
  static Reply get(const QByteArray &target) { return WebWorld::get().get(target); }
  static QJsonObject json(const QByteArray &target) { return WebWorld::json(get(target)); }
};

TEST_F(ListApi, GetListDescribesTheConnectedCameras) {
  CoreWorld &w = CoreWorld::get();
  const QString serial = QLatin1String(CoreWorld::kCameraSerial);
  const QList<AgentCameraInfo> cameras = w.agent->cameraList();
  ASSERT_FALSE(cameras.isEmpty());
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vuri/Vuri_Voda");
  ASSERT_TRUE(DBTool::getInstance()->DBInsertCameraName(serial, QStringLiteral("Front of room")));
  // An update entry for the camera, and one for a camera that is not there.
  const AgentCameraInfo &camera = cameras.first();
  w.agent->setOtaFirmwareList({{"other", camera.FwType, "9.9", "", ""},
                               {camera.ProductTag, camera.FwType, "2.5.1", "1.0", "2.0"}});

  const Reply reply = get("/list?action=getlist");
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  const QJsonObject list = WebWorld::json(reply);
  EXPECT_EQ(list["Count"].toInt(), cameras.size());
  EXPECT_FALSE(list.contains("Result")) << "a document of its own, not the reply form";
  EXPECT_EQ(list["isRunChromiumBrowser"].toInt(-1), 0);
  EXPECT_TRUE(list["VcInstalled"].isDouble());
  EXPECT_TRUE(list["SwVer"].isString());
  const QJsonObject first = list["List"].toArray().at(0).toObject();
  EXPECT_EQ(first["UvcId"].toString(), serial);
  EXPECT_EQ(first["DevType"].toString(), camera.DevModel);
  EXPECT_EQ(first["Status"].toString(), "Ready");
  EXPECT_EQ(first["CameraName"].toString(), "Front of room");
  EXPECT_EQ(first["OtaFwVer"].toString(), "2.5.1");
  EXPECT_EQ(first["ForceUpdateStartVer"].toString(), "1.0");
  EXPECT_EQ(first["ForceUpdateEndVer"].toString(), "2.0");
  EXPECT_TRUE(first["DiagImageSupport"].isBool());
  EXPECT_TRUE(first["VideoSupport"].isDouble());

  // No matching entry any more: the versions are empty, not left over.
  w.agent->setOtaFirmwareList({{"other", camera.FwType, "9.9", "", ""}});
  const QJsonObject again = json("/list?action=getlist")["List"].toArray().at(0).toObject();
  EXPECT_EQ(again["OtaFwVer"].toString("<missing>"), "");
  EXPECT_EQ(again["ForceUpdateStartVer"].toString("<missing>"), "");

  // Only devices of the PX family go to central managers; the test world has none.
  // The first call asks every camera for its reboot and log support, up to
  // 3 s each.
  const QJsonObject hm = WebWorld::json(WebWorld::get().get("/list?action=hmgetlist", 60000));
  EXPECT_EQ(hm["Count"].toInt(-1), 0);
  EXPECT_TRUE(hm["List"].isArray());
  EXPECT_TRUE(hm.contains("JvId"));
}

TEST_F(ListApi, CurrentCameraAndChangePolling) {
  CoreWorld &w = CoreWorld::get();
  const QByteArray serial = CoreWorld::kCameraSerial;
  // Missing or field-shifting ids are refused; the current camera stays.
  for (const QByteArray &target : {QByteArray("/list?action=set"), QByteArray("/list?action=set&uvcid=1,2"),
                                   QByteArray("/list?action=set&uvcid=1%7C2")}) {
    const QJsonObject reply = json(target);
    EXPECT_EQ(reply["Reason"].toString(), "ERROR_PARAM") << target.toStdString();
    EXPECT_EQ(reply["Result"].toBool(true), false);
  }
  EXPECT_EQ(w.agent->getCurrentUvcId(), serial);
  EXPECT_EQ(json("/list?action=set&uvcid=" + serial)["Reason"].toString(), "OK");

  w.agent->receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
  EXPECT_EQ(json("/list?action=set&uvcid=4711")["Reason"].toString(), "UPDATING");
  w.agent->receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));
  EXPECT_EQ(w.agent->getCurrentUvcId(), serial);

  json("/list?action=listchanged"); // consume what start-up left
  QFile marker(restartMarkerPath());
  QDir().mkpath(QFileInfo(marker).path());
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  EXPECT_EQ(json("/list?action=listchanged")["Reason"].toString(), "WebRefresh");
  EXPECT_FALSE(QFile::exists(restartMarkerPath()));
  const QJsonObject quiet = json("/list?action=listchanged");
  EXPECT_EQ(quiet["Reason"].toString(), "OK");
  EXPECT_EQ(quiet["Result"].toBool(true), false);
}

TEST_F(ListApi, ApplicationQueriesAnswerWithoutADevicePresent) {
  CoreWorld &w = CoreWorld::get();
  EXPECT_EQ(json("/list?action=getappstate")["State"].toString(), "Working");
  const QJsonObject w32 = json("/list?action=getw32info");
  EXPECT_EQ(w32["Result"].toBool(), true);
  for (const char *name : {"SerialNumber", "ConsoleVersion", "Vant58Version"})
    EXPECT_EQ(w32[name].toString("<missing>"), "") << name;
  EXPECT_EQ(json("/list?action=isw32device")["IsW32"].toBool(true), false);
  const QJsonObject mode = json("/list?action=getmode");
  EXPECT_EQ(mode["Mode"].toInt(-1), 0);
  EXPECT_EQ(mode["DevType"].toString("<missing>"), "");
  EXPECT_TRUE(json("/list?action=getip")["IpAddress"].isString());
  EXPECT_EQ(json("/list?action=getmacandip")["IPandMacAddress"].toString().count('|'), 2);

  // The virtual stream: user names default to "admin"; "|" would shift fields.
  QStringList sent;
  const QMetaObject::Connection watch =
      QObject::connect(w.agent, &ZudAgent::sendCmdToManager, [&](int cmd, const QString &text) {
        if (cmd == ZudAgent::CMD_START_VC || cmd == ZudAgent::CMD_STOP_VC)
          sent << QStringLiteral("%1:%2").arg(cmd).arg(text);
      });
  const QJsonObject start = json("/list?action=startvc");
  EXPECT_EQ(start["Result"].toBool(true), false) << "no network camera at an empty address";
  EXPECT_FALSE(start["Reason"].toString().isEmpty());
  EXPECT_EQ(json("/list?action=startvc&name=a%7Cb")["Reason"].toString(), "ERROR_PARAM");
  EXPECT_EQ(json("/list?action=stopvc&name=cam1")["Reason"].toString(), "OK");
  CoreWorld::waitFor([&] { return sent.size() >= 2; }, 30000);
  QObject::disconnect(watch);
  EXPECT_EQ(sent, QStringList({"600:||admin||||admin|", "601:cam1"}));

  const Reply closed = get("/list?action=chromiumbrowserclosed");
  EXPECT_EQ(closed.status, 200);
  EXPECT_TRUE(closed.body.isEmpty());
  const Reply unknown = get("/list?action=GETLIST");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.body.contains("UNKNOWN_ACTION"));
}

TEST_F(ListApi, AZoomToValuePressLearnsTheZoomRange) {
  CoreWorld &w = CoreWorld::get();
  const QString serial = QLatin1String(CoreWorld::kCameraSerial);
  const QStringList range = w.ask(ZudAgent::CMD_GET_ZUD_PTZ_RANGE, serial).split(',');
  ASSERT_EQ(range.size(), 7);
  const int zoomMax = range[5].toInt(), zoomMin = range[6].toInt();
  ASSERT_GT(zoomMax, zoomMin);
  QStringList sent;
  const QMetaObject::Connection watch =
      QObject::connect(w.agent, &ZudAgent::sendCmdToManager, [&](int cmd, const QString &text) {
        if (cmd == ZudAgent::CMD_SET_ZUD_PTZ_VALUE)
          sent << text;
      });
  // As the PTZ repeat thread presses it.
  vuritest::onHandlerThread<bool>([&] {
    w.agent->RunZoomValue(serial, 50);
    return true;
  });
  CoreWorld::waitFor([&] { return !sent.isEmpty(); }, 30000);
  QObject::disconnect(watch);
  const int z = zoomMin + int(50.0f * ((float(zoomMax) - float(zoomMin)) / 100.0f));
  EXPECT_EQ(sent, QStringList{QStringLiteral("%1,65535,65535,%2").arg(serial).arg(z)});
}

TEST_F(ListApi, APageSessionIsFreeAfterElevenQuietSeconds) {
  EXPECT_EQ(json("/list?action=checksession&session=A")["Reason"].toString(), "OK");
  EXPECT_EQ(json("/list?action=checksession&session=A")["Reason"].toString(), "OK");
  QElapsedTimer quiet;
  quiet.start();
  EXPECT_EQ(json("/list?action=checksession&session=B")["Reason"].toString(), "Used");
  // Refused polls do not keep the other page's session alive.
  bool taken = false;
  while (!taken && quiet.elapsed() < 60000) {
    taken = json("/list?action=checksession&session=B")["Reason"].toString() == "OK";
    if (!taken)
      CoreWorld::waitFor([] { return false; }, 500);
  }
  ASSERT_TRUE(taken);
  EXPECT_GE(quiet.elapsed(), 10000);
  EXPECT_EQ(json("/list?action=checksession&session=A")["Reason"].toString(), "Used");
}

// Frames an ffmpeg reading the push stream has decoded so far.
class StreamReader {
public:
  explicit StreamReader(quint16 port) {
    ffmpeg.setProgram(QStandardPaths::findExecutable("ffmpeg"));
    ffmpeg.setArguments({"-hide_banner", "-nostats", "-loglevel", "error", "-f", "mpjpeg", "-i",
                         QStringLiteral("http://127.0.0.1:%1/").arg(port), "-f", "null", "-", "-progress",
                         "pipe:1", "-stats_period", "0.2"});
    QObject::connect(&ffmpeg, &QProcess::readyReadStandardOutput, [this] {
      for (const QByteArray &line : ffmpeg.readAllStandardOutput().split('\n'))
        if (line.startsWith("frame="))
          frames = line.mid(6).trimmed().toInt();
    });
    ffmpeg.start();
  }
  ~StreamReader() {
    ffmpeg.kill();
    ffmpeg.waitForFinished(10000);
  }
  bool started() { return ffmpeg.waitForStarted(10000); }
  QProcess ffmpeg;
  int frames = 0;
};

TEST_F(ListApi, PagePollsKeepAPushStreamAliveAndItStopsWhenTheyEnd) {
  if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
    GTEST_SKIP() << "needs ffmpeg";
  CoreWorld &w = CoreWorld::get();
  // The page polls every second, from before the start until well beyond
  // the quiet limit after the first frame.
  const auto poll = [&] {
    EXPECT_EQ(json("/list?action=checksession&session=page")["Reason"].toString(), "OK");
    CoreWorld::waitFor([] { return false; }, 1000);
  };
  poll();
  ASSERT_EQ(json("/video?action=start&pushmode=1")["Reason"].toString(), "OK");
  StreamReader reader(w.agent->mjpegPort(0));
  ASSERT_TRUE(reader.started());
  QElapsedTimer waiting;
  waiting.start();
  while (reader.frames == 0 && waiting.elapsed() < 60000) {
    poll();
    ASSERT_EQ(w.agent->streamState(0), 0) << "stopped while the page polled";
  }
  ASSERT_GT(reader.frames, 0) << "no frame reached ffmpeg";

  QElapsedTimer polling;
  polling.start();
  while (polling.elapsed() < 32000) {
    poll();
    ASSERT_EQ(w.agent->streamState(0), 0) << "stopped while the page polled, after " << polling.elapsed() << " ms";
  }
  const int framesAfterPolling = reader.frames;
  waiting.restart();
  while (reader.frames <= framesAfterPolling && waiting.elapsed() < 60000)
    poll();
  EXPECT_GT(reader.frames, framesAfterPolling) << "the stream still runs after 32 s of polls";
  ASSERT_EQ(w.agent->streamState(0), 0);

  // Without polls the stream ends on its own.
  EXPECT_TRUE(CoreWorld::waitFor([&] { return w.agent->streamState(0) != 0; }, 60000));
}

} // namespace
