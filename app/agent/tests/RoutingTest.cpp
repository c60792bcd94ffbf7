// The local web server on its own ports: routing of request targets to the
// handlers or the static files, the stream and preset snapshots, and the
// access check over real connections.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "FakeCore.h"
#include "HttpServer.h"
#include "PtzThread.h"
#include "RequestMapper.h"
#include "TestSupport.h"
#include "ZudAgent.h"

namespace {

using Reply = vuritest::HttpReply;

Reply get(quint16 port, const QByteArray &target, const QByteArray &host = "localhost:36680") {
  return vuritest::httpGet(port, target, host);
}

// A firmware upload as the web page sends it.
Reply postUpload(quint16 port) {
  return onHandlerThread<Reply>([&] {
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\nFIRMWARE\r\n--XyZ--\r\n";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(3000);
    socket.write("POST /update?action=fwmanualupdate&filename=fw.bin HTTP/1.1\r\nHost: localhost:36680\r\n"
                 "Connection: close\r\n"
                 "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray all;
    while (socket.waitForReadyRead(3000))
      all += socket.readAll();
    Reply reply;
    reply.status = all.mid(9, 3).toInt();
    reply.body = all;
    return reply;
  });
}

// A POST whose head announces contentLength bytes of which bodyStart is
// sent; read until the server closes the connection.
Reply postHead(quint16 port, const QByteArray &target, const QByteArray &contentType, const QByteArray &bodyStart,
               qint64 contentLength) {
  return onHandlerThread<Reply>([&] {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(3000);
    // A whole request asks for the close; a cut one is closed by the server.
    const QByteArray close = bodyStart.size() == contentLength ? "Connection: close\r\n" : "";
    socket.write("POST " + target + " HTTP/1.1\r\nHost: localhost:36680\r\n" + close + "Content-Type: " +
                 contentType + "\r\nContent-Length: " + QByteArray::number(contentLength) + "\r\n\r\n" + bodyStart);
    return vuritest::readReply(socket, 10000);
  });
}

class Routing : public ::testing::Test {
protected:
  void SetUp() override {
    QDir(dir.path()).mkpath("docroot/css");
    write("docroot/index.html", "<html>ui</html>");
    write("docroot/css/site.css", "body{}");
    write("secret.txt", "outside");
    // Uploads as large as the shipped settings allow.
    write("httpSettings.ini", "[listener]\nhost=127.0.0.1\nhttpPort=0\nhttpsPort=0\nmaxMultiPartSize=200000000\n"
                              "[docroot]\npath=docroot\n");
    server.reset(new HttpServer(&ptzThread, dir.filePath("httpSettings.ini")));
    ASSERT_NE(port(), 0);
  }
  void write(const QString &name, const QByteArray &content) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  quint16 port() const { return server->port(0); }

  QTemporaryDir dir;
  ZudAgent agent{AgentPorts{0, 0}};
  FakeCore core{&agent};
  PtzThread ptzThread;
  std::unique_ptr<HttpServer> server;
};

TEST_F(Routing, TargetsReachTheirHandlerOrTheStaticFiles) {
  struct Case {
    const char *target;
    int status;
    const char *handlerOrType; // "Handler" of the JSON answer, or the content type
  };
  const Case cases[] = {
      {"/list?action=nosuchaction", 400, "list"},
      {"/listchanged?action=x", 400, "list"},
      {"/audio?action=getvolume", 400, "audio"},
      {"/setting?action=get", 200, nullptr}, // a word the handler does not know: an empty reply
      {"/update?action=check", 400, "update"}, // not one of its words
      {"/diag?action=get", 400, "diag"},
      {"/misc?action=x", 400, "misc"},
      {"/ptz?action=nosuchaction", 400, "ptz"}, // a word the handler does not know
      {"/video?action=nosuchaction", 200, "image/jpeg"}, // any other word asks for a picture
      {"/index.html", 200, "text/html; charset=UTF-8"},
      {"/css/site.css", 200, "text/css"},
      {"/PTZ?action=show", 404, nullptr},
      {"/LIST", 404, nullptr},
      {"/../secret.txt", 403, nullptr},
      {"/%2e%2e/secret.txt", 403, nullptr},
  };
  for (const Case &c : cases) {
    const Reply reply = get(port(), c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (c.status == 501 || c.status == 400) {
      EXPECT_TRUE(reply.body.contains(QByteArray("\"Handler\": \"") + c.handlerOrType + "\"")) << c.target;
    } else if (c.handlerOrType) {
      EXPECT_EQ(reply.header("Content-Type"), c.handlerOrType) << c.target;
    }
    EXPECT_FALSE(reply.body.contains("outside")) << c.target;
  }
}

TEST_F(Routing, SecondListenerServesPlainHttpWithoutCertificates) {
  ASSERT_NE(server->port(1), 0);
  EXPECT_NE(server->port(1), port());
  const Reply reply = get(server->port(1), "/index.html");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<html>ui</html>");
}

TEST_F(Routing, RequestsAreAnsweredWhileTheMainThreadIsBusy) {
  // The main thread blocks, without running its event loop, until the answer
  // is in: as it does while the program builds a window or starts the web engine.
  QByteArray all;
  QThread *client = QThread::create([&] {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port());
    if (!socket.waitForConnected(30000))
      return;
    socket.write("GET /index.html HTTP/1.1\r\nHost: localhost:36680\r\nConnection: close\r\n\r\n");
    while (!all.contains("</html>") && socket.waitForReadyRead(30000))
      all += socket.readAll();
  });
  client->start();
  const bool answeredWhileBusy = client->wait(60000);
  // Not answered: the event loop runs again so that the client can end.
  waitFor([&] { return client->isFinished(); }, 60000);
  client->wait();
  delete client;
  EXPECT_TRUE(answeredWhileBusy);
  EXPECT_TRUE(all.startsWith("HTTP/1.1 200")) << all.constData();
  EXPECT_TRUE(all.contains("<html>ui</html>"));
}

TEST_F(Routing, StreamSnapshotsWaitForTheNextFrame) {
  RequestMapper *mapper = server->mapper();
  const Reply none = get(port(), "/video?action=show");
  EXPECT_EQ(none.header("camera-status"), "FAIL");
  mapper->setStreamFrame("cam", 1, "one", 3, 0);
  mapper->setStreamFrame("cam", 1, "two", 3, 0); // not wanted: the first frame stays
  struct Case {
    const char *target;
    const char *body;
    const char *stream;
  };
  const Case cases[] = {{"/video?action=xshowy&streamindex=1", "one", "1"},
                        {"/video?action=show&streamindex=1", "one", "1"},
                        {"/video?action=show&streamindex=01", "", "0"}};
  for (const Case &c : cases) {
    const Reply reply = get(port(), c.target);
    EXPECT_EQ(reply.body, QByteArray(c.body)) << c.target;
    EXPECT_EQ(reply.header("stream-index"), c.stream) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), "image/jpeg") << c.target;
  }
  mapper->setStreamFrame("cam", 1, "three", 5, 0); // wanted again after the answer
  EXPECT_EQ(get(port(), "/video?action=show&streamindex=1").body, "three");
  mapper->setStreamFrame("cam", 1, nullptr, 0, 1); // a forced empty frame is no picture
  const Reply empty = get(port(), "/video?action=show&streamindex=1");
  EXPECT_EQ(empty.header("camera-status"), "FAIL");
  EXPECT_TRUE(empty.body.isEmpty());
}

