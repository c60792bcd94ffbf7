#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "AudioPlayThroughWrapper.h"
#include "SharedMemoryBlocks.h"
#include "SimAudioWorld.h"
#include "VuriAudioDevice.h"
#include "vuridevices/backend.h"
#include "vuridevices/sim.h"

using vuridev::AudioScope;

namespace {

class ActivationTest : public ::testing::Test {
protected:
  void makeWorld(const char *defaultUid = "BuiltInSpeakerDevice") {
    AudioPlayThroughWrapper::resetForTest();
    ASSERT_TRUE(dir.isValid());
    qputenv("VURI_SHM_DIR", dir.path().toLocal8Bit());
    ASSERT_TRUE(installSimAudioWorld(defaultUid));
  }
  void TearDown() override {
    AudioPlayThroughWrapper::resetForTest();
    qunsetenv("VURI_SHM_DIR");
  }
  static vuridev::AudioSystem &audio() { return vuridev::deviceBackend().audio(); }
  static vuridev::AudioDeviceId id(const char *uid) { return VuriAudioDevice::fromUID(uid).id(); }
  static QString defaultUid() { return VuriAudioDevice::defaultOutput().uid(); }

  QTemporaryDir dir;
};

} // namespace

TEST_F(ActivationTest, ActivationMirrorsControlsAndDeactivationGivesTheOutputBack) {
  makeWorld();
  AudioPlayThroughWrapper::SetVuriOutputDevice("Vuri RH66");
  AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer(nullptr);
  ASSERT_TRUE(AudioPlayThroughWrapper::isActive());
  EXPECT_TRUE(AudioPlayThroughWrapper::CanReceiveMicrophoneData());
  EXPECT_EQ(defaultUid(), "VuriHALDevice");
  EXPECT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputName(), "Built-in Output");
  // The real device's volume goes to the virtual one, then changes of the
  // virtual device go to the real one.
  EXPECT_FLOAT_EQ(*audio().volume(id("VuriHALDevice"), AudioScope::Output, 0), 0.6f);
  audio().setVolume(id("VuriHALDevice"), AudioScope::Output, 0.9f);
  audio().setMute(id("VuriHALDevice"), AudioScope::Output, 1);
  EXPECT_FLOAT_EQ(*audio().volume(id("BuiltInSpeakerDevice"), AudioScope::Output, 0), 0.9f);
  EXPECT_EQ(*audio().mute(id("BuiltInSpeakerDevice"), AudioScope::Output), 1u);

  AudioPlayThroughWrapper::Deactivate();
  EXPECT_FALSE(AudioPlayThroughWrapper::isActive());
  EXPECT_FALSE(AudioPlayThroughWrapper::CanReceiveMicrophoneData());
  EXPECT_EQ(defaultUid(), "BuiltInSpeakerDevice");
  audio().setVolume(id("VuriHALDevice"), AudioScope::Output, 0.1f);
  EXPECT_FLOAT_EQ(*audio().volume(id("BuiltInSpeakerDevice"), AudioScope::Output, 0), 0.9f);

  // A default the user picked meanwhile is left alone.
  AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer(nullptr);
  ASSERT_TRUE(AudioPlayThroughWrapper::isActive());
  audio().setDefaultDevice(AudioScope::Output, id("headphones"));
  bool done = false;
  AudioPlayThroughWrapper::DeactivateCompletionHandler([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(defaultUid(), "headphones");
}

TEST_F(ActivationTest, TheVirtualSpeakerIsNeverTheOrigin) {
  makeWorld("VuriHALDevice");
  AudioPlayThroughWrapper::SetVuriOutputDevice("Vuri RH66");
  AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer(nullptr);
  EXPECT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputName(), "Built-in Output");
  // An unknown play-sounds device falls back to the built-in output.
  AudioPlayThroughWrapper::Deactivate();
  AudioPlayThroughWrapper::SetPlaySoundsDevice("headphones");
  EXPECT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputUID(), "headphones");
  AudioPlayThroughWrapper::SetPlaySoundsDevice("no-such-device");
  EXPECT_EQ(AudioPlayThroughWrapper::GetCurrentSystemOutputUID(), "BuiltInSpeakerDevice");
}

TEST_F(ActivationTest, WithoutTheMakersDeviceOnlyTheNetworkStreamActivates) {
  makeWorld();
  AudioPlayThroughWrapper::SetVuriOutputDevice("Vuri TL21"); // not plugged in
  AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer(nullptr);
  EXPECT_FALSE(AudioPlayThroughWrapper::isActive());
  EXPECT_EQ(defaultUid(), "BuiltInSpeakerDevice");

  EXPECT_TRUE(AudioPlayThroughWrapper::SetVuriOutputDevice("Vuri RTSPAudioStream"));
  AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer(nullptr);
  ASSERT_TRUE(AudioPlayThroughWrapper::CanReceiveMicrophoneData());
  const int16_t samples[960] = {100};
  AudioPlayThroughWrapper::ReceiveMicrophoneData(
      QByteArray(reinterpret_cast<const char *>(samples), sizeof samples));
  PrivateWriter probe;
  ASSERT_TRUE(probe.EnsureOpen(false, false));
  EXPECT_EQ(probe.block()->writeFrames, 960u);
  EXPECT_EQ(probe.block()->writeCalls, 1u);
}

