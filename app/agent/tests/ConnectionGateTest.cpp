// The gate in front of a local WebSocket server: connections that send
// nothing hold a few places, until the answer time-out at most.
#include <QTcpSocket>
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
  page.close();
  EXPECT_TRUE(waitFor([&] { return gate.openCount() == 0; }));
}