TEST_F(Routing, PresetImagesAreDeliveredOnceAndBufferIdsAreChecked) {
  RequestMapper *mapper = server->mapper();
  mapper->setPresetImage("cam", 4, 17, "img", 3);
  mapper->setPresetImage("cam", 12, 17, "bad", 3); // names no buffer: dropped
  const Reply first = get(port(), "/ptz?action=show&bufferid=4");
  EXPECT_EQ(first.body, "img");
  EXPECT_EQ(first.header("preset-index"), "17");
  EXPECT_EQ(first.header("camera-status"), "OK");
  EXPECT_EQ(get(port(), "/ptz?action=show&bufferid=4").header("camera-status"), "FAIL");
  for (const char *target : {"/ptz?action=show&bufferid=12", "/ptz?action=show&bufferid=-3"})
    EXPECT_EQ(get(port(), target).header("camera-status"), "FAIL") << target;
  mapper->setPresetImage("cam", 5, 9, nullptr, 0); // empty image keeps the old preset id
  EXPECT_EQ(get(port(), "/ptz?action=show&bufferid=5").header("preset-index"), "0");
  const Reply none = get(port(), "/ptz?action=getpresetimage&presetid=-1&bufferid=2");
  EXPECT_EQ(none.status, 200);
  EXPECT_TRUE(none.body.isEmpty());
  EXPECT_TRUE(core.argsOf(ZudAgent::CMD_GET_PRESET_IMAGE).isEmpty());
}

