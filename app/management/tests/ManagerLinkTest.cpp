// The manager link against an in-process WebSocket peer on a port of the
// system's choosing, with a stand-in core behind the agent: the opening
// exchange and login, keep-alive and clock, the dispatcher's answers and the
// requests that reach the core, video, the setting pages, and the version,
// update and device-object answers.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeCore.h"
#include "PtzThread.h"
#include "TestHttpsServer.h"
#include "TestSupport.h"
#include "Updater.h"
#include "WebSocketClient.h"
#include "ZudAgent.h"
#include "silentserver.h"

namespace {

// The manager's end: records the path asked for, every text frame (as JSON
// when it is JSON) and every binary frame.
class Manager : public QObject {
public:
  Manager() : server(QStringLiteral("manager"), QWebSocketServer::NonSecureMode) {
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QWebSocketServer::newConnection, this, [this] {
      peer = server.nextPendingConnection();
      path = peer->requestUrl().path();
      connect(peer, &QWebSocket::textMessageReceived, this, [this](const QString &t) {
        texts << t;
        frames << QJsonDocument::fromJson(t.toUtf8()).object();
      });
      connect(peer, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &b) { binaries << b; });
    });
  }
  int port() const { return server.serverPort(); }
  void send(const QJsonObject &request) {
    QJsonObject r = request;
    r.insert("Sender", "Vazozorode2");
    peer->sendTextMessage(QString::fromUtf8(QJsonDocument(r).toJson()));
  }
  // The first frame of cmd at or after position from, waiting for it.
  QJsonObject await(const QString &cmd, int from = 0) {
    QJsonObject found;
    waitFor([&] {
      for (int i = from; i < frames.size(); ++i)
        if (frames.at(i).value("Cmd").toString() == cmd) {
          found = frames.at(i);
          return true;
        }
      return false;
    });
    return found;
  }

  QWebSocketServer server;
  QWebSocket *peer = nullptr;
  QString path;
  QStringList texts;
  QList<QJsonObject> frames;
  QList<QByteArray> binaries;
};

// The process-wide agent, with its stream servers on ports of the system's
// choosing.
ZudAgent *agent() {
  static ZudAgent *instance = new ZudAgent(AgentPorts{0, 0});
  return instance;
}

// One connected link with its manager, core and camera "cam".
struct World {
  World() : zud(agent()), core(zud) {
    zud->receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "READY");
    zud->receiveCmdFromManager(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("cam", "RH61"));
    // The agent's notices reach the link as the Agent wires them.
    QObject::connect(zud, &ZudAgent::receiveVideoToHalm, &link, &WebSocketClient::onReceiveVideo,
                     Qt::DirectConnection);
    QObject::connect(zud, &ZudAgent::videoErrorToHalm, &link, &WebSocketClient::onVideoError);
    QObject::connect(zud, &ZudAgent::videoStopToHalm, &link, &WebSocketClient::onVideoStop);
    QObject::connect(zud, &ZudAgent::getSettingHtml, &link, &WebSocketClient::onGetSettingHtml);
    QObject::connect(zud, &ZudAgent::setSettingResult, &link, &WebSocketClient::onSetSettingResult);
    QObject::connect(zud, &ZudAgent::updateZudFwFailed, &link, &WebSocketClient::onUpdateZudFwFailed);
    QObject::connect(zud, &ZudAgent::updateZudFwFinished, &link, &WebSocketClient::onUpdateZudFwFinished);
    link.setUuid("uuid-1");
    link.setSocketType(2);
    link.setInviteInfo("4711");
    link.open("127.0.0.1", manager.port(), true);
    ok = waitFor([&] { return manager.peer && link.state() == QAbstractSocket::ConnectedState; }) &&
         !manager.await("Login").isEmpty();
  }
  int request(const QJsonObject &r) {
    const int from = manager.frames.size();
    manager.send(r);
    return from;
  }

  ZudAgent *zud;
  FakeCore core;
  Manager manager;
  PtzThread ptz;
  WebSocketClient link{nullptr, &ptz};
  bool ok = false;
};

