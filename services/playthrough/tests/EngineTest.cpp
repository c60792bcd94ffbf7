#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "AudioPlayThrough.h"
#include "AudioTestSupport.h"
#include "vuridevices/backend.h"
#include "vuridevices/sim.h"

namespace {

std::vector<int16_t> resample(LinearResampler &r, std::vector<int16_t> in, uint32_t rate) {
  return r.Process(in.data(), in.size(), rate);
}

QByteArray bytesOf(int count, char fill = 1) { return QByteArray(count, fill); }

const char kWorld[] = R"({"devices": [], "audio": {"devices": [
  {"uid": "BuiltInSpeakerDevice", "name": "Built-in Output", "builtIn": true,
   "output": {"channels": 2, "volume": 0.5, "mute": 0}},
  {"uid": "rh66-out", "name": "Vuri RH66", "output": {"channels": 1, "volume": 0.5, "mute": 0}}
 ], "defaultOutput": "BuiltInSpeakerDevice"}})";

vuridev::AudioDeviceId idOf(const QString &uid) {
  vuridev::AudioSystem &audio = vuridev::deviceBackend().audio();
  for (vuridev::AudioDeviceId id : audio.devices().value_or(std::vector<vuridev::AudioDeviceId>{}))
    if (audio.uid(id) == uid)
      return id;
  return vuridev::kNoAudioDevice;
}

} // namespace

TEST(Resampler, FollowsTheLinearRuleAndKeepsItsTail) {
  LinearResampler r;
  // 48 kHz passes through untouched.
  EXPECT_EQ(resample(r, {5, -7, 9}, 48000), (std::vector<int16_t>{5, -7, 9}));
  EXPECT_EQ(resample(r, {0, 100, 200}, 24000), (std::vector<int16_t>{0, 50, 100, 150}));
  EXPECT_EQ(r.pendingSamples(), std::vector<int16_t>{200});
  EXPECT_DOUBLE_EQ(r.readPosition(), 0.0);

  LinearResampler fast;
  EXPECT_EQ(resample(fast, {0, 10, 20, 30, 40}, 96000), (std::vector<int16_t>{0, 20}));
  EXPECT_EQ(fast.pendingSamples(), std::vector<int16_t>{40});

  LinearResampler cd;
  std::vector<int16_t> in(441, 1000);
  EXPECT_EQ(resample(cd, in, 44100).size(), 479u);
  EXPECT_EQ(cd.pendingSamples().size(), 1u);
  EXPECT_NEAR(cd.readPosition(), 0.08125, 1e-9);
  // A change of rate drops the old tail.
  resample(cd, {7, 8}, 32000);
  EXPECT_EQ(cd.pendingSamples().front(), 8);
}

TEST(Engine, CutsTwentyMillisecondChunksAndBoundsItsBuffer) {
  AudioPlayThrough engine;
  std::vector<QByteArray> chunks;
  engine.SetAudioBufferCallback([&](const QByteArray &c) { chunks.push_back(c); });
  engine.SetForwardToCallback(true);
  engine.Stop();
  engine.DeliverSamples(bytesOf(1000));
  EXPECT_TRUE(chunks.empty());
  engine.DeliverSamples(bytesOf(920, 2));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size(), 1920);
  EXPECT_EQ(chunks[0].left(1000), bytesOf(1000));

  engine.Stop(); // empties the buffer
  EXPECT_EQ(AudioPlayThrough::bufferedBytes(), 0);
  // More than 200 ms at once is dropped and what was buffered stays.
  engine.DeliverSamples(bytesOf(1000));
  engine.DeliverSamples(bytesOf(18500));
  EXPECT_EQ(AudioPlayThrough::bufferedBytes(), 1000);
  EXPECT_EQ(chunks.size(), 1u);
  engine.Stop();
}

class EngineWorld : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath("out"));
    qputenv("VURI_SHM_DIR", dir.path().toLocal8Bit());
    qputenv("VURI_AUDIO_OUT_DIR", dir.filePath("out").toLocal8Bit());
    QString error;
    auto world = vuridev::sim::SimBackend::fromJson(kWorld, &error);
    ASSERT_TRUE(world) << error.toStdString();
    sim = world.get();
    vuridev::setDeviceBackend(std::move(world));
  }
  void TearDown() override {
    qunsetenv("VURI_SHM_DIR");
    qunsetenv("VURI_AUDIO_OUT_DIR");
  }
  QByteArray played(const QString &uid) {
    QFile f(dir.filePath("out/" + uid + ".pcm"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  vuridev::sim::SimBackend *sim = nullptr;
};

TEST_F(EngineWorld, SpeakerAudioAt44kPlaysAt48kOnBothDevices) {
  pttest::SpeakerBlockWriter driver(44100);
  ASSERT_TRUE(driver.ok());
  AudioPlayThrough engine;
  engine.SetForwardToCallback(false);
  engine.SetDefaultOutputDevice(idOf("BuiltInSpeakerDevice"));
  engine.SetOutputDevice(idOf("rh66-out"));
  engine.CheckMicrophoneWriter();
  engine.Start();
  // Half a second of a 440 Hz tone, fed as the ring makes room.
  size_t fed = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (fed < 22050)
          fed += driver.writeSine(440.0, 22050 - fed);
        return played("rh66-out").size() >= 19200 && played("BuiltInSpeakerDevice").size() >= 19200;
      },
      30000));
  engine.Stop();
  const QByteArray maker = played("rh66-out");
  EXPECT_EQ(maker.size() % 1920, 0);
  EXPECT_EQ(pttest::peakFrequency(maker), 440);
  EXPECT_EQ(pttest::peakFrequency(played("BuiltInSpeakerDevice")), 440);
  // The microphone block was made ready before the start.
  EXPECT_TRUE(QFile::exists(vmicShmPath()));
}

TEST_F(EngineWorld, NetworkStreamModeHandsChunksOnAndPlaysNothing) {
  pttest::SpeakerBlockWriter driver(48000);
  ASSERT_TRUE(driver.ok());
  AudioPlayThrough engine;
  QByteArray received;
  int chunks = 0;
  engine.SetAudioBufferCallback([&](const QByteArray &c) {
    EXPECT_EQ(c.size(), 1920);
    received += c;
    ++chunks;
  });
  engine.SetForwardToCallback(true);
  engine.SetDefaultOutputDevice(idOf("BuiltInSpeakerDevice"));
  engine.SetOutputDevice(vuridev::kNoAudioDevice);
  engine.Start();
  size_t fed = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (fed < 9600)
          fed += driver.writeSine(440.0, 9600 - fed);
        return chunks >= 5;
      },
      30000));
  engine.Stop();
  EXPECT_EQ(pttest::peakFrequency(received), 440);
  EXPECT_EQ(sim->audio().openOutput(idOf("BuiltInSpeakerDevice")) != nullptr, true);
  EXPECT_TRUE(played("BuiltInSpeakerDevice").isEmpty());
}