TEST_F(Routing, HeldButtonsOfTheWebPageMoveTheCameraOnceAndStopIt) {
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("cam", "RH61"));
  agent.sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, "", 0, 3000);
  agent.setCurrentUvcId("cam");
  server->mapper()->setStreamFrame("cam", 0, "f", 1, 1); // gives the mapper its camera id
  ptzThread.start();
  const Reply press = get(port(), "/ptz?action=left1"); // a move is answered with nothing
  EXPECT_EQ(press.status, 200);
  EXPECT_TRUE(press.body.isEmpty());
  EXPECT_TRUE(waitFor([&] { return !core.argsOf(ZudAgent::CMD_RUN_ZUD_PAN_ACTION).isEmpty(); }));
  get(port(), "/ptz?action=left0");
  EXPECT_TRUE(waitFor([&] { return core.argsOf(ZudAgent::CMD_RUN_ZUD_PAN_ACTION).size() == 2; }));
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_ZUD_PAN_ACTION), QStringList({"cam,-1", "cam,0"}));
  ptzThread.requestStop();
  ptzThread.wait();
}

// The central manager's list denies a camera's reboot or log only once the
// agent stored its "no": a support still -1 (the camera's answer not read
// yet) is claimed.
TEST_F(Routing, TheCentralManagersListDeniesOnlyAStoredNo) {
  struct Case {
    const char *reboot, *log; // the core's answers
    bool supportReboot, supportGetLog;
  };
  const Case cases[] = {{"-1", "0", true, false}, {"0", "-1", false, true}, {"1", "1", true, true}};
  int n = 0;
  for (const Case &c : cases) {
    // A camera of its own for each case: a stored answer is not asked again.
    const QString id = QStringLiteral("px%1").arg(++n);
    core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText(id, "PX44"));
    agent.sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, "", 0, 3000);
    core.answer(ZudAgent::CMD_GET_REBOOT_SUPPORT, c.reboot);
    core.answer(ZudAgent::CMD_GET_LOG_SUPPORT, c.log);
    const Reply reply = get(port(), "/list?action=hmgetlist");
    const QJsonObject camera = QJsonDocument::fromJson(reply.body).object()["List"].toArray().at(0).toObject();
    EXPECT_EQ(camera["DevId"].toString(), id) << reply.body.toStdString();
    const QJsonObject capability = camera["Capability"].toObject();
    EXPECT_EQ(capability["SupportReboot"].toBool(!c.supportReboot), c.supportReboot) << c.reboot;
    EXPECT_EQ(capability["SupportGetLog"].toBool(!c.supportGetLog), c.supportGetLog) << c.log;
  }
}

TEST_F(Routing, ForeignHostNamesAndKickedPagesAreRefusedWithTheReplyForm) {
  const Reply rebound = get(port(), "/list?action=getlist", "attacker.example:36680");
  EXPECT_TRUE(rebound.body.contains("\"Reason\": \"NOT_LOGIN\"")) << rebound.body.toStdString();
  EXPECT_EQ(rebound.header("Content-Type"), "application/json");
  agent.setUuid("key");
  ASSERT_TRUE(agent.login("key", "10.9.9.9"));
  const Reply kicked = get(port(), "/misc?action=x");
  EXPECT_TRUE(kicked.body.contains("\"Reason\": \"KICKED\""));
  EXPECT_TRUE(kicked.body.contains("\"Result\": false"));
  EXPECT_EQ(get(port(), "/index.html").status, 200) << "the web UI files stay reachable";
}

TEST_F(Routing, AnUploadKeepsTheProgramOpenOnlyForAnAdmittedRequest) {
  agent.setUuid("key");
  ASSERT_TRUE(agent.login("key", "10.9.9.9")); // the local page is locked out
  EXPECT_TRUE(postUpload(port()).body.contains("\"Reason\": \"KICKED\""));
  EXPECT_TRUE(core.argsOf(ZudAgent::CMD_SET_EXIT_DISABLE).isEmpty());
  EXPECT_TRUE(agent.checkSession("page"));
  postUpload(port());
  // Quit is disabled first; the update that did not start gives it back.
  EXPECT_TRUE(waitFor([&] { return core.argsOf(ZudAgent::CMD_SET_EXIT_DISABLE).value(0, "none").isEmpty(); }));
}