QJsonObject req(int seq, const QString &cmd, const QString &type, const QJsonValue &data,
                const QString &dataType = "Json") {
  return {{"Sequence", seq}, {"Cmd", cmd}, {"CmdType", type}, {"Data", data}, {"DataType", dataType}};
}

} // namespace

TEST(ManagerLink, LoginKeepAliveAndClockWithTheCodeOutOfTheLog) {
  LogCapture log;
  World w;
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.manager.path, "/App2Socket");
  const QJsonObject login = w.manager.await("Login");
  EXPECT_EQ(login.value("Sequence").toInt(-1), 0);
  EXPECT_FALSE(login.contains("Clock"));
  EXPECT_EQ(login.value("Data").toObject().value("AccessCode").toString(), QString(QByteArray("4711").toBase64()));
  EXPECT_EQ(login.value("Data").toObject().value("PcId").toString(), "uuid-1");
  // The frame is indented JSON with sorted keys.
  EXPECT_TRUE(w.manager.texts.first().startsWith("{\n    \"Cmd\": \"Login\""));

  w.link.sendKeepAlive();
  w.link.sendKeepAlive();
  const QJsonObject first = w.manager.await("KeepAlive");
  const QJsonObject second = w.manager.await("KeepAlive", w.manager.frames.indexOf(first) + 1);
  EXPECT_EQ(first.value("Sequence").toInt(-1), 0);
  EXPECT_EQ(second.value("Sequence").toInt(-1), 1);
  EXPECT_EQ(first.value("Clock").toInt(-1), 0);
  EXPECT_EQ(first.value("CmdType").toString(), "Ack");
  EXPECT_TRUE(w.link.isAlive());

  // A lag report sets half the round trip, truncated; a text reads 0.
  const struct {
    QJsonValue data;
    int lag;
  } lags[] = {{41, 20}, {-41, -20}, {"41", 0}};
  for (const auto &c : lags) {
    w.manager.send(req(3, "Clock", "Ret", c.data, "Number"));
    EXPECT_TRUE(waitFor([&] { return log.contains(QString("[agent]time lag:  %1").arg(c.lag)); }));
    EXPECT_EQ(w.link.currentClockLag(), c.lag);
  }
  // Clock Set is answered without a clock; later messages count from it.
  int from = w.request(req(8, "Clock", "Set", QJsonValue(), "None"));
  const QJsonObject clock = w.manager.await("Clock", from);
  EXPECT_EQ(clock.value("Sequence").toInt(), 8);
  EXPECT_EQ(clock.value("CmdType").toString(), "Res");
  EXPECT_FALSE(clock.contains("Clock"));

  const QString encoded = QString(QByteArray("4711").toBase64());
  for (const QString &line : log.lines()) {
    EXPECT_FALSE(line.contains("4711")) << line.toStdString();
    EXPECT_FALSE(line.contains(encoded)) << line.toStdString();
  }
}

TEST(ManagerLink, DispatcherAnswersUnknownWordsAndNotices) {
  World w;
  ASSERT_TRUE(w.ok);
  int from = w.request(req(12, "Teleport", "Get", "cam"));
  QJsonObject unknown = w.manager.await("Teleport", from);
  EXPECT_EQ(unknown.value("Data").toString(), "UnknownCMD");
  EXPECT_EQ(unknown.value("Sequence").toInt(), 12);
  EXPECT_EQ(unknown.value("CmdType").toString(), "Res");
  from = w.request(req(13, "ptzinfo", "Get", "cam"));
  EXPECT_EQ(w.manager.await("ptzinfo", from).value("Data").toString(), "UnknownCMD");
  // Not JSON at all: answered with an empty word and Sequence 0.
  from = w.manager.frames.size();
  w.manager.peer->sendTextMessage("SendRequestCompleted ");
  const QJsonObject notJson = w.manager.await("", from);
  EXPECT_EQ(notJson.value("Data").toString(), "UnknownCMD");
  EXPECT_EQ(notJson.value("Sequence").toInt(-1), 0);

  // Session echo, then a break-up that answers first and closes after.
  from = w.request(req(14, "SessionId", "Set", "s-9", "String"));
  const QJsonObject echo = w.manager.await("SessionId", from);
  EXPECT_EQ(echo.value("CmdType").toString(), "Echo");
  EXPECT_EQ(echo.value("Data").toString(), "s-9");

  // The pairing answer is the reply of command 900 and closes the link.
  QSignalSpy toAgent(&w.link, &WebSocketClient::sendCmdToAgent);
  w.manager.peer->sendTextMessage("SendRequestCompleted");
  EXPECT_TRUE(waitFor([&] { return toAgent.count() == 1; }));
  EXPECT_EQ(toAgent.at(0).at(0).toInt(), 900);
  EXPECT_TRUE(waitFor([&] { return w.link.state() == QAbstractSocket::UnconnectedState; }));
}