TEST_F(ActivationTest, DeviceLookupFallsBackToTheBuiltInOutput) {
  makeWorld();
  EXPECT_EQ(GetDeviceByName("Built-in Output").uid(), "BuiltInSpeakerDevice");
  EXPECT_EQ(GetDeviceByName("built-in output").uid(), "BuiltInSpeakerDevice"); // via the fallback
  EXPECT_EQ(GetDeviceByName("Headphones").uid(), "headphones");
  EXPECT_EQ(GetDeviceByUID("AppleHDAEngineOutput:1B,0,1,1:0").uid(), "BuiltInSpeakerDevice");
  // Activating twice installs one listener: one change, one copy.
  MacAudioControlSync sync;
  sync.SetDevices(id("VuriHALDevice"), id("headphones"));
  ASSERT_TRUE(sync.Activate());
  ASSERT_TRUE(sync.Activate());
  EXPECT_FLOAT_EQ(*audio().volume(id("VuriHALDevice"), AudioScope::Output, 0), 0.3f);
  // SetDevices keeps an active sync active on the new devices.
  sync.SetDevices(id("VuriHALDevice"), id("rh66-out"));
  EXPECT_TRUE(sync.isActive());
  audio().setVolume(id("VuriHALDevice"), AudioScope::Output, 0.7f);
  EXPECT_FLOAT_EQ(*audio().volume(id("rh66-out"), AudioScope::Output, 0), 0.7f);
  EXPECT_FLOAT_EQ(*audio().volume(id("headphones"), AudioScope::Output, 0), 0.3f);
  sync.Deactivate();
}

// Volume copies between devices whose controls differ, checked on the
// devices and in the device journal.
TEST(VolumeCopy, EachKindOfTargetGetsTheSourcesVolumeItsOwnWay) {
  struct Case {
    const char *name;
    const char *source; // output scope of the source
    const char *target; // output scope of the target
    float main;          // expected main volume of the target, < 0: none
    float virtualMain;   // expected virtual main volume, < 0: none
    float balance;       // expected balance, < 0: none
    std::vector<float> channels;
    QStringList journal; // what reaches the target, in order
  };
  const Case cases[] = {
      {"mean of the channels", R"({"channels": 2, "channelVolumes": [0.25, 0.75]})",
       R"({"channels": 2, "volume": 0.1})", 0.5f, -1, -1, {}, {"volume element=0 scope=output 0.500 success"}},
      {"channel without a control counts", R"({"channels": 2, "channelVolumes": [0.8, null]})",
       R"({"channels": 2, "volume": 0.1})", 0.4f, -1, -1, {}, {"volume element=0 scope=output 0.400 success"}},
      {"virtual main volume keeps the balance",
       R"({"channels": 2, "channelVolumes": [0.2, 0.4], "virtualMainVolume": 0.7})",
       R"({"channels": 2, "channelVolumes": [0.1, 0.1], "virtualMainVolume": 0.1, "balance": 0.3})",
       -1, 0.7f, 0.3f, {0.7f, 0.7f},
       {"virtualMainVolume scope=output 0.700 success", "balance scope=output 0.300 success"}},
      {"main volume not settable, channels are",
       R"({"channels": 1, "volume": 0.6})",
       R"({"channels": 2, "volume": 0.1, "volumeSettable": false, "channelVolumes": [0.1, 0.1]})",
       0.1f, -1, -1, {0.6f, 0.6f},
       {"volume element=1 scope=output 0.600 success", "volume element=2 scope=output 0.600 success"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString world = QString(R"({"devices": [], "audio": {"devices": [
      {"uid": "src", "name": "Source", "output": %1}, {"uid": "dst", "name": "Target", "output": %2}]}})")
                              .arg(c.source, c.target);
    QString error;
    auto backend = vuridev::sim::SimBackend::fromJson(world.toUtf8(), &error);
    ASSERT_TRUE(backend) << error.toStdString();
    const QString journalPath = dir.filePath("journal.txt");
    ASSERT_TRUE(backend->setJournalPath(journalPath));
    vuridev::setDeviceBackend(std::move(backend));
    vuridev::AudioSystem &audio = vuridev::deviceBackend().audio();
    const VuriAudioDevice target = VuriAudioDevice::fromUID("dst");
    target.CopyVolumeFrom(VuriAudioDevice::fromUID("src"), AudioScope::Output);

    const auto orNone = [](std::optional<float> v) { return v.value_or(-1.0f); };
    EXPECT_FLOAT_EQ(orNone(audio.volume(target.id(), AudioScope::Output, 0)), c.main);
    EXPECT_FLOAT_EQ(orNone(audio.virtualMainVolume(target.id(), AudioScope::Output)), c.virtualMain);
    EXPECT_FLOAT_EQ(orNone(audio.virtualMainBalance(target.id(), AudioScope::Output)), c.balance);
    for (size_t ch = 0; ch < c.channels.size(); ++ch)
      EXPECT_FLOAT_EQ(orNone(audio.volume(target.id(), AudioScope::Output, int(ch + 1))), c.channels[ch]);

    QFile file(journalPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList written;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
      EXPECT_TRUE(line.contains(" dev=dst kind=audio ")) << line.toStdString();
      const QString what = line.section(" kind=audio ", 1).section(" dir=", 0, 0);
      const QString value = QString::fromLatin1(QByteArray::fromHex(line.section(" data=", 1).section(' ', 0, 0).toLatin1()));
      written.append(what + ' ' + value + ' ' + line.section(" result=", 1).section(' ', 0, 0));
    }
    EXPECT_EQ(written, c.journal);
  }
}
