// The whole front end on the system's fixed ports, inside the private
// network namespace of the test command: the web server answers the local
// web UI and refuses a stranger's address, the MJPEG server streams what
// the core sends, and the search-page WebSocket answers.
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <gtest/gtest.h>

#include "Agent.h"
#include "AgentConfig.h"
#include "FakeCore.h"
#include "TestSupport.h"
#include "ZudAgent.h"
#include "testenv.h"

namespace {

const char kStranger[] = "10.77.0.2";

// Gives loopback a second, non-loopback address to send from, for as long as
// the guard lives: the namespace is shared by every test of the run, and a
// left-over address would change the source address of other tests' traffic.
class StrangerAddress {
public:
  StrangerAddress() {
    QProcess::execute("ip", {"addr", "add", QString(kStranger) + "/32", "dev", "lo"});
  }
  ~StrangerAddress() {
    QProcess::execute("ip", {"addr", "del", QString(kStranger) + "/32", "dev", "lo"});
  }
  bool present() const {
    QProcess ip;
    ip.start("ip", {"-4", "addr", "show", "dev", "lo"});
    ip.waitForFinished();
    return ip.readAllStandardOutput().contains(kStranger);
  }
};

QByteArray httpGet(const QString &address, const QByteArray &target) {
  return onHandlerThread<QByteArray>([&] {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), 36680);
    if (!socket.waitForConnected(3000))
      return QByteArray("no connection");
    socket.write("GET " + target + " HTTP/1.1\r\nHost: localhost:36680\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (socket.waitForReadyRead(15000))
      all += socket.readAll();
    return all;
  });
}

QByteArray jpegFrame() {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=640x360",
                          "-frames:v", "1", "-f", "mjpeg", "-"});
  ffmpeg.waitForFinished(10000);
  return ffmpeg.readAllStandardOutput();
}

TEST(AgentFrontEnd, WebServerStreamsAndSearchPage) {
  VURI_REQUIRE_NETNS();
  const StrangerAddress strangerAddress;
  ASSERT_TRUE(strangerAddress.present());
  ZudAgent *zud = ZudAgent::getInstance();
  FakeCore core(zud);
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("cam", "RH61"));
  core.answer(ZudAgent::CMD_GET_ZUD_INFO, cameraText("%1", "RH61"));
  core.answer(ZudAgent::CMD_RUN_VIDEO_START, "OK");
  core.answer(ZudAgent::CMD_GET_RUN_CHROMIUM_BROWSER, "0");
  Agent agent;
  EXPECT_EQ(zud->cameraList().size(), 1);
  // The installation id is created once and is the API login key.
  const QString key = QSettings(appPropertyListPath(), QSettings::NativeFormat).value("uuid").toString();
  EXPECT_EQ(key.size(), 36);
  EXPECT_TRUE(zud->login(key, "10.77.0.9"));
  EXPECT_TRUE(zud->checkSession("page")); // gives the local page its access back

  const QByteArray local = httpGet("127.0.0.1", "/list?action=getlist");
  EXPECT_TRUE(local.contains("\"UvcId\": \"cam\"") && local.contains("\"Count\": 1")) << local.toStdString();
  const QByteArray stranger = httpGet(kStranger, "/list?action=getlist");
  EXPECT_TRUE(stranger.contains("\"Reason\": \"NOT_LOGIN\"")) << stranger.toStdString();

  QString id;
  ASSERT_EQ(zud->RunVideoStart(id, 0, 30, 640, 360, 0, true, true), 0);
  const QByteArray jpeg = jpegFrame();
  ASSERT_FALSE(jpeg.isEmpty());
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    ipc_frame frame;
    frame.length = jpeg.size();
    frame.data = jpeg.constData();
    zud->receiveStreamFromManager(frame);
  });
  feeder.start(33);
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-f", "mpjpeg", "-read_intervals", "%+#5", "-show_frames",
                            "-select_streams", "v", "-show_entries", "frame=width", "-of", "csv=p=0",
                            "http://127.0.0.1:36681/"});
  ASSERT_TRUE(waitFor([&] { return ffprobe.state() == QProcess::NotRunning; }, 30000));
  const QByteArray widths = ffprobe.readAllStandardOutput();
  EXPECT_GE(widths.count("640"), 5) << widths.toStdString() << ffprobe.readAllStandardError().toStdString();
  feeder.stop();

  QWebSocket first;
  first.open(QUrl("ws://127.0.0.1:36683"));
  ASSERT_TRUE(waitFor([&] { return first.state() == QAbstractSocket::ConnectedState; }));
  QString answer;
  QObject::connect(&first, &QWebSocket::textMessageReceived, [&](const QString &text) { answer = text; });
  first.sendTextMessage("ping");
  EXPECT_TRUE(waitFor([&] { return answer == "pong"; }));
  QWebSocket foreign(QStringLiteral("http://attacker.example"));
  foreign.open(QUrl("ws://127.0.0.1:36683"));
  EXPECT_TRUE(waitFor([&] { return foreign.closeCode() == QWebSocketProtocol::CloseCodePolicyViolated; }));
  EXPECT_EQ(first.state(), QAbstractSocket::ConnectedState) << "a foreign page takes nothing over";
  // After a restore request the search page's next "ShowHMSetting" is echoed once.
  QSignalSpy restore(&agent, &Agent::restoreAction);
  zud->emitSendMessageThroughWS("RestoreJVUI");
  EXPECT_EQ(restore.count(), 1);
  QStringList echoes;
  QObject::connect(&first, &QWebSocket::textMessageReceived, [&](const QString &text) { echoes << text; });
  first.sendTextMessage("ShowHMSetting");
  first.sendTextMessage("ShowHMSetting");
  first.sendTextMessage("ping");
  EXPECT_TRUE(waitFor([&] { return echoes.contains("pong"); }));
  EXPECT_EQ(echoes, QStringList({"ShowHMSetting", "pong"}));

  QWebSocket second;
  second.open(QUrl("ws://127.0.0.1:36683"));
  EXPECT_TRUE(waitFor([&] { return first.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(first.closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

#ifdef RAZOZA_PROGRAM
TEST(RazozaWebServer, AnswersTheLocalWebUiAndRefusesStrangers) {
  VURI_REQUIRE_NETNS();
  const StrangerAddress strangerAddress;
  ASSERT_TRUE(strangerAddress.present());
  QProcess program;
  program.start(RAZOZA_PROGRAM, {"-noweb"});
  ASSERT_TRUE(program.waitForStarted());
  QByteArray local;
  waitFor([&] {
    local = httpGet("127.0.0.1", "/misc?action=getversion");
    return local.startsWith("HTTP/1.1");
  }, 30000);
  EXPECT_TRUE(local.contains("\"Reason\": ") && local.contains("application/json")) << local.toStdString();
  const QByteArray stranger = httpGet(kStranger, "/misc?action=getversion");
  EXPECT_TRUE(stranger.contains("\"Reason\": \"NOT_LOGIN\"")) << stranger.toStdString();
  program.terminate();
  if (!program.waitForFinished(5000)) {
    program.kill();
    program.waitForFinished();
  }
}
#endif

} // namespace