TEST(ManagerLink, PairNoticeHandsTheCodeOnAndStaysOutOfTheLog) {
  LogCapture log;
  World w;
  ASSERT_TRUE(w.ok);
  QSignalSpy invite(&w.link, &WebSocketClient::connectWebSocket);
  w.manager.peer->sendTextMessage("RazozaConnectToHalmByPair!code-99");
  ASSERT_TRUE(waitFor([&] { return invite.count() == 1; }));
  EXPECT_EQ(invite.at(0).at(0).toString(), "127.0.0.1");
  EXPECT_EQ(invite.at(0).at(1).toInt(), w.manager.port());
  EXPECT_EQ(invite.at(0).at(2).toString(), "code-99");
  EXPECT_EQ(invite.at(0).at(3).toInt(), 2);
  EXPECT_FALSE(log.contains("code-99"));
}

TEST(ManagerLink, PtzAndAudioRequestsReachTheCoreOnlyForListedCameras) {
  World w;
  ASSERT_TRUE(w.ok);
  w.core.answer(ZudAgent::CMD_GET_MIC_MUTE, "%1,2");
  struct Case {
    QJsonObject request;
    QString result;
    int cmd;
    QString args;
  };
  const Case cases[] = {
      {req(20, "Preset", "Set", QJsonObject{{"UvcId", "cam"}, {"Method", "Set"}, {"PresetId", 3}}), "Ok",
       ZudAgent::CMD_SET_PRESET, "cam,3"},
      {req(21, "Preset", "Set", QJsonObject{{"UvcId", "cam"}, {"Method", "set"}, {"PresetId", 4}}), "Ok",
       ZudAgent::CMD_GO_PRESET, "cam,4"},
      {req(22, "PtzMove", "Set", QJsonObject{{"UvcId", "cam"}, {"StartFraming", 1}}), "Ok",
       ZudAgent::CMD_SET_USB_COMMAND, "cam,UVCX6,6,1"},
      {req(23, "AudioSetting", "Set", QJsonObject{{"UvcId", "cam"}, {"MicMute", true}}), "Ok",
       ZudAgent::CMD_SET_MIC_MUTE, "cam,1"},
      // An unknown camera, or one whose id would add fields, is refused.
      {req(24, "Preset", "Set", QJsonObject{{"UvcId", "cam,9"}, {"Method", "Set"}, {"PresetId", 1}}), "Fail", -1,
       ""},
      {req(25, "PtzMove", "Set", QJsonObject{{"UvcId", "nope"}, {"StartFraming", 1}}), "Fail", -1, ""},
  };
  for (const Case &c : cases) {
    w.core.clear();
    const int from = w.request(c.request);
    const QString cmd = c.request.value("Cmd").toString();
    const QJsonObject answer = w.manager.await(cmd, from);
    EXPECT_EQ(answer.value("Sequence").toInt(), c.request.value("Sequence").toInt()) << cmd.toStdString();
    EXPECT_EQ(answer.value("CmdType").toString(), "Res");
    EXPECT_EQ(answer.value("Data").toObject().value("Result").toString(), c.result)
        << c.request.value("Sequence").toInt();
    if (c.cmd >= 0)
      EXPECT_EQ(w.core.argsOf(c.cmd), QStringList{c.args}) << c.request.value("Sequence").toInt();
    else
      EXPECT_TRUE(w.core.argsOf(ZudAgent::CMD_SET_PRESET).isEmpty() &&
                  w.core.argsOf(ZudAgent::CMD_SET_USB_COMMAND).isEmpty());
  }

  int from = w.request(req(30, "AudioSetting", "Get", "cam", "String"));
  QJsonObject audio = w.manager.await("AudioSetting", from);
  EXPECT_EQ(audio.value("Sequence").toInt(), 30);
  EXPECT_EQ(audio.value("CmdType").toString(), "Ret");
  EXPECT_TRUE(audio.value("Data").toObject().value("MicMute").toBool());
  EXPECT_EQ(audio.value("Data").toObject().value("Result").toString(), "Ok");

  from = w.request(req(31, "PtzInfo", "Get", "ghost", "String"));
  const QJsonObject info = w.manager.await("PtzInfo", from).value("Data").toObject();
  EXPECT_EQ(info.value("PtzType").toString(), "Digital");
  EXPECT_EQ(info.value("PanMax").toInt(-1), 0);
}

