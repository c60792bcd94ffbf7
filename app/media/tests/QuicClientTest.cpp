#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

#include "QuicPeerSupport.h"
#include "vuriQUIC.h"

using quictest::PeerProcess;
using quictest::TestPki;
using quictest::toneBlock;

namespace {

class QuicClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(pki.makeCa("ca"));
    ASSERT_TRUE(pki.makeServer("ca"));
  }
  void startClient(vuriQUIC &client, quint16 port, const QString &trust) {
    client.host = "127.0.0.1";
    client.port = port;
    client.trustFile = trust;
    client.setWebUIVirtualDeviceRunning(true);
    client.setClientSenderStatus(true);
    client.start();
  }
  QTemporaryDir dir;
  TestPki pki{dir.path()};
};

} // namespace

TEST(VMicStream, ReassemblesSplitPacketsAndSilencesRepeats) {
  VMicStreamReassembler r;
  const QByteArray a = VMicQuicPacket::build(toneBlock(0), 7);
  const QByteArray b = VMicQuicPacket::build(toneBlock(1), 7);
  ASSERT_EQ(a.size(), 1940);
  EXPECT_EQ(a.mid(12, 2), QByteArray::fromHex("8007"));
  // One packet over three writes, then two packets in one write.
  EXPECT_TRUE(r.feed(a.constData(), 7).isEmpty());
  EXPECT_TRUE(r.feed(a.constData() + 7, 993).isEmpty());
  QList<QByteArray> out = r.feed(a.constData() + 1000, 940);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0], toneBlock(0));
  const QByteArray both = b + b;
  out = r.feed(both.constData(), both.size());
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0], toneBlock(1));
  EXPECT_EQ(out[1], QByteArray(1920, '\0')); // the repeat plays as silence
  // Garbage before a packet is skipped.
  const QByteArray noisy = QByteArray("xyz") + VMicQuicPacket::build(toneBlock(2), 1);
  out = r.feed(noisy.constData(), noisy.size());
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0], toneBlock(2));
}

TEST_F(QuicClientTest, SendsHeaderedPacketsAndGetsSplitEchoesBackWhole) {
  PeerProcess peer(QUIC_PEER, pki, {"--echo", "--split"});
  const quint16 port = peer.port();
  ASSERT_NE(port, 0);
  vuriQUIC client;
  QSignalSpy received(&client, &vuriQUIC::updateVMicRawData);
  startClient(client, port, pki.path("ca.pem"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.isConnected(); }, 30000));
  for (int i = 0; i < 10; ++i)
    client.updateClientSenderBuffer(toneBlock(i), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() >= 10; }, 30000));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(received.at(i).at(0).toByteArray(), toneBlock(i)) << i;
  const QStringList packets = peer.linesStarting("PACKET ");
  ASSERT_EQ(packets.size(), 10);
  for (const QString &line : packets) {
    const QStringList parts = line.split(' ');
    EXPECT_EQ(parts[1], "1940");
    const QByteArray header = QByteArray::fromHex(parts[2].toLatin1());
    EXPECT_EQ(header.left(8), QByteArray::fromHex("5a3c91e70d68b24f"));
    EXPECT_EQ(header.mid(8, 4), QByteArray(4, '\0'));
    EXPECT_EQ(header.mid(12, 2), QByteArray::fromHex("8007"));
    EXPECT_NE(qFromLittleEndian<quint16>(header.constData() + 16), 0);
  }

  // A stop closes the connection once, and without the owner's wish no
  // retry follows.
  QSignalSpy retries(&client, &vuriQUIC::retryConn);
  client.setWebUIVirtualDeviceRunning(false);
  client.setClientSenderStatus(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.isFinished(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.linesStarting("CLOSED").isEmpty(); }, 30000));
  EXPECT_EQ(peer.linesStarting("CLOSED"), QStringList{"CLOSED 1 0"});
  client.shutdownQuic(); // nothing left to close
  EXPECT_EQ(retries.count(), 0);
}

TEST_F(QuicClientTest, RetriesTwoSecondsAfterThePeerCloses) {
  PeerProcess peer(QUIC_PEER, pki, {"--close-after", "3"});
  const quint16 port = peer.port();
  ASSERT_NE(port, 0);
  vuriQUIC client;
  QSignalSpy retries(&client, &vuriQUIC::retryConn);
  startClient(client, port, pki.path("ca.pem"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.isConnected(); }, 30000));
  for (int i = 0; i < 3; ++i)
    client.updateClientSenderBuffer(toneBlock(i), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.linesStarting("CLOSED").isEmpty(); }, 30000));
  QElapsedTimer sinceClose;
  sinceClose.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return retries.count() > 0; }, 30000));
  EXPECT_GE(sinceClose.elapsed(), 1900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.isFinished(); }, 30000));
  // The owner restarts the link: it connects again.
  client.setClientSenderStatus(true);
  client.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer.linesStarting("CONNECTED").size() == 2; }, 30000));
  client.setWebUIVirtualDeviceRunning(false);
  client.shutdownQuic();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.isFinished(); }, 30000));
}

TEST_F(QuicClientTest, APeerOutsideTheTrustIsRefused) {
  ASSERT_TRUE(pki.makeCa("other"));
  PeerProcess peer(QUIC_PEER, pki, {"--echo"});
  const quint16 port = peer.port();
  ASSERT_NE(port, 0);
  vuriQUIC client;
  QSignalSpy retries(&client, &vuriQUIC::retryConn);
  startClient(client, port, pki.path("other.pem"));
  client.setWebUIVirtualDeviceRunning(false);
  bool everConnected = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        everConnected = everConnected || client.isConnected();
        return client.isFinished();
      },
      30000));
  EXPECT_FALSE(everConnected);
  EXPECT_TRUE(peer.linesStarting("CONNECTED").isEmpty());
  EXPECT_EQ(retries.count(), 0);
}
