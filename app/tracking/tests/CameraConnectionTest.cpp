#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>

#include "CameraConnectionManager.h"

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

struct Request {
  QString path;
  QByteArray authorization;
  QByteArray body;
};

// A network camera's web API and WebSocket on loopback, answering each path
// with a set status and body.
class FakeCamera : public QObject {
public:
  FakeCamera() {
    http.listen(QHostAddress::LocalHost, 0);
    ws.listen(QHostAddress::LocalHost, 0);
    connect(&http, &QTcpServer::newConnection, this, [this] {
      QTcpSocket *s = http.nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
    });
    connect(&ws, &QWebSocketServer::newConnection, this, [this] {
      QWebSocket *s = ws.nextPendingConnection();
      connect(s, &QWebSocket::textMessageReceived, this, [this](const QString &m) { wsMessages << m; });
    });
  }

  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(http.serverPort()); }
  int wsPort() const { return ws.serverPort(); }
  int count(const QString &path) const {
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(),
                                          [&path](const Request &r) { return r.path.endsWith(path); }));
  }

  QMap<QString, QPair<int, QByteArray>> answers; // path -> status, body
  QList<Request> requests;
  QStringList wsMessages;

private:
  void serve(QTcpSocket *s) {
    QByteArray &buffer = pending[s];
    buffer += s->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
      return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    int length = 0;
    Request r;
    r.path = QString::fromLatin1(lines.first().split(' ').value(1));
    for (const QByteArray &line : lines) {
      const int colon = line.indexOf(':');
      const QByteArray name = line.left(colon).trimmed().toLower();
      if (name == "content-length")
        length = line.mid(colon + 1).trimmed().toInt();
      if (name == "authorization")
        r.authorization = line.mid(colon + 1).trimmed();
    }
    if (buffer.size() < end + 4 + length)
      return;
    r.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    requests << r;
    const auto answer = answers.value(r.path.section('/', -1), {200, "{}"});
    s->write("HTTP/1.1 " + QByteArray::number(answer.first) + " X\r\nContent-Length: " +
             QByteArray::number(answer.second.size()) + "\r\nConnection: close\r\n\r\n" + answer.second);
    s->disconnectFromHost();
  }

  QTcpServer http;
  QWebSocketServer ws{QStringLiteral("camera"), QWebSocketServer::NonSecureMode};
  QMap<QTcpSocket *, QByteArray> pending;
};

TEST(CameraConnection, LoginTokenWebSocketNameAndPreset) {
  FakeCamera camera;
  camera.answers.insert("login_name", {200, R"({"data":{"token":"T1"}})"});
  camera.answers.insert("get_option", {200, R"({"data":"TL46 Pro"})"});
  CameraConnectionManager manager(camera.address(), QStringLiteral("ad\"min"), QStringLiteral("p\\w"));
  manager.setWebSocketPort(camera.wsPort());
  EXPECT_EQ(manager.GetCameraIP(), camera.address());
  manager.LoginCamera();
  ASSERT_TRUE(waitFor([&] { return camera.wsMessages.contains("token:T1"); }));
  ASSERT_TRUE(waitFor([&] { return manager.optionText() == "TL46 Pro"; }));

  const Request login = camera.requests.first();
  EXPECT_TRUE(login.path.endsWith("/login_name"));
  const QJsonObject body = QJsonDocument::fromJson(login.body).object();
  EXPECT_EQ(body.value("name").toString(), "ad\"min");
  EXPECT_EQ(body.value("password").toString(), "p\\w");
  const Request option = camera.requests.at(1);
  EXPECT_EQ(option.authorization, "bearer T1");
  EXPECT_EQ(option.body, R"({"method":"GetString", "option":"sys_name"})");

  manager.SetPreset(3); // a video bar takes the other method
  ASSERT_TRUE(waitFor([&] { return camera.count("camera_preset") == 1; }));
  EXPECT_EQ(camera.requests.last().body, R"({"method":"SetDPreset", "operate":0, "id":3})");
}

TEST(CameraConnection, RefusedPresetLogsInAgainOnly) {
  FakeCamera camera;
  camera.answers.insert("camera_preset", {401, "{}"});
  camera.answers.insert("get_option", {500, "{}"});
  camera.answers.insert("login_name", {200, R"({"error":"no token here"})"});
  CameraConnectionManager manager(camera.address(), QStringLiteral("a"), QStringLiteral("b"));
  manager.setWebSocketPort(camera.wsPort());
  manager.SetPreset(2);
  ASSERT_TRUE(waitFor([&] { return camera.count("login_name") == 1; }));
  EXPECT_EQ(camera.requests.first().body, R"({"method":"SetPreset", "operate":0, "id":2})");
  EXPECT_EQ(camera.requests.first().authorization, "bearer");
  manager.GetOptionString(QStringLiteral("sys_name"));
  waitFor([] { return false; }, 300);
  EXPECT_EQ(camera.count("login_name"), 1);
  EXPECT_EQ(camera.count("camera_preset"), 1);
  EXPECT_FALSE(manager.hasToken());
}

} // namespace