TEST(ManagerLink, DeviceListAndObjectsFollowTheStateRules) {
  World w;
  ASSERT_TRUE(w.ok);
  int from = w.request(req(40, "UvcList", "Get", QJsonValue()));
  const QJsonObject list = w.manager.await("UvcList", from).value("Data").toObject();
  ASSERT_EQ(list.value("Count").toInt(), 1);
  const QJsonObject camera = list.value("List").toArray().at(0).toObject();
  EXPECT_EQ(camera.value("UvcId").toString(), "cam");
  EXPECT_EQ(camera.value("DevName").toString(), camera.value("DevType").toString());
  EXPECT_EQ(camera.value("Progress").toInt(), 100);

  from = w.request(req(41, "UvcObj", "Get", QJsonValue()));
  const QJsonObject app = w.manager.await("UvcObj", from).value("Data").toObject();
  EXPECT_EQ(app.value("DevType").toString(), "App");
  EXPECT_EQ(app.value("FwStat").toString(), "Updating");
  EXPECT_EQ(app.value("Progress").toInt(), 100);

  // A firmware request for a camera the agent does not list is answered.
  from = w.request(req(42, "FwVer", "Set", QJsonObject{{"UvcId", "ghost"}, {"Method", "Auto"}}));
  const QJsonObject fw = w.manager.await("FwVer", from);
  EXPECT_EQ(fw.value("Sequence").toInt(), 42);
  EXPECT_EQ(fw.value("Data").toObject().value("Result").toString(), "Fail");
  // A manager may not point the firmware writer at a local file.
  w.core.clear();
  from = w.request(req(43, "FwVer", "Set", QJsonObject{{"UvcId", "cam"}, {"Version", "FILE:/etc/passwd"}}));
  EXPECT_EQ(w.manager.await("FwVer", from).value("Data").toObject().value("Result").toString(), "Fail");
  EXPECT_TRUE(w.core.argsOf(ZudAgent::CMD_RUN_ZUD_UPDATE).isEmpty());
}

TEST(ManagerLink, StartVideoAnswersOnceThenSendsFrames) {
  World w;
  ASSERT_TRUE(w.ok);
  w.core.answer(ZudAgent::CMD_GET_ZUD_INFO, cameraText("%1", "RH61"));
  w.core.answer(ZudAgent::CMD_RUN_VIDEO_START, "OK");
  int from = w.request(req(50, "StartVideo", "Set", "cam", "String"));
  ASSERT_TRUE(waitFor([&] { return !w.core.argsOf(ZudAgent::CMD_RUN_VIDEO_START).isEmpty(); }));
  EXPECT_EQ(w.link.currentVideoUvcId(), "cam");
  char frame[] = "\xff\xd8jpeg\xff\xd9";
  emit w.zud->receiveVideoToHalm("cam", frame, 8, true, 0);
  emit w.zud->receiveVideoToHalm("cam", frame, 8, false, 1);
  const QJsonObject answer = w.manager.await("StartVideo", from);
  EXPECT_EQ(answer.value("Sequence").toInt(), 50);
  EXPECT_EQ(answer.value("Data").toString(), "Ok");
  ASSERT_TRUE(waitFor([&] { return w.manager.binaries.size() == 2; }));
  EXPECT_EQ(w.manager.binaries.at(0), QByteArray(frame, 8));
  EXPECT_EQ(w.manager.binaries.at(1), QByteArray("Stream2") + QByteArray(frame, 8));
  int answers = 0;
  for (const QJsonObject &f : w.manager.frames)
    answers += f.value("Cmd").toString() == "StartVideo";
  EXPECT_EQ(answers, 1);

  // Frames of another camera end the video with a stop notice.
  from = w.manager.frames.size();
  emit w.zud->receiveVideoToHalm("other", frame, 8, false, 0);
  const QJsonObject stop = w.manager.await("StopVideo", from);
  EXPECT_EQ(stop.value("CmdType").toString(), "Ack");
  EXPECT_EQ(stop.value("Sequence").toInt(-1), 0);
  EXPECT_TRUE(w.link.currentVideoUvcId().isEmpty());
}

