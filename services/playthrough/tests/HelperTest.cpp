#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "PeerSupport.h"
#include "PropertyList.h"

using pttest::ChildProcess;
using pttest::Peer;

namespace {

class HelperTest : public ::testing::Test {
protected:
  void SetUp() override { QDir().mkpath(QFileInfo(settingsFile()).absolutePath()); }
  // The settings file shared with the virtual-camera service, under the
  // test's own home.
  static QString settingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/Vuri/JV/VirtualSettings.plist";
  }
};

} // namespace

TEST_F(HelperTest, RoutesCallsBetweenTheProgramAndTheAgent) {
  ChildProcess helper(HELPER_PROGRAM);
  Peer program(pth::kMainProgramName, "P1");
  Peer agent(pth::kAgentName, "A1");
  ASSERT_TRUE(program.connectAndRegister());
  ASSERT_TRUE(agent.connectAndRegister());
  // Each new registration first hears the visibility, with its own id.
  ASSERT_TRUE(program.waitFor(pth::op::Message, "HIDE_VAUDIO=0"));
  ASSERT_TRUE(agent.waitFor(pth::op::Message, "HIDE_VAUDIO=0"));
  EXPECT_EQ(agent.received.first().id, "A1");

  program.send(pth::op::DeviceAdded, "Vuri RTSPAudioStream");
  program.send(pth::op::MicrophoneData, {}, QByteArray(1920, 7));
  program.send(pth::op::StartPlayThrough);
  ASSERT_TRUE(agent.waitFor(pth::op::StartPlayThrough));
  EXPECT_EQ(agent.count(pth::op::DeviceAdded), 1);
  ASSERT_EQ(agent.count(pth::op::MicrophoneData), 1);
  for (const auto &r : agent.received) {
    if (r.op == pth::op::MicrophoneData) {
      EXPECT_EQ(r.payload, QByteArray(1920, 7));
      EXPECT_EQ(r.id, "P1");
    }
  }

  // The agent's audio reaches the program, not the agent; its registered
  // notice reaches every other connection.
  agent.send(pth::op::Registered);
  agent.send(pth::op::AudioBuffer, {}, QByteArray(1920, 3));
  ASSERT_TRUE(program.waitFor(pth::op::AudioBuffer));
  ASSERT_TRUE(program.waitFor(pth::op::Registered));
  // Microphone data and stops from anyone but the program are not relayed.
  agent.send(pth::op::MicrophoneData, {}, QByteArray(4, 1));
  agent.send(pth::op::StopPlayThrough);
  program.send(pth::op::Message, "HIDE_VAUDIO=1");
  ASSERT_TRUE(program.waitFor(pth::op::Message, "HIDE_VAUDIO=1"));
  ASSERT_TRUE(agent.waitFor(pth::op::Message, "HIDE_VAUDIO=1"));
  EXPECT_EQ(agent.count(pth::op::AudioBuffer), 0);
  EXPECT_EQ(agent.count(pth::op::Registered), 0);
  EXPECT_EQ(agent.count(pth::op::MicrophoneData), 1);
  EXPECT_EQ(agent.count(pth::op::StopPlayThrough), 0);
  // The visibility is kept in the shared file, beside the other service's keys.
  EXPECT_EQ(vuri::sys::plist::load(settingsFile()).value("vaudio_visible"), QVariant(false));

  // When the program's connection closes, the agent is told to stop.
  program.channel.disconnectFromService();
  ASSERT_TRUE(agent.waitFor(pth::op::StopPlayThrough));
  for (const auto &r : agent.received) {
    if (r.op == pth::op::StopPlayThrough) {
      EXPECT_EQ(r.id, "P1");
    }
  }
}

TEST_F(HelperTest, ANewAgentReplacesTheOldOneAndVisibilitySurvivesRestarts) {
  ASSERT_TRUE(vuri::sys::plist::save(settingsFile(), {{"vcam_visible", true}, {"vaudio_visible", false}}));
  ChildProcess helper(HELPER_PROGRAM);
  Peer first(pth::kAgentName, "A1");
  Peer second(pth::kAgentName, "A2");
  Peer nameless("", "");
  ASSERT_TRUE(first.connectAndRegister());
  ASSERT_TRUE(first.waitFor(pth::op::Message, "HIDE_VAUDIO=1"));
  QSignalSpy dropped(&first.channel, &vuri::sys::MessageChannel::disconnected);
  ASSERT_TRUE(second.connectAndRegister());
  ASSERT_TRUE(second.waitFor(pth::op::Message, "HIDE_VAUDIO=1"));
  ASSERT_TRUE(dropped.count() > 0 || dropped.wait(30000));

  // Bad "HIDE_VAUDIO" texts: no "=" shows the device; -1 hides it.
  ASSERT_TRUE(nameless.connectAndRegister());
  ASSERT_TRUE(nameless.waitFor(pth::op::Message, "HIDE_VAUDIO=1"));
  nameless.send(pth::op::Message, "HIDE_VAUDIO");
  ASSERT_TRUE(second.waitFor(pth::op::Message, "HIDE_VAUDIO"));
  auto visible = [&] { return vuri::sys::plist::load(settingsFile()).value("vaudio_visible"); };
  EXPECT_EQ(visible(), QVariant(true));
  EXPECT_EQ(vuri::sys::plist::load(settingsFile()).value("vcam_visible"), QVariant(true));
  nameless.send(pth::op::Message, "HIDE_VAUDIO=-1");
  ASSERT_TRUE(second.waitFor(pth::op::Message, "HIDE_VAUDIO=-1"));
  EXPECT_EQ(visible(), QVariant(false));
}
