// The whole front end on the system's fixed ports, inside the private
// network namespace of the test command: the web server answers the local
// web UI and refuses a stranger's address, the MJPEG server streams what
// the core sends, and the search-page WebSocket answers, past its bound
// with a 503, and closes a frame or message past its size with 1009; the
// program's own server keeps serving the local page while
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

// One masked frame from a client: opcode, whether it ends its message, and
// the payload length its header names; payload may be shorter (the rest
// follows) or left out.
QByteArray clientFrame(int opcode, bool last, quint64 length, const QByteArray &payload = QByteArray()) {
  QByteArray frame;
  frame.append(char((last ? 0x80 : 0) | opcode));
  if (length < 126) {
    frame.append(char(0x80 | length));
  } else if (length < 65536) {
    frame.append(char(0x80 | 126));
    for (int shift = 8; shift >= 0; shift -= 8)
      frame.append(char(length >> shift));
  } else {
    frame.append(char(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.append(char(length >> shift));
  }
  frame.append(QByteArray(4, '\0')); // a zero mask leaves the payload as it is
  return frame + payload;
}

// The close code of the first close frame in a server's unmasked frames, or 0.
int closeCodeIn(const QByteArray &frames) {
  for (int at = 0; at + 2 <= frames.size();) {
    const int opcode = frames.at(at) & 0x0F;
    quint64 length = quint8(frames.at(at + 1)) & 0x7F;
    int header = 2;
    if (length >= 126) {
      const int bytes = length == 126 ? 2 : 8;
      length = 0;
      for (int i = 0; i < bytes; ++i)
        length = length << 8 | quint8(frames.at(at + 2 + i));
      header += bytes;
    }
    if (opcode == 0x8)
      return at + header + 2 <= frames.size() ? quint8(frames.at(at + header)) << 8 | quint8(frames.at(at + header + 1))
                                              : 0;
    at += header + int(length);
  }
  return 0;
}

TEST(AgentFrontEnd, SearchPageFramesAndMessagesPastTheirBoundEndTheConnection) {
  VURI_REQUIRE_NETNS();
  ZudAgent *zud = ZudAgent::getInstance();
  FakeCore core(zud);
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("cam", "RH61"));
  core.answer(ZudAgent::CMD_GET_ZUD_INFO, cameraText("%1", "RH61"));
  Agent agent;
  const QByteArray handshake = "GET / HTTP/1.1\r\nHost: 127.0.0.1:36683\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\nOrigin: http://localhost:36680\r\n\r\n";
  const quint64 bound = Agent::searchPageMessageBytes;
  const QByteArray piece(16 * 1024, 'a');
  const QByteArray megabyte(1 << 20, 'a');
  // Each row opens with its first bytes and then sends its next bytes for
  // as long as the connection takes them. A peer that stops once past the
  // bound is told 1009; one that goes on sending finds its connection ended
  // (the close frame it did not wait for may be lost with its unread bytes).
  const struct Row {
    const char *name;
    QByteArray first;
    QByteArray next;
  } rows[] = {
      {"a message of 16-KB fragments past the bound",
       clientFrame(0x1, false, piece.size(), piece) +
           clientFrame(0x0, false, piece.size(), piece).repeated(int(bound) / piece.size()),
       QByteArray()},
      {"a frame one byte past the bound", clientFrame(0x1, true, bound + 1, QByteArray(int(bound + 1), 'a')),
       QByteArray()},
      {"a message of 16-KB fragments that never ends", clientFrame(0x1, false, piece.size(), piece),
       clientFrame(0x0, false, piece.size(), piece)},
      {"a message of 1-MB fragments that never ends", clientFrame(0x1, false, megabyte.size(), megabyte),
       clientFrame(0x0, false, megabyte.size(), megabyte)},
      {"one 200-MB frame", clientFrame(0x2, true, 200 << 20), megabyte},
  };
  // What a peer may get into the connection before its end: the kernel's
  // buffers, never what the server would gather in memory.
  const qint64 sendBound = 16 << 20;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QTcpSocket peer;
    QByteArray received;
    qint64 written = 0;
    bool upgraded = false;
    QObject::connect(&peer, &QTcpSocket::readyRead, [&] { received += peer.readAll(); });
    QObject::connect(&peer, &QTcpSocket::bytesWritten, [&](qint64 n) {
      written += n;
      if (upgraded && !row.next.isEmpty() && peer.bytesToWrite() == 0 && written <= sendBound &&
          peer.state() == QAbstractSocket::ConnectedState)
        peer.write(row.next);
    });
    peer.connectToHost(QHostAddress::LocalHost, 36683);
    peer.write(handshake);
    ASSERT_TRUE(waitFor([&] { return received.contains("\r\n\r\n"); }));
    ASSERT_TRUE(received.startsWith("HTTP/1.1 101 ")) << received.constData();
    received.remove(0, received.indexOf("\r\n\r\n") + 4);
    written = 0;
    upgraded = true;
    peer.write(row.first);
    EXPECT_TRUE(waitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
    received += peer.readAll();
    if (row.next.isEmpty() || !received.isEmpty()) {
      EXPECT_EQ(closeCodeIn(received), int(QWebSocketProtocol::CloseCodeTooMuchData));
    }
    EXPECT_LE(written, sendBound);
  }

  // The page still gets its answers, and words up to the bound are read.
  QWebSocket page;
  QStringList heard;
  QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString &text) { heard << text; });
  page.open(QUrl("ws://127.0.0.1:36683"));
  ASSERT_TRUE(waitFor([&] { return page.state() == QAbstractSocket::ConnectedState; }));
  page.sendTextMessage(QString(int(bound), 'a'));
  page.sendTextMessage("ping");
  EXPECT_TRUE(waitFor([&] { return heard.contains("pong"); }));
  EXPECT_EQ(page.state(), QAbstractSocket::ConnectedState);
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