TEST(ManagerLink, SettingPagesOptionsAndLanguageTablesFromTheWebUiFolder) {
  QTemporaryDir docroot;
  ASSERT_TRUE(docroot.isValid());
  auto write = [&](const QString &name, const QByteArray &body) {
    QFile f(docroot.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
  };
  write("Setting.html", "<script>var SettingList;var SettingList;</script>");
  write("SettingsList.json", R"({"setting_table":[
      {"Item":"brightness","SupportDevice":{"RH61":2},"Cmd":[{"CmdType":"uvc","CrtlSelector":1},{"CmdType":"uvcx1","CrtlSelector":"7"}]},
      {"Item":"gain","SupportDevice":{"RH61":255},"Cmd":[{"CmdType":"uvc","CrtlSelector":4}]},
      {"Item":"absent","SupportDevice":{"RH61":false},"Cmd":[]}]})");
  write("secret.json", R"({"stolen":true})");
  World w;
  ASSERT_TRUE(w.ok);
  w.zud->setSettingTableFolder(docroot.path());

  int from = w.request(req(60, "SettingPage", "Get", "cam", "String"));
  const QString page = w.manager.await("SettingPage", from).value("Data").toString();
  const QString json = QString::fromUtf8(QJsonDocument(QJsonObject{
      {"setting_table", QJsonArray{QJsonObject{{"Item", "brightness"}, {"Support", 2}},
                                   QJsonObject{{"Item", "gain"}, {"Support", 255}},
                                   QJsonObject{{"Item", "absent"}, {"Support", 0}}}}}).toJson());
  EXPECT_EQ(page, "<script>var SettingList = " + json + ";var SettingList;</script>");

  // Option writes by item name, the multi-command item with one command
  // included; values that would add fields are refused.
  w.core.clear();
  from = w.request(req(61, "Option", "Set", QJsonObject{{"UvcId", "cam"}, {"brightness", "5"}, {"gain", "9"}}));
  QJsonObject written = w.manager.await("Option", from);
  EXPECT_EQ(written.value("Data").toObject().value("Result").toString(), "Ok");
  EXPECT_EQ(w.core.argsOf(ZudAgent::CMD_SET_USB_COMMAND), QStringList({"cam,UVCX1,7,5", "cam,UVC,4,9"}));
  w.core.clear();
  from = w.request(req(62, "Option", "Set", QJsonObject{{"UvcId", "cam"}, {"brightness", "5,UVC,1,0"}}));
  EXPECT_EQ(w.manager.await("Option", from).value("Data").toObject().value("Result").toString(), "Fail");
  EXPECT_TRUE(w.core.argsOf(ZudAgent::CMD_SET_USB_COMMAND).isEmpty());

  // A language code cannot climb out of the language folder.
  from = w.request(req(63, "Language", "Get", "../secret", "String"));
  const QJsonObject language = w.manager.await("Language", from);
  EXPECT_TRUE(language.value("Data").toObject().isEmpty());

  // A settings result answers the manager's change, and only that.
  w.core.answer(ZudAgent::CMD_SET_SETTING, "SUCCESS");
  from = w.request(req(64, "SettingPage", "Set",
                       QJsonObject{{"Type", "Single"}, {"UvcId", "cam"}, {"Modify", QJsonArray{"slider_zoom"}},
                                   {"slider_zoom", "3"}}));
  const QJsonObject result = w.manager.await("OptionList", from);
  EXPECT_EQ(result.value("Sequence").toInt(), 64);
  EXPECT_EQ(result.value("Data").toObject().value("Result").toString(), "Ok");
  EXPECT_EQ(w.core.argsOf(ZudAgent::CMD_SET_SETTING), QStringList{"cam,zoom,3"});
  from = w.manager.frames.size();
  emit w.zud->setSettingResult("SUCCESS");
  w.link.sendKeepAlive();
  w.manager.await("KeepAlive", from);
  for (int i = from; i < w.manager.frames.size(); ++i)
    EXPECT_NE(w.manager.frames.at(i).value("Cmd").toString(), "OptionList");

  // The option list is read through the core, which answers each read once
  // the camera's worker has made it.
  w.core.answer(ZudAgent::CMD_GET_USB_COMMAND, "v:%1", 20);
  from = w.request(req(65, "OptionList", "Get", "cam", "String"));
  const QJsonObject options = w.manager.await("OptionList", from).value("Data").toObject();
  EXPECT_EQ(options.value("brightness").toString(), "v:cam,UVCX1,7");
  EXPECT_EQ(options.value("gain").toString(), "v:cam,UVC,4");
  EXPECT_EQ(options.value("Result").toString(), "Ok");
  w.zud->setSettingTableFolder(QString());
}

