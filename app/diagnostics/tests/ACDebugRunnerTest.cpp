#include "FakeHttpSink.h"
#include "VuriACDebugRunner.h"

#include "qtwait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace {

using vuritest::waitFor;

struct Outcome {
  bool done = false;
  bool ok = false;
  QString summary;
  VuriACDebugRunner::Completion completion() {
    return [this](bool result, const QString &text) {
      done = true;
      ok = result;
      summary = text;
    };
  }
};

// An MJPEG stream of one part whose JPEG body makes the total size given,
// closed once written.
class FakeStream {
public:
  explicit FakeStream(int totalBytes, quint16 port = 0) {
    server.listen(QHostAddress::LocalHost, port);
    QObject::connect(&server, &QTcpServer::newConnection, [this, totalBytes] {
      QTcpSocket *socket = server.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, [socket, totalBytes] {
        socket->readAll();
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=zizizezizivaruz\r\n"
            "Connection: close\r\n\r\n";
        const QByteArray part = "--zizizezizivaruz\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8";
        socket->write(head + part + QByteArray(totalBytes - part.size(), 'j'));
        socket->disconnectFromHost();
      });
    });
  }
  quint16 port() const { return server.serverPort(); }
  bool isListening() const { return server.isListening(); }

private:
  QTcpServer server;
};

QByteArray jsonReply(const QByteArray &body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

bool judged(const QByteArray &body) {
  QString reason;
  return VuriACDebugRunner::jsonResultIsTrue(body, &reason);
}

TEST(ACDebugRunner, JsonResultsNameTheKnownKeysAndNeedASuccessfulStatus) {
  FakeHttpSink service;
  const QByteArray body = R"({"Result":true,"CameraCount":2,"Reason":"OK","Other":1})";
  service.replies["/misc"] = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  VuriACDebugRunner runner(0, service.port());
  QStringList log;
  runner.logHandler = [&](const QString &line) { log.append(line); };
  Outcome status;
  runner.getAppStatus(status.completion());
  ASSERT_TRUE(waitFor([&] { return status.done; }));
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.summary, QString("HTTP 200 bytes=%1 Reason=OK CameraCount=2").arg(body.size()));
  EXPECT_TRUE(log.first().endsWith("/misc?action=getappstatus")) << log.first().toStdString();
  EXPECT_TRUE(service.requests.first().requestLine.contains("action=getappstatus"));

  service.replies["/misc"] = "HTTP/1.1 500 Oops\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  Outcome start;
  runner.startACWithCameraTarget("all", start.completion());
  ASSERT_TRUE(waitFor([&] { return start.done; }));
  EXPECT_FALSE(start.ok);
  EXPECT_EQ(start.summary, QString("HTTP 500 bytes=%1").arg(body.size()));
  EXPECT_TRUE(service.requests.last().requestLine.contains("action=startac&camidx=all"));
}

TEST(ACDebugRunner, AnAnswerThatReportsAFailureIsOne) {
  EXPECT_TRUE(judged(R"({"Result":true,"Reason":"OK","AppStatus":"PROCESSING","CameraStatus":"RUNNING"})"));
  EXPECT_FALSE(judged(R"({"Result":true,"Reason":"ERROR_PREPARE_FAILED","AppStatus":"ERROR"})"));
  EXPECT_FALSE(judged(R"({"Result":true,"Reason":"OK","CameraStatus":"ERROR"})"));
  EXPECT_FALSE(judged(R"({"Result":true,"Reason":"OK","AutoStatus":"ERROR"})"));
  EXPECT_FALSE(judged(R"({"Result":true,"Reason":"ERROR_OPEN_CAMERA_FAILED"})"));
  EXPECT_FALSE(judged(R"({"Result":false,"Reason":"OK"})"));
}

