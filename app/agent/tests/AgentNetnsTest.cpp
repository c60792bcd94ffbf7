// The whole front end on the system's fixed ports, inside the private
// network namespace of the test command: the web server answers the local
// web UI and refuses a stranger's address, the MJPEG server streams what
// the core sends, and the search-page WebSocket answers, past its bound
// with a 503; the program's own server keeps serving the local page while
// another machine tries keys.
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <gtest/gtest.h>

#include "Agent.h"
#include "AgentConfig.h"
#include "FakeCore.h"
#include "TestSupport.h"
#include "ZudAgent.h"
#include "quarlo/connectiongate.h"
#include "silentflood.h"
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

// GETs sent without waiting, each on a connection of its own from a given
// address; the answers come in on this thread's event loop.
class Requests {
public:
  ~Requests() { qDeleteAll(sockets); }
  void send(const QString &from, const QByteArray &target) {
    auto *socket = new QTcpSocket;
    const int i = sockets.size();
    sockets << socket;
    replies << QByteArray();
    answeredAfterMs << -1;
    QObject::connect(socket, &QTcpSocket::connected, [socket, target] {
      socket->write("GET " + target + " HTTP/1.1\r\nHost: localhost:36680\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, i] { replies[i] += socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::stateChanged, [this, i](QAbstractSocket::SocketState state) {
      if (state == QAbstractSocket::UnconnectedState && answeredAfterMs[i] < 0)
        answeredAfterMs[i] = clock.elapsed();
    });
    socket->bind(QHostAddress(from));
    socket->connectToHost(QHostAddress(from), 36680);
  }
  bool allDone() const { return !answeredAfterMs.contains(-1); }
  // Time from the start of the clock to each end of a connection.
  QElapsedTimer clock;
  QList<QByteArray> replies;
  QList<qint64> answeredAfterMs;

private:
  QList<QTcpSocket *> sockets;
};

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

  // Eight places: with the page's connection held and seven that send
  // nothing, the ninth is told why it is turned away.
  ASSERT_TRUE(waitFor([&] {
    return second.state() == QAbstractSocket::ConnectedState && vuritest::serverEnds(36683) == 1;
  }));
  vuritest::SilentFlood silent(36683, 8);
  EXPECT_TRUE(waitFor([&] { return silent.closedWith(quarlo::httpOverloadReply()) == 1; }))
      << silent.closedWith() << " closed";
  EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);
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

TEST(RazozaWebServer, WrongLoginsFromAnotherMachineLeaveTheLocalPageServed) {
  VURI_REQUIRE_NETNS();
  const StrangerAddress strangerAddress;
  ASSERT_TRUE(strangerAddress.present());
  QProcess program;
  program.start(RAZOZA_PROGRAM, {"-noweb"});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(waitFor([&] { return httpGet("127.0.0.1", "/list?action=getappstate").startsWith("HTTP/1.1 200"); },
                      30000));

  // A few wrong logins, one after the other: each answer waits twice as
  // long as the one before.
  for (int delayMs : {100, 200, 400}) {
    QElapsedTimer clock;
    clock.start();
    const QByteArray reply = httpGet(kStranger, "/list?action=login&key=wrong");
    EXPECT_TRUE(reply.contains("\"Reason\": \"ERROR_KEY\"")) << reply.toStdString();
    EXPECT_GE(clock.elapsed(), delayMs);
  }
  // Three waves of 150 at once, a second apart, while the local page polls
  // its state; the address's delays go on doubling up to 6.4 s.
  Requests logins, page;
  logins.clock.start();
  page.clock.start();
  QList<qint64> waveSentMs;
  for (int wave = 0; wave < 3; ++wave) {
    waveSentMs << logins.clock.elapsed();
    for (int i = 0; i < 150; ++i)
      logins.send(kStranger, "/list?action=login&key=wrong");
    const qint64 until = logins.clock.elapsed() + 1000;
    while (logins.clock.elapsed() < until) {
      page.send("127.0.0.1", "/list?action=getappstate");
      waitFor([] { return false; }, 40);
    }
  }
  while (!logins.allDone() && logins.clock.elapsed() < 60000) {
    page.send("127.0.0.1", "/list?action=getappstate");
    waitFor([] { return false; }, 40);
  }
  EXPECT_TRUE(waitFor([&] { return logins.allDone() && page.allDone(); }, 30000));
  for (int i = 0; i < page.replies.size(); ++i)
    EXPECT_TRUE(page.replies[i].startsWith("HTTP/1.1 200") && page.replies[i].contains("\"Reason\": \"OK\""))
        << "local request " << i << " of " << page.replies.size() << ": " << page.replies[i].toStdString();
  // Past the share of the server that other machines may hold, a wrong
  // login is refused at once: the flood costs its sender, never the page.
  QList<qint64> answeredMs;
  for (int i = 0; i < logins.replies.size(); ++i) {
    if (logins.replies[i].startsWith("HTTP/1.1 503"))
      continue;
    EXPECT_TRUE(logins.replies[i].startsWith("HTTP/1.1 200") && logins.replies[i].contains("\"ERROR_KEY\""))
        << "wrong login " << i << ": " << logins.replies[i].toStdString();
    answeredMs << logins.answeredAfterMs[i];
  }
  ASSERT_FALSE(answeredMs.isEmpty()) << "no wrong login was answered";
  // One login per delay is checked; those that come inside it are answered
  // when it ends. So the answers come in bursts, one per checked login: the
  // first wave's at the end of its 800-ms delay, the second's with the
  // 1.6 s it starts (the third's too, if it comes inside that delay).
  std::sort(answeredMs.begin(), answeredMs.end());
  EXPECT_GE(answeredMs.first() - waveSentMs.first(), 800);
  int bursts = 1;
  for (int i = 1; i < answeredMs.size(); ++i)
    bursts += answeredMs[i] - answeredMs[i - 1] >= 400;
  EXPECT_LE(bursts, 3) << "answers at " << answeredMs.first() << " to " << answeredMs.last() << " ms";
  program.terminate();
  if (!program.waitForFinished(5000)) {
    program.kill();
    program.waitForFinished();
  }
}
#endif

} // namespace