TEST(ManagerLink, PairingLinkSendsItsRequestAndRelaysTheAnswer) {
  ZudAgent *zud = agent();
  FakeCore core(zud);
  Manager manager;
  PtzThread ptz;
  WebSocketClient pairing(nullptr, &ptz);
  pairing.setUuid("uuid-2");
  pairing.setAccessCode("4711");
  pairing.setSocketType(2);
  // The count says two, the list holds one: the second entry is empty but
  // still names this computer.
  pairing.setPairInfo(R"({"IP":"127.0.0.1","HalmID":"h-1","Count":2,)"
                      R"("List":[{"Ip":"10.1.1.1","Port":80,"UvcId":"cam","Password":"pw-secret"}]})");
  LogCapture log;
  pairing.open("127.0.0.1", manager.port(), false);
  const QJsonObject request = manager.await("ConnectToHalm");
  ASSERT_FALSE(request.isEmpty());
  EXPECT_EQ(manager.path, "/AccidentSocket");
  EXPECT_FALSE(manager.await("Login").isEmpty());
  const QJsonObject data = request.value("Data").toObject();
  EXPECT_EQ(data.value("HalmID").toString(), "h-1");
  EXPECT_EQ(data.value("Count").toInt(), 2);
  const QJsonArray list = data.value("List").toArray();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.at(0).toObject().value("UvcId").toString(), "cam");
  EXPECT_EQ(list.at(1).toObject().value("UvcId").toString(), "");
  EXPECT_EQ(list.at(1).toObject().value("Port").toInt(-1), 0);
  EXPECT_EQ(list.at(1).toObject().value("PcId").toString(), "uuid-2");
  EXPECT_FALSE(request.contains("Clock"));

  // The manager's plain answer is the reply of the agent's connect command.
  QObject::connect(&pairing, &WebSocketClient::sendCmdToAgent, zud, &ZudAgent::receiveCmdFromManager);
  QSignalSpy relayed(&pairing, &WebSocketClient::sendCmdToAgent);
  manager.peer->sendTextMessage("Halm4CodeError");
  ASSERT_TRUE(waitFor([&] { return relayed.count() == 1; }));
  EXPECT_EQ(relayed.at(0).at(1).toString(), "Halm4CodeError");
  EXPECT_TRUE(waitFor([&] { return pairing.state() == QAbstractSocket::UnconnectedState; }));
  // The pairing link's disconnect leaves the pairing text empty.
  EXPECT_TRUE(pairing.pairInfo().isEmpty());
  EXPECT_FALSE(log.contains("pw-secret"));
}