// The service took the start, but its status says the calibration failed:
// the check ends there, with that answer, and reads no log.
TEST(ACDebugRunner, AFullCheckEndsOnAStatusThatReportsAFailure) {
  FakeHttpSink app;
  app.replies["/misc"] = jsonReply(R"({"Result":true,"Reason":"OK"})");
  // The service's API, and camera 1's stream on the port after it.
  std::unique_ptr<FakeHttpSink> service;
  std::unique_ptr<FakeStream> stream;
  for (int tries = 0; tries < 20 && !(stream && stream->isListening()); ++tries) {
    service = std::make_unique<FakeHttpSink>();
    stream = std::make_unique<FakeStream>(2 * 1048576, quint16(service->port() + 1));
  }
  ASSERT_TRUE(stream->isListening());
  service->replies["/misc?action=getcameralist"] = jsonReply(R"({"Result":true,"Reason":"OK","CameraCount":1})");
  service->replies["/misc?action=startac&camidx=1"] = jsonReply(R"({"Result":true,"Reason":"OK"})");
  service->replies["/misc?action=getacstatus&camidx=1"] =
      jsonReply(R"({"Result":true,"Reason":"OK","CameraStatus":"ERROR"})");
  VuriACDebugRunner runner(app.port(), service->port());
  QStringList log;
  runner.logHandler = [&](const QString &line) { log.append(line); };
  Outcome check;
  runner.runFullCheck(2, "1", check.completion());
  ASSERT_TRUE(waitFor([&] { return check.done; }, 60000)) << log.join('\n').toStdString();
  EXPECT_FALSE(check.ok);
  EXPECT_TRUE(check.summary.endsWith("Reason=OK CameraStatus=ERROR")) << check.summary.toStdString();
  EXPECT_EQ(log.last(), "END full VuriACApp check FAIL");
  EXPECT_TRUE(log.filter("Collecting").isEmpty());
  EXPECT_FALSE(runner.isRunning());
}

TEST(ACDebugRunner, AStreamPassesWithMoreThanOneMebibyteAndAJpegMarker) {
  for (const int bytes : {1048576, 1048577}) {
    FakeStream stream(bytes);
    VuriACDebugRunner runner;
    Outcome smoke;
    runner.runStreamSmokeWithPort(stream.port(), 5, smoke.completion());
    ASSERT_TRUE(waitFor([&] { return smoke.done; }, 30000));
    EXPECT_EQ(smoke.ok, bytes > 1048576) << smoke.summary.toStdString();
    const QString expected = bytes > 1048576
                                 ? "STREAM_OK bytes=1048577 boundary=1 jpegHeader=1 soi=1 note=Stream ended before timer."
                                 : "STREAM_FAIL bytes=1048576 Stream ended before timer.";
    EXPECT_EQ(smoke.summary, expected);
  }
}

TEST(ACDebugRunner, StreamPortsOfCameraTargets) {
  VuriACDebugRunner runner(36680, 36690);
  EXPECT_EQ(runner.streamPortsForCameraTarget("0", 3), QList<quint16>({36691}));
  EXPECT_EQ(runner.streamPortsForCameraTarget("1", 3), QList<quint16>({36691}));
  EXPECT_EQ(runner.streamPortsForCameraTarget("2", 3), QList<quint16>({36692}));
  EXPECT_EQ(runner.streamPortsForCameraTarget("ALL", 0), QList<quint16>({36691}));
  EXPECT_EQ(runner.streamPortsForCameraTarget("all", 2), QList<quint16>({36691, 36692}));
  Outcome none;
  runner.runStreamSmokeWithPorts({}, 1, none.completion());
  EXPECT_EQ(none.summary, "STREAM_FAIL no stream ports.");
  EXPECT_EQ(VuriACDebugRunner::compactString("a\r\n  b   c", 3), "a b...");
}

} // namespace

namespace {

TEST(ACDebugRunner, LogLinesAreFilteredByKeywordAndKeptToTheLast200) {
  QString text = "start\r\nsetPTZ pan=3\n\nnothing here\nan Error happened\n";
  EXPECT_EQ(VuriACDebugRunner::filteredLogLinesFromText(text), QStringList({"setPTZ pan=3", "an Error happened"}));
  for (int i = 0; i < 250; ++i)
    text += QString("hid line %1\n").arg(i);
  const QStringList kept = VuriACDebugRunner::filteredLogLinesFromText(text);
  ASSERT_EQ(kept.size(), 200);
  EXPECT_EQ(kept.first(), "hid line 50");
}

TEST(ACDebugRunner, ASecondFullCheckIsRefusedAndCancelEndsTheFirst) {
  FakeHttpSink app;
  app.answer = false;  // the start request stays open
  VuriACDebugRunner runner(app.port(), 0);
  Outcome first, second;
  runner.runFullCheck(2, "1", first.completion());
  ASSERT_TRUE(waitFor([&] { return !app.requests.isEmpty(); }));
  EXPECT_TRUE(app.requests.first().requestLine.contains("/misc?action=startacapp&qrnum=2"));
  runner.runFullCheck(2, "1", second.completion());
  EXPECT_TRUE(second.done);
  EXPECT_EQ(second.summary, "Runner is already running.");
  EXPECT_TRUE(runner.isRunning());
  runner.cancel();
  EXPECT_FALSE(runner.isRunning());
  waitFor([] { return false; }, 200);
  EXPECT_FALSE(first.done);  // a cancelled check ends without its completion
}

} // namespace