// The access check comes before a body is stored: a request that would be
// refused whatever its body holds is answered from its head, its body never
// read, and its connection closed. The actions open to every peer still
// read theirs, as a form: bounded, in memory, where their action may come.
TEST_F(Routing, ARequestThePeerMayNotMakeIsRefusedFromItsHead) {
  agent.setUuid("key");
  ASSERT_TRUE(agent.login("key", "10.9.9.9")); // the local page is locked out
  const QByteArray multipart = "multipart/form-data; boundary=XyZ";
  const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.bin\"\r\n\r\n" +
                          QByteArray(4096, 'f');
  const QByteArray checkSession = "--XyZ\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nchecksession\r\n"
                                  "--XyZ\r\nContent-Disposition: form-data; name=\"session\"\r\n\r\npage\r\n--XyZ--\r\n";
  const QByteArray form = "application/x-www-form-urlencoded";
  struct Row {
    const char *target;
    QByteArray contentType;
    QByteArray body;
    qint64 length;  // announced
    const char *reason; // of the JSON answer; nullptr: 413, from the announced length
  };
  const Row rows[] = {
      {"/update?action=fwmanualupdate&filename=fw.bin", multipart, part, 150000000, "KICKED"},
      {"/list?action=getlist", multipart, part, 150000000, "KICKED"},
      {"/list", multipart, part, 150000000, nullptr}, // the action would come in the body
      {"/list?action=getappstate", multipart, part, 150000000, nullptr},
      {"/index.html", multipart, part, 150000000, nullptr},
      {"/misc?action=x", form, "a=1", 9000, "KICKED"},
      {"/list?action=getappstate", form, "a=1", 3, "OK"},
      {"/list", form, "action=getappstate", 18, "OK"},
      // The page's session, asked in a multipart form, is taken back.
      {"/list", multipart, checkSession, checkSession.size(), "OK"},
      {"/misc?action=x", form, "a=1", 3, "UNKNOWN_ACTION"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.target);
    const Reply reply = postHead(port(), row.target, row.contentType, row.body, row.length);
    if (row.reason) {
      EXPECT_TRUE(reply.body.contains("\"Reason\": \"" + QByteArray(row.reason) + "\"")) << reply.body.toStdString();
    } else {
      EXPECT_EQ(reply.status, 413) << reply.body.toStdString();
    }
    if (row.length > row.body.size()) { // answered without the rest of its body
      EXPECT_EQ(reply.header("Connection"), "close");
    }
  }
  EXPECT_TRUE(core.argsOf(ZudAgent::CMD_SET_EXIT_DISABLE).isEmpty()) << "no update was started";
}

// A login from an address inside its delay is not checked: it is answered
// as a wrong one when the delay ends, even with the right key.
TEST_F(Routing, ALoginInsideItsDelayIsAnsweredWrongUnchecked) {
  agent.setUuid("key");
  LogCapture log;
  const auto checked = [&](const char *outcome) { return log.lines().filter(outcome).size(); };
  // Sent one after the other, each is checked once its delay has ended:
  // 100, 200, 400 and 800 ms.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(get(port(), "/list?action=login&key=wrong").body.contains("\"ERROR_KEY\""));
  EXPECT_EQ(checked("login is failed!"), 4);
  // The fifth starts a delay of 1.6 s; the right key sent inside it is
  // answered wrong, at the delay's end, and never checked.
  Reply fifth;
  QThread *wrong = QThread::create([&] { fifth = vuritest::httpGet(port(), "/list?action=login&key=wrong"); });
  wrong->start();
  ASSERT_TRUE(waitFor([&] { return checked("login is failed!") == 5; }));
  const Reply right = get(port(), "/list?action=login&key=key");
  EXPECT_TRUE(right.body.contains("\"ERROR_KEY\"")) << right.body.toStdString();
  waitFor([&] { return wrong->isFinished(); });
  wrong->wait();
  delete wrong;
  EXPECT_TRUE(fifth.body.contains("\"ERROR_KEY\""));
  EXPECT_EQ(checked("login is failed!"), 5);
  EXPECT_EQ(checked("login is ok!"), 0);
  // Once that delay is over, the right key is checked and lets the address in.
  EXPECT_TRUE(get(port(), "/list?action=login&key=key").body.contains("\"Reason\": \"OK\""));
  EXPECT_EQ(checked("login is ok!"), 1);
}

} // namespace