TEST(ManagerLink, BreakUpAnswersThenCloses) {
  World w;
  ASSERT_TRUE(w.ok);
  const int from = w.request(req(90, "BreakUp", "Set", QJsonValue(), "None"));
  const QJsonObject answer = w.manager.await("BreakUp", from);
  EXPECT_EQ(answer.value("Sequence").toInt(), 90);
  EXPECT_EQ(answer.value("CmdType").toString(), "Res");
  EXPECT_EQ(answer.value("Data").toString(), "Ok");
  EXPECT_TRUE(waitFor([&] { return w.link.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_FALSE(w.link.isActive());
}

// A firmware update the manager started ends in one of the camera's result
// words; the device object and the device list tell it in their own ways.
TEST(ManagerLink, CameraObjectWordsFollowTheFirmwareResult) {
  World w;
  ASSERT_TRUE(w.ok);
  w.core.answer(ZudAgent::CMD_GET_ZUD_UPDATE_PROPORTION, "OK,30,30,40");
  w.request(req(80, "FwVer", "Set", QJsonObject{{"UvcId", "cam"}, {"Method", "Auto"}}));
  ASSERT_TRUE(waitFor([&] { return !w.core.argsOf(ZudAgent::CMD_RUN_ZUD_UPDATE).isEmpty(); }));
  const char *const own = nullptr; // the camera record's own status word
  struct Case {
    const char *report;
    const char *word;
    int progress;
  } cases[] = {
      {"WRONG_FW", "Error.1", 0}, {"LATEST", "Latest", 100}, {"FAILED", "Fail", 0},
      {"CANT_DOWNGRADE", "Fail", 0}, {"DOWNLOAD_FAILED", own, -5}, {"WRITE_FAILED", own, -6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.report);
    w.zud->receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, c.report);
    int from = w.request(req(81, "UvcObj", "Get", "cam", "String"));
    const QJsonObject object = w.manager.await("UvcObj", from).value("Data").toObject();
    EXPECT_EQ(object.value("Status").toString(), object.value("FwStat").toString());
    if (c.word) {
      EXPECT_EQ(object.value("FwStat").toString(), c.word);
    } else {
      EXPECT_FALSE(QStringList({"Error.1", "Latest", "Fail"}).contains(object.value("FwStat").toString()));
    }
    EXPECT_EQ(object.value("Progress").toInt(-99), c.progress);
    // Every result reads as a ready camera in the list.
    from = w.request(req(82, "UvcList", "Get", QJsonValue()));
    const QJsonObject listed =
        w.manager.await("UvcList", from).value("Data").toObject().value("List").toArray().at(0).toObject();
    EXPECT_EQ(listed.value("FwStat").toString(), "Ready");
    EXPECT_EQ(listed.value("Progress").toInt(), 100);
  }
}

// The version report, and application updates checked against a local
// update server with an installed application 2.0.
TEST(ManagerLink, VersionReportAndApplicationUpdateRequests) {
  QString error;
  ASSERT_TRUE(TestHttpsServer::prepareCertificates(&error)) << error.toStdString();
  TestHttpsServer server;
  ASSERT_TRUE(server.start());
  QTemporaryDir installs;
  ASSERT_TRUE(installs.isValid());
  const QString root = installs.path() + "/Razoza.app";
  QDir().mkpath(root + "/Contents/Resources");
  QFile version(root + "/Contents/Resources/Version.ini");
  ASSERT_TRUE(version.open(QIODevice::WriteOnly));
  version.write("[VERSION]\nUI_TAG_STRING=2.0\n");
  version.close();
  qputenv("VURI_UPDATE_BASE_URL", (server.base() + "/").toUtf8());
  qputenv("VURI_INSTALL_ROOT", root.toUtf8());
  LogCapture log;
  World w;
  ASSERT_TRUE(w.ok);
  w.core.answer(ZudAgent::CMD_GET_APP_INFO, "2.0.7");
  w.core.answer(ZudAgent::CMD_GET_VC_INSTALLED, "0");
  w.zud->onFirstInfo();

  int from = w.request(req(70, "SwVer", "Get", QJsonValue(), "None"));
  const QJsonObject report = w.manager.await("SwVer", from);
  EXPECT_EQ(report.value("Sequence").toInt(), 70);
  EXPECT_EQ(report.value("CmdType").toString(), "Ret");
  EXPECT_TRUE(report.contains("Clock"));
  EXPECT_EQ(report.value("Data").toObject(),
            (QJsonObject{{"Version", "2.0.7"}, {"OtaVersion", ""}, {"Os", "Mac"}}));

  // The installer comes whole, but its checksum does not match: the update
  // ends without installing.
  const QByteArray installer(256 * 1024, 'z');
  server.put("/pkg/RazozaV2_Mac.zip", installer);
  const QByteArray newer = "MacVersion = \"10.0\"\nMacInstallerPath = \"" + server.base().toUtf8() +
                           "/pkg/RazozaV2_Mac.zip\"\nMacInstallerSHA256 = \"" + QByteArray(64, '0') + "\"\n";
  const struct {
    QByteArray list;
    int status;
    const char *result;
    int interval;
  } cases[] = {
      {"gone", 404, "Fail", 0},
      {"MacVersion = \"2.0\"\n", 200, "Latest", 0},
      {newer, 200, "Ok", 60},
  };
  int seq = 71;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.result);
    TestHttpsServer::Resource list;
    list.body = c.list;
    list.status = c.status;
    server.put("/Razoza/check4Update/updateJV.cfg", list);
    from = w.request(req(seq, "SwVer", "Set", "Razoza4", "String"));
    const QJsonObject answer = w.manager.await("SwVer", from);
    EXPECT_EQ(answer.value("Sequence").toInt(), seq++);
    EXPECT_EQ(answer.value("CmdType").toString(), "Res");
    EXPECT_EQ(answer.value("Data").toObject(),
              (QJsonObject{{"UvcId", QJsonValue::Null}, {"Method", "Razoza4"}, {"Interval", c.interval},
                           {"Version", ""}, {"Result", c.result}}));
  }
  EXPECT_TRUE(w.zud->isAppUpdateRunning());
  ASSERT_TRUE(waitFor([&] { return w.link.appUpdateProgress() == -1; }, 60000)) << "the update did not end";
  EXPECT_TRUE(log.contains("[agent]download: 100"));
  EXPECT_FALSE(w.zud->isAppUpdateRunning());
  from = w.request(req(75, "UvcObj", "Get", QJsonValue(), "None"));
  const QJsonObject app = w.manager.await("UvcObj", from).value("Data").toObject();
  EXPECT_EQ(app.value("DevType").toString(), "App");
  EXPECT_EQ(app.value("FwStat").toString(), "Fail");
  EXPECT_EQ(app.value("Progress").toInt(-1), 0);
  EXPECT_EQ(Updater(1).installedAppVersion(), "2.0") << "nothing was installed";
  qunsetenv("VURI_UPDATE_BASE_URL");
  qunsetenv("VURI_INSTALL_ROOT");
}

