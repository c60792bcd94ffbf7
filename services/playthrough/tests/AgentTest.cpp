#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AudioTestSupport.h"
#include "PeerSupport.h"
#include "SharedMemoryBlocks.h"

using pttest::ChildProcess;
using pttest::Peer;

namespace {

const char kWorld[] = R"({"devices": [], "audio": {"devices": [
  {"uid": "BuiltInSpeakerDevice", "name": "Built-in Output", "builtIn": true,
   "output": {"channels": 2, "volume": 0.6, "mute": 0}},
  {"uid": "VuriHALDevice", "name": "Vuri VSpk Device", "output": {"channels": 2, "volume": 0.2, "mute": 0}}
 ], "defaultOutput": "BuiltInSpeakerDevice"}})";

} // namespace

// The helper, the agent and a stand-in for the main program as separate
// processes, with a test writer in place of the virtual audio driver.
TEST(AgentTest, PlaysTheSpeakerBlockToTheProgramAndFeedsTheMicrophone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile world(dir.filePath("world.json"));
  ASSERT_TRUE(world.open(QIODevice::WriteOnly));
  world.write(kWorld);
  world.close();
  qputenv("VURI_SHM_DIR", dir.path().toLocal8Bit());
  qputenv("VURI_DEVICE_SIM", world.fileName().toLocal8Bit());

  ChildProcess helper(HELPER_PROGRAM);
  Peer program(pth::kMainProgramName, "MAIN");
  ASSERT_TRUE(program.connectAndRegister());
  ASSERT_TRUE(program.waitFor(pth::op::Message, "HIDE_VAUDIO=0"));
  // The agent's log (standard error) is read by the test.
  ChildProcess agent(AGENT_PROGRAM, {}, QProcess::ForwardedOutputChannel);
  QByteArray agentLog;
  const auto logged = [&](const QByteArray &text) {
    return QTest::qWaitFor(
        [&] {
          agentLog += agent.process.readAllStandardError();
          return agentLog.contains(text);
        },
        30000);
  };
  ASSERT_TRUE(program.waitFor(pth::op::Registered));

  // The network-stream output: the agent activates whatever the speaker
  // setting says, and its chunks come back to the program.
  program.send(pth::op::DeviceAdded, "Vuri RTSPAudioStream");
  // Microphone data that comes while the agent activates (it looks for the
  // output for a second) is dropped with a thinned-out log line, and none of
  // it is written once the agent is ready.
  ASSERT_TRUE(logged("[ActivateOnReceivingAudioBuffer] isActivate: 0"));
  for (int i = 0; i < 30; ++i)
    program.send(pth::op::MicrophoneData, {}, QByteArray(1920, 0x22));
  ASSERT_TRUE(logged("DropMicrophoneData-before-ready count=25 bytes=1920")) << agentLog.toStdString();
  for (int count = 1; count <= 5; ++count)
    EXPECT_TRUE(agentLog.contains("DropMicrophoneData-before-ready count=" + QByteArray::number(count) + " "));
  EXPECT_FALSE(agentLog.contains("count=6 ")) << "thinned out";
  pttest::SpeakerBlockWriter driver(48000);
  ASSERT_TRUE(driver.ok());
  size_t fed = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (fed < 48000)
          fed += driver.writeSine(440.0, 48000 - fed);
        return program.count(pth::op::AudioBuffer) >= 10;
      },
      30000));
  QByteArray audio;
  for (const auto &r : program.received)
    if (r.op == pth::op::AudioBuffer) {
      EXPECT_EQ(r.payload.size(), 1920);
      audio += r.payload;
    }
  EXPECT_EQ(pttest::peakFrequency(audio), 440);

  // Microphone audio reaches the block; with no reader the ring fills and
  // the rest is counted as dropped.
  const QByteArray chunk(1920, 0x11);
  for (int i = 0; i < 20; ++i)
    program.send(pth::op::MicrophoneData, {}, chunk);
  PrivateWriter probe;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!probe.IsOpenAndValid() && !probe.EnsureOpen(false, false))
          return false;
        return loadAcquire(&probe.block()->writeCalls) >= 20;
      },
      30000));
  EXPECT_EQ(loadAcquire(&probe.block()->writeCalls), 20u) << "only what came once the agent was ready";
  EXPECT_EQ(probe.block()->writeFrames, 16384u);
  EXPECT_EQ(probe.block()->dropped, 20u * 960u - 16384u);

  // The program goes away: the helper stops the agent, which ends cleanly.
  program.channel.disconnectFromService();
  ASSERT_TRUE(agent.process.waitForFinished(30000));
  EXPECT_EQ(agent.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(agent.process.exitCode(), 0);

  qunsetenv("VURI_SHM_DIR");
  qunsetenv("VURI_DEVICE_SIM");
}
