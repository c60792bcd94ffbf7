// The agent's rules for the relayed device changes: whether the play-through
// runs after a device is added, removed or chosen for the system's sounds,
// over a simulated audio world and the user's speaker setting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include "AudioPlayThroughQtWrapper.h"
#include "AudioPlayThroughWrapper.h"
#include "SimAudioWorld.h"

namespace {

// The agent's log lines while a test runs.
QMutex linesLock;
QStringList lines;
QtMessageHandler earlier = nullptr;
void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  {
    QMutexLocker lock(&linesLock);
    lines << text;
  }
  if (earlier)
    earlier(type, context, text);
}

class DeviceChoice : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(shm.isValid());
    qputenv("VURI_SHM_DIR", shm.path().toLocal8Bit());
    earlier = qInstallMessageHandler(keepLine);
  }
  void TearDown() override {
    qInstallMessageHandler(earlier);
    AudioPlayThroughWrapper::resetForTest();
    qunsetenv("VURI_SHM_DIR");
  }

  // Writes the user's settings file ("": none) as the main program rewrites
  // it when the user changes a setting. Every version gets the same time
  // stamp, as rewrites within one tick of the file system's clock do: the
  // agent must still see each one.
  static void writeSettings(const QByteArray &text) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vuri/Vuri_Voda";
    QDir().mkpath(folder);
    QFile file(folder + "/voda_setting_info.ini");
    if (text.isEmpty()) {
      file.remove();
      return;
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1767225600000), QFileDevice::FileModificationTime));
  }

  // A fresh audio world whose sounds play on `origin`; setting is the
  // user's "enableSpeakerSource" ("": no settings file).
  void start(const char *setting, const char *origin = "BuiltInSpeakerDevice") {
    AudioPlayThroughWrapper::resetForTest();
    ASSERT_TRUE(installSimAudioWorld());
    writeSettings(*setting ? QByteArray("[SETTING]\nenableSpeakerSource=") + setting + "\n" : QByteArray());
    relay([&] { emit agent.SetPlaySoundsDevice(origin); });
    ASSERT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputUID(), origin);
  }
  // Emits a relay as the helper's thread does and lets the agent's slot run.
  void relay(const std::function<void()> &emitIt) {
    {
      QMutexLocker lock(&linesLock);
      lines.clear();
    }
    emitIt();
    QCoreApplication::processEvents();
  }
  static bool logged(const char *text) {
    QMutexLocker lock(&linesLock);
    return !lines.filter(QLatin1String(text)).isEmpty();
  }

  QTemporaryDir shm;
  AudioPlayThroughQtWrapper agent;
};

} // namespace

TEST_F(DeviceChoice, AnAddedDevicePlaysByTheSpeakerSetting) {
  struct Case {
    const char *setting;
    const char *added;
    bool active;
  } cases[] = {
      {"", "Vuri RH66", true},  {"0", "Vuri RH66", false}, {"1", "Vuri RH66", true},
      // A device named like the one the sounds play on is that device.
      {"", "Built-in Output", false}, {"1", "Built-in Output", false},
      // The network stream plays whatever the setting says.
      {"", "Vuri RTSPAudioStream", true}, {"0", "Vuri RTSPAudioStream", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.added) + ", setting \"" + c.setting + "\"");
    start(c.setting);
    relay([&] { emit agent.SetNewOutputDevice(c.added); });
    EXPECT_EQ(AudioPlayThroughWrapper::isActive(), c.active);
    EXPECT_TRUE(logged("_Deactivate: isExit 0")) << "an added device first ends the play-through";
  }
}

// Each rewrite of the settings file is read as it stands, one after another
// with the same size and time stamp.
TEST_F(DeviceChoice, TheSpeakerSettingIsReadAsItIsOnDisk) {
  const struct {
    const char *text;
    int setting;
  } versions[] = {
      {"", -1}, // no file: enabled
      {"[SETTING]\nenableSpeakerSource=0\n", 0},
      {"[SETTING]\nenableSpeakerSource=1\n", 1},
      {"[SETTING]\nenableSpeakerSource=0\n", 0},
      {"[SETTING]\nspeakerSource=1\nenableSpeakerSource=\"1\"\n", 1},
      {"[SETTING]\nspeakerSource=1\nenableSpeakerSource=\"0\"\n", 0},
      {"[OTHER]\nenableSpeakerSource=1\n[SETTING]\nspeakerSource=1\n", 0},
      {"[SETTING]\nenableSpeakerSource=on\n", 0},
  };
  for (const auto &v : versions) {
    SCOPED_TRACE(v.text);
    writeSettings(v.text);
    EXPECT_EQ(AudioPlayThroughQtWrapper::speakerSetting(), v.setting);
  }
}

TEST_F(DeviceChoice, RemovedDevicesAndTheSoundsDevice) {
  // The RH66 goes away: the play-through ends and stays ended.
  start("1");
  relay([&] { emit agent.SetNewOutputDevice("Vuri RH66"); });
  ASSERT_TRUE(AudioPlayThroughWrapper::isActive());
  relay([&] { emit agent.ReceiveDeviceRemoved("Vuri RH66"); });
  EXPECT_FALSE(AudioPlayThroughWrapper::isActive());
  EXPECT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputUID(), "BuiltInSpeakerDevice");

  // The device the sounds played on goes away: they go to the built-in
  // output and the play-through runs again.
  start("1", "headphones");
  relay([&] { emit agent.SetNewOutputDevice("Vuri RH66"); });
  ASSERT_TRUE(AudioPlayThroughWrapper::isActive());
  relay([&] { emit agent.ReceiveDeviceRemoved("Headphones"); });
  EXPECT_TRUE(AudioPlayThroughWrapper::isActive());
  EXPECT_TRUE(logged("_Deactivate: isExit 0"));
  EXPECT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputUID(), "BuiltInSpeakerDevice");
  // Any other device is none of the agent's business.
  relay([&] { emit agent.ReceiveDeviceRemoved("Headphones"); });
  EXPECT_TRUE(AudioPlayThroughWrapper::isActive());
  EXPECT_FALSE(logged("_Deactivate"));

  // The same sounds device twice: the second changes nothing.
  relay([&] { emit agent.SetPlaySoundsDevice("BuiltInSpeakerDevice"); });
  EXPECT_TRUE(logged("Received same UID of current playing device."));
  EXPECT_FALSE(logged("_Deactivate"));
  EXPECT_TRUE(AudioPlayThroughWrapper::isActive());
  relay([&] { emit agent.SetPlaySoundsDevice("headphones"); });
  EXPECT_TRUE(logged("_Deactivate: isExit 0"));
  EXPECT_TRUE(AudioPlayThroughWrapper::isActive());
  EXPECT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputUID(), "headphones");
}