// An update start's check waits for the maker's server on the checks'
// thread: the link answers the manager's other requests meanwhile, the GUI
// thread runs no event loop of the check's, and the link's end ends the wait.
TEST(ManagerLink, AnUpdateStartWaitsForTheServerOffTheGuiThread) {
  vuritest::SilentServer server;
  ASSERT_NE(server.port(), 0);
  qputenv("VURI_UPDATE_BASE_URL", QByteArray("https://127.0.0.1:") + QByteArray::number(server.port()) + "/");
  QElapsedTimer clock;
  {
    World w;
    ASSERT_TRUE(w.ok);
    w.core.answer(ZudAgent::CMD_GET_APP_INFO, "2.0.7");
    int deepest = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { deepest = std::max(deepest, QThread::currentThread()->loopLevel()); });
    sampler.start(10);
    const int started = w.request(req(80, "SwVer", "Set", "Razoza4", "String"));
    EXPECT_TRUE(waitFor([&] { return server.takeConnection(); }, 30000)) << "the check did not reach the server";
    const int from = w.request(req(81, "SwVer", "Get", QJsonValue(), "None"));
    EXPECT_EQ(w.manager.await("SwVer", from).value("Sequence").toInt(), 81);
    for (int i = started; i < w.manager.frames.size(); ++i)
      EXPECT_NE(w.manager.frames.at(i).value("Sequence").toInt(), 80) << "answered before the server did";
    EXPECT_EQ(deepest, 0) << "an event loop ran on the GUI thread";
    clock.start();
  }
  EXPECT_LT(clock.elapsed(), 5000) << "the link's end, in ms";
  qunsetenv("VURI_UPDATE_BASE_URL");
}
