#include "IfRemoteLog.h"

#include "qtwait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using vuritest::waitFor;

// A log host on loopback that keeps what its one client sends.
struct LogHost {
  LogHost() { server.listen(QHostAddress::LocalHost, 0); }
  QTcpSocket *accept() {
    if (!waitFor([this] { return server.hasPendingConnections(); }))
      return nullptr;
    QTcpSocket *client = server.nextPendingConnection();
    QObject::connect(client, &QTcpSocket::readyRead, [this, client] { received += client->readAll(); });
    return client;
  }
  QTcpServer server;
  QByteArray received;
};

TEST(RemoteLog, SendsLinesInOrderOnlyWhileConnectedWithSecretsMasked) {
  LogHost host;
  IfRemoteLog log(QStringLiteral("127.0.0.1"), nullptr, host.server.serverPort());
  log.send("before the connection\n");
  QTcpSocket *client = host.accept();
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(waitFor([&] { return log.isConnected(); }));

  log.send(QString::fromUtf8("Kamera grün\n"));
  // Lines from another thread arrive after the earlier ones, in order.
  QThread *writer = QThread::create([&] {
    for (int i = 0; i < 50; ++i)
      log.send(QStringLiteral("line %1\n").arg(i));
  });
  writer->start();
  writer->wait();
  delete writer;
  log.send("login password=hunter2 rtsp://admin:topsecret@10.0.0.5/live\n");

  QByteArray expected = QString::fromUtf8("Kamera grün\n").toUtf8();
  for (int i = 0; i < 50; ++i)
    expected += "line " + QByteArray::number(i) + "\n";
  expected += "login password=*** rtsp://admin:***@10.0.0.5/live\n";
  EXPECT_TRUE(waitFor([&] { return host.received.size() >= expected.size(); }));
  EXPECT_EQ(host.received, expected);
}

TEST(RemoteLog, StaysSilentAfterTheHostClosesTheConnection) {
  LogHost host;
  IfRemoteLog log(QStringLiteral("127.0.0.1"), nullptr, host.server.serverPort());
  QTcpSocket *client = host.accept();
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(waitFor([&] { return log.isConnected(); }));
  client->close();
  ASSERT_TRUE(waitFor([&] { return !log.isConnected(); }));

  log.send("after the drop\n");
  waitFor([] { return false; }, 200);
  EXPECT_FALSE(host.server.hasPendingConnections());
}

TEST(RemoteLog, AnEmptyHostNeverConnects) {
  IfRemoteLog log(QString(), nullptr);
  log.send("nothing\n");
  waitFor([] { return false; }, 100);
  EXPECT_FALSE(log.isConnected());
}

} // namespace
