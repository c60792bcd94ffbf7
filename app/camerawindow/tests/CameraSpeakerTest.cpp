// The speakerphone's virtual speaker and microphone through the window: a
// real play-through helper with an agent stand-in on one side, our QUIC
// test peer (echoing, or closing the link) on the other.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include <cmath>

#include "IfIniSettings.h"
#include "PeerSupport.h"
#include "QuicPeerSupport.h"
#include "UiCamera.h"
#include "XPCWrapper.h"
#include "ZudAgent.h"
#include "qtwait.h"
#include "testenv.h"
#include "vuriQUIC.h"

using pttest::ChildProcess;
using pttest::Peer;
using quictest::PeerProcess;
using quictest::TestPki;
using quictest::toneBlock;

namespace {

void pointLinkAt(quint16 port, const QString &trust) {
  IfIniSettings settings;
  settings.setValue("voda_setting_info", "SETTING", "vMicQuicPort", port);
  settings.setValue("voda_setting_info", "SETTING", "vMicQuicTrust", trust);
}

// The agent plays the virtual speaker's audio until `done` holds.
bool playUntil(Peer &agent, const std::function<bool()> &done) {
  int index = 0;
  return vuritest::waitFor(
      [&] {
        agent.send(pth::op::AudioBuffer, {}, toneBlock(index++ % 50));
        return done();
      },
      60000);
}

} // namespace

TEST(CameraSpeaker, TheSpeakerphonesAudioGoesOverQuicAndBackIntoTheVirtualMicrophone) {
  VURI_REQUIRE_NETNS();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestPki pki(dir.path());
  ASSERT_TRUE(pki.makeCa("ca"));
  ASSERT_TRUE(pki.makeServer("ca"));

  QString error;
  ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error)) << error.toStdString();
  new ZudAgent(AgentPorts{0, 0});
  UiCamera window(nullptr, true);
  vuritest::waitFor([&] { return window.devices().size() == 2; }, 30000);

  ChildProcess helper(HELPER_PROGRAM);
  Peer agent(pth::kAgentName, "AGENT");
  ASSERT_TRUE(agent.connectAndRegister());
  XPCWrapper::sharedInstance()->registerToXPC();
  ASSERT_TRUE(vuritest::waitFor([&] { return PTH_XPCClientManager::shared()->isConnected(); }, 30000));
  vuriQUIC *link = window.quicLink();
  QSignalSpy retries(link, &vuriQUIC::retryConn);

  // An address with an account (or a host name, or a port) names no literal
  // host: nothing starts.
  EXPECT_EQ(window.startVirtualDevice("rtsp://admin:pw@127.0.0.1/live_st1", true), 0);
  EXPECT_FALSE(link->isRunning());
  EXPECT_TRUE(link->host.isEmpty());

  {
    PeerProcess peer(QUIC_PEER, pki, {"--echo", "--split"});
    const quint16 port = peer.port();
    ASSERT_NE(port, 0);
    pointLinkAt(port, pki.path("ca.pem"));
    ASSERT_EQ(window.startVirtualDevice("rtsp://127.0.0.1/live_st1", true), 0);
    // The play-through of the virtual audio path starts beside the link.
    ASSERT_TRUE(agent.waitFor(pth::op::DeviceAdded, "Vuri RTSPAudioStream"));
    ASSERT_TRUE(vuritest::waitFor([&] { return link->isConnected(); }, 30000));

    // What the agent plays comes back, echoed by the speakerphone, as the
    // virtual microphone's audio, whole although the peer splits its writes.
    ASSERT_TRUE(playUntil(agent, [&] { return agent.count(pth::op::MicrophoneData) >= 3; }));
    for (const pttest::Received &r : agent.received) {
      if (r.op == pth::op::MicrophoneData) {
        EXPECT_EQ(r.payload.size(), 1920);
      }
    }
    const QStringList packets = peer.linesStarting("PACKET ");
    ASSERT_FALSE(packets.isEmpty());
    for (const QString &line : packets) {
      EXPECT_EQ(line.section(' ', 1, 1), "1940");
      EXPECT_TRUE(line.section(' ', 2, 2).startsWith("5a3c91e70d68b24f")) << line.toStdString();
    }

    // The stop closes the link once and nothing restarts it.
    EXPECT_EQ(window.startVirtualDevice(QString(), false), 0);
    ASSERT_TRUE(vuritest::waitFor([&] { return link->isFinished(); }, 30000));
    ASSERT_TRUE(vuritest::waitFor([&] { return !peer.linesStarting("CLOSED").isEmpty(); }, 30000));
    EXPECT_EQ(peer.linesStarting("CLOSED"), QStringList{"CLOSED 1 0"});
    EXPECT_EQ(retries.count(), 0);
  }

  {
    // A speakerphone that drops the link: the window connects again.
    PeerProcess peer(QUIC_PEER, pki, {"--close-after", "3"});
    const quint16 port = peer.port();
    ASSERT_NE(port, 0);
    pointLinkAt(port, pki.path("ca.pem"));
    ASSERT_EQ(window.startVirtualDevice("rtsp://127.0.0.1/live_st1", true), 0);
    ASSERT_TRUE(playUntil(agent, [&] { return peer.linesStarting("CONNECTED").size() >= 2; }));
    EXPECT_GE(retries.count(), 1);

    // The speakerphone's stop from the virtual-camera side also ends the
    // play-through; so does the quit.
    const int removedBefore = agent.count(pth::op::DeviceRemoved);
    EXPECT_EQ(window.startVirtualCamera("ZIVU81", false), 0);
    ASSERT_TRUE(vuritest::waitFor([&] { return link->isFinished(); }, 30000));
    ASSERT_TRUE(vuritest::waitFor([&] { return agent.count(pth::op::DeviceRemoved) > removedBefore; }, 30000));
    window.stopMSQuic();
  }
  XPCWrapper::sharedInstance()->unregisterToXPC();
}
