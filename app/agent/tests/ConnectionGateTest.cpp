// The gate in front of a local WebSocket server: connections that send
// nothing, or a byte at a time, hold a few places, until the answer
// time-out; every handshake is answered.
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <quarlo/connectiongate.h>

#include "TestSupport.h"

TEST(ConnectionGate, SilentConnectionsHoldAFewPlacesUntilTheTimeOut) {
  constexpr int places = 4, flood = 40;
  QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
  quarlo::ConnectionGate gate(places, 2000, "test gate");
  ASSERT_TRUE(gate.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&gate, &quarlo::ConnectionGate::admitted, &server, &QWebSocketServer::handleConnection);

  std::list<QTcpSocket> silent;
  for (int i = 0; i < flood; ++i) {
    silent.emplace_back();
    silent.back().connectToHost(QHostAddress::LocalHost, gate.serverPort());
  }
  const auto closed = [&] {
    return int(std::count_if(silent.begin(), silent.end(), [](const QTcpSocket &socket) {
      return socket.state() == QAbstractSocket::UnconnectedState;
    }));
  };
  int most = 0;
  // Past the places, closed at once; the rest by the time-out.
  EXPECT_TRUE(waitFor([&] {
    most = std::max(most, gate.openCount());
    return closed() == flood;
  }));
  EXPECT_EQ(most, places);
  EXPECT_EQ(gate.openCount(), 0);

  // A page connects once the places are free, stays past the time-out, and
  // gives its place back.
  QWebSocket page;
  page.open(QUrl(QString("ws://127.0.0.1:%1").arg(gate.serverPort())));
  ASSERT_TRUE(waitFor([&] { return page.state() == QAbstractSocket::ConnectedState; }));
  std::unique_ptr<QWebSocket> held(server.nextPendingConnection());
  ASSERT_TRUE(held);
  EXPECT_EQ(gate.openCount(), 1);
  // A silent connection that came after it is cut by the time-out, which
  // would have cut the page before.
  QTcpSocket later;
  later.connectToHost(QHostAddress::LocalHost, gate.serverPort());
  ASSERT_TRUE(waitFor([&] { return later.state() == QAbstractSocket::ConnectedState; }));
  EXPECT_TRUE(waitFor([&] { return later.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(page.state(), QAbstractSocket::ConnectedState);
  // So is one that sends a handshake a byte at a time: each byte does not
  // restart the time, counted from its start, and it is cut before its head
  // is whole.
  const QByteArray handshake = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  QTcpSocket trickling;
  int sent = 0;
  QTimer trickle;
  QObject::connect(&trickle, &QTimer::timeout, [&] {
    if (sent < handshake.size() && trickling.state() == QAbstractSocket::ConnectedState)
      trickling.write(handshake.mid(sent++, 1));
  });
  trickling.connectToHost(QHostAddress::LocalHost, gate.serverPort());
  trickle.start(100);
  EXPECT_TRUE(waitFor([&] { return sent > 0 && trickling.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_LT(sent, handshake.size());
  EXPECT_TRUE(trickling.readAll().isEmpty());
  EXPECT_EQ(page.state(), QAbstractSocket::ConnectedState);
  page.close();
  EXPECT_TRUE(waitFor([&] { return gate.openCount() == 0; }));
}

// Every handshake the screened gate takes is answered: a bad one with its
// status line and the close, a good one by the WebSocket server.
TEST(ConnectionGate, EveryHandshakeIsAnswered) {
  QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
  quarlo::ConnectionGate gate(4, 5000, "test gate");
  gate.setScreen(quarlo::screenWebSocketOpening);
  ASSERT_TRUE(gate.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&gate, &quarlo::ConnectionGate::admitted, &server, &QWebSocketServer::handleConnection);

  const QByteArray requestLine = "GET /search HTTP/1.1\r\n";
  const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const QByteArray upgrade = "Host: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n";
  const QByteArray version = "Sec-WebSocket-Version: 13\r\n";
  const QByteArray good = requestLine + upgrade + key + version + "\r\n";
  const QByteArray badRequest = "HTTP/1.1 400 Bad Request", tooLarge = "HTTP/1.1 431 Request Header Fields Too Large",
                   wrongVersion = "HTTP/1.1 426 Upgrade Required";
  struct Row {
    const char *name;
    QByteArray request;
    QByteArray status;
  };
  const Row rows[] = {
      {"no key", requestLine + upgrade + version + "\r\n", badRequest},
      {"key not 16 bytes", requestLine + upgrade + "Sec-WebSocket-Key: c2hvcnQ=\r\n" + version + "\r\n", badRequest},
      {"plain GET", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", badRequest},
      {"no Host", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + key + version + "\r\n",
       badRequest},
      {"Connection without Upgrade",
       requestLine + "Host: x\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n" + key + version + "\r\n",
       badRequest},
      {"POST", "POST /search HTTP/1.1\r\n" + upgrade + key + version + "\r\n", badRequest},
      {"HTTP/1.0", "GET /search HTTP/1.0\r\n" + upgrade + key + version + "\r\n", badRequest},
      {"folded header line", requestLine + upgrade + key + version + " 13\r\n\r\n", badRequest},
      // Refused on the first bytes, without waiting for a head's end.
      {"binary garbage", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), badRequest},
      {"bare line feeds", "GET / HTTP/1.1\nHost: x\n", badRequest},
      {"over-long request line", "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n" + upgrade + key + version + "\r\n",
       tooLarge},
      {"too many header lines", requestLine + upgrade + key + version + QByteArray("X-Line: 1\r\n").repeated(100) + "\r\n",
       tooLarge},
      {"100 KB Origin", requestLine + upgrade + key + version + "Origin: " + QByteArray(100000, 'o') + "\r\n\r\n",
       tooLarge},
      {"version 8", requestLine + upgrade + key + "Sec-WebSocket-Version: 8\r\n\r\n", wrongVersion},
      {"no version", requestLine + upgrade + key + "\r\n", wrongVersion},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QTcpSocket client;
    QByteArray answer;
    QObject::connect(&client, &QIODevice::readyRead, [&] { answer += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, gate.serverPort());
    client.write(row.request);
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    answer += client.readAll();
    EXPECT_TRUE(answer.startsWith(row.status + "\r\n")) << answer.constData();
    EXPECT_TRUE(answer.contains("\r\nConnection: close\r\n"));
    EXPECT_EQ(answer.contains("\r\nSec-WebSocket-Version: 13\r\n"), row.status == wrongVersion);
  }
  EXPECT_TRUE(waitFor([&] { return gate.openCount() == 0; }));

  // A good handshake reaches the server whole, even in pieces.
  QTcpSocket raw;
  raw.connectToHost(QHostAddress::LocalHost, gate.serverPort());
  raw.write(good.left(30));
  ASSERT_TRUE(waitFor([&] { return raw.bytesToWrite() == 0 && gate.openCount() == 1; }));
  raw.write(good.mid(30));
  ASSERT_TRUE(waitFor([&] { return raw.canReadLine(); }));
  EXPECT_EQ(raw.readLine(), "HTTP/1.1 101 Switching Protocols\r\n");
  std::unique_ptr<QWebSocket> rawHeld(server.nextPendingConnection());
  EXPECT_TRUE(rawHeld);

  // A page connects and exchanges a message.
  QWebSocket page;
  QString heard;
  QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString &message) { heard = message; });
  page.open(QUrl(QString("ws://127.0.0.1:%1/search").arg(gate.serverPort())));
  ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
  std::unique_ptr<QWebSocket> held(server.nextPendingConnection());
  QObject::connect(held.get(), &QWebSocket::textMessageReceived, held.get(),
                   [&](const QString &message) { held->sendTextMessage(message + " back"); });
  ASSERT_TRUE(waitFor([&] { return page.state() == QAbstractSocket::ConnectedState; }));
  page.sendTextMessage(QStringLiteral("hello"));
  EXPECT_TRUE(waitFor([&] { return heard == QLatin1String("hello back"); }));
}
