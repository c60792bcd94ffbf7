#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "AudioInput.h"
#include "PeerSupport.h"
#include "XPCWrapper.h"

using pttest::ChildProcess;
using pttest::Peer;

// The program's side of the play-through: the wrapper registers with a real
// helper as "Vuri_Jorvane"; an agent stand-in sends audio and hears what the
// program sends.
TEST(PlayThroughBridge, SpeakerAudioReachesTheCaptureAndMicrophoneAudioTheAgent) {
  ChildProcess helper(HELPER_PROGRAM);
  Peer agent(pth::kAgentName, "AGENT");
  ASSERT_TRUE(agent.connectAndRegister());
  ASSERT_TRUE(agent.waitFor(pth::op::Message, "HIDE_VAUDIO=0"));

  AudioInput input(nullptr, nullptr);
  QSignalSpy blocks(&input, &AudioInput::dataReadyQBAry);
  XPCWrapper *wrapper = XPCWrapper::sharedInstance();
  wrapper->registerToXPC(); // retries by itself until it is in
  ASSERT_TRUE(QTest::qWaitFor([&] { return PTH_XPCClientManager::shared()->isConnected(); }, 30000));
  ASSERT_TRUE(agent.waitFor(pth::op::Message, "HIDE_VAUDIO=0") );

  QByteArray audio(1920, '\0');
  for (int i = 0; i < audio.size(); ++i)
    audio[i] = char(i * 7);
  // The program's registration may still be on its way to the helper:
  // buffers sent before it are not relayed, so keep sending until one lands.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (blocks.isEmpty())
          agent.send(pth::op::AudioBuffer, {}, audio);
        return blocks.count() >= 1;
      },
      30000));
  EXPECT_EQ(blocks.at(0).at(0).toByteArray(), audio);
  EXPECT_TRUE(blocks.at(0).at(1).toBool());

  XPCWrapperBridge mic;
  mic.SendMicrophoneData(audio.constData(), 0); // empty: not sent
  mic.SendMicrophoneData(audio.constData(), audio.size());
  wrapper->notifyVuriDeviceAdded("Vuri RTSPAudioStream");
  ASSERT_TRUE(agent.waitFor(pth::op::DeviceAdded, "Vuri RTSPAudioStream"));
  ASSERT_EQ(agent.count(pth::op::MicrophoneData), 1);
  for (const auto &r : agent.received) {
    if (r.op == pth::op::MicrophoneData) {
      EXPECT_EQ(r.payload, audio);
    }
  }

  // Leaving: the stop comes before the disconnect.
  wrapper->unregisterToXPC();
  ASSERT_TRUE(agent.waitFor(pth::op::DisconnectFromClient));
  int stopAt = -1, leaveAt = -1;
  for (int i = 0; i < agent.received.size(); ++i) {
    if (agent.received[i].op == pth::op::StopPlayThrough && stopAt < 0)
      stopAt = i;
    if (agent.received[i].op == pth::op::DisconnectFromClient && leaveAt < 0)
      leaveAt = i;
  }
  ASSERT_GE(stopAt, 0);
  EXPECT_LT(stopAt, leaveAt);
}
