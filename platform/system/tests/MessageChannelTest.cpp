#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <algorithm>
#include <list>

#include "MessageChannel.h"
#include "qtwait.h"

using namespace vuri::sys;

namespace {

class MessageChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen("com.example.Echo"));
    QObject::connect(&server, &MessageServer::clientConnected, [this](MessageChannel *peer) {
      QObject::connect(peer, &MessageChannel::messageReceived,
                       [peer](const QJsonObject &message, const QByteArray &payload) {
                         QJsonObject reply = message;
                         reply["echo"] = true;
                         peer->send(reply, payload);
                       });
    });
  }
  MessageServer server;
};

} // namespace

TEST_F(MessageChannelTest, MessagesAndPayloadsTravelBothWays) {
  MessageChannel client;
  ASSERT_TRUE(client.connectToService("com.example.Echo"));
  QSignalSpy replies(&client, &MessageChannel::messageReceived);
  const QByteArray frame(3110400, '\x7f');
  ASSERT_TRUE(client.send({{"op", "frame"}, {"serial", "AB12"}}, frame));
  ASSERT_TRUE(client.send({{"op", "text"}, {"text", "HIDE_VCAM=0"}}));
  while (replies.count() < 2)
    ASSERT_TRUE(replies.wait(30000));
  const QJsonObject first = replies.at(0).at(0).toJsonObject();
  EXPECT_EQ(first.value("op").toString(), "frame");
  EXPECT_TRUE(first.value("echo").toBool());
  EXPECT_EQ(replies.at(0).at(1).toByteArray(), frame);
  EXPECT_EQ(replies.at(1).at(0).toJsonObject().value("text").toString(), "HIDE_VCAM=0");
  EXPECT_TRUE(replies.at(1).at(1).toByteArray().isEmpty());
}

TEST_F(MessageChannelTest, RefusesBadLabelsAbsentServicesAndSendingUnconnected) {
  MessageChannel client;
  EXPECT_TRUE(serviceSocketPath("../../etc/x").isEmpty());
  EXPECT_FALSE(client.connectToService("../../etc/x"));
  EXPECT_FALSE(client.connectToService("com.example.Absent", 200));
  EXPECT_FALSE(client.send({{"op", "text"}}));
}

TEST_F(MessageChannelTest, APeerThatAnnouncesAHugeFrameIsDropped) {
  QLocalSocket raw;
  raw.connectToServer(serviceSocketPath("com.example.Echo"));
  ASSERT_TRUE(raw.waitForConnected(30000));
  raw.write(QByteArray("\xff\xff\xff\xff\x00\x00\x00\x00", 8));
  raw.flush();
  QSignalSpy gone(&raw, &QLocalSocket::disconnected);
  EXPECT_TRUE(gone.wait(30000));
}

// Clients that send nothing, more than the server takes: those past its
// channels are disconnected at once, and once they have gone a client is
// served again.
TEST_F(MessageChannelTest, ClientsPastTheChannelBoundAreDisconnected) {
  constexpr int flood = MessageServer::kMaxChannels + 40;
  const QString path = serviceSocketPath("com.example.Echo");
  std::list<QLocalSocket> silent;
  const auto count = [&](QLocalSocket::LocalSocketState state) {
    return int(std::count_if(silent.begin(), silent.end(),
                             [state](const QLocalSocket &socket) { return socket.state() == state; }));
  };
  // In batches the listener's queue holds.
  for (int first = 0; first < flood; first += 16) {
    for (int i = first; i < std::min(flood, first + 16); ++i) {
      silent.emplace_back();
      silent.back().connectToServer(path);
    }
    ASSERT_TRUE(vuritest::waitFor([&] { return count(QLocalSocket::ConnectingState) == 0; }));
  }
  const int past = flood - MessageServer::kMaxChannels;
  EXPECT_TRUE(vuritest::waitFor([&] { return count(QLocalSocket::UnconnectedState) == past; }))
      << count(QLocalSocket::UnconnectedState);
  EXPECT_EQ(count(QLocalSocket::ConnectedState), MessageServer::kMaxChannels);
  silent.clear();

  EXPECT_TRUE(vuritest::waitFor([] {
    MessageChannel client;
    if (!client.connectToService("com.example.Echo", 1000))
      return false;
    QSignalSpy replies(&client, &MessageChannel::messageReceived);
    return client.send({{"op", "text"}}) && replies.wait(1000);
  }));
}
