#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "SharedMemoryBlocks.h"

namespace {

// Each test has its own folder for the two blocks.
class SharedMemoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("VURI_SHM_DIR", dir.path().toLocal8Bit());
  }
  void TearDown() override { qunsetenv("VURI_SHM_DIR"); }

  // What the virtual audio driver does: create and fill the speaker block.
  VSpkCaptureShm *makeSpeakerBlock(uint32_t rate, size_t size = vspkshm::kTotalBytes) {
    const QByteArray path = vspkShmPath().toLocal8Bit();
    int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
    void *map = mmap(nullptr, vspkshm::kTotalBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    auto *b = static_cast<VSpkCaptureShm *>(map);
    if (size == vspkshm::kTotalBytes) {
      b->magic = vspkshm::kMagic;
      b->version = vspkshm::kVersion;
      b->totalBytes = vspkshm::kTotalBytes;
      b->capacityFrames = vspkshm::kCapacityFrames;
      b->channelCount = 2;
      b->sampleRate = rate;
    }
    mapped.push_back(map);
    return b;
  }
  void putFrame(VSpkCaptureShm *b, float l, float r) {
    const size_t slot = b->writeFrames % vspkshm::kCapacityFrames;
    b->ring[slot * 2] = l;
    b->ring[slot * 2 + 1] = r;
    storeRelease(&b->writeFrames, b->writeFrames + 1);
  }
  ~SharedMemoryTest() override {
    for (void *m : mapped)
      munmap(m, vspkshm::kTotalBytes);
  }

  QTemporaryDir dir;
  std::vector<void *> mapped;
};

} // namespace

TEST_F(SharedMemoryTest, MicrophoneBlockHasTheDriversLayoutAndIsOwnerOnly) {
  PrivateWriter writer;
  ASSERT_TRUE(writer.EnsureOpen(true, true));
  QFile file(vmicShmPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), 131136);
  EXPECT_EQ(bytes.left(4), QByteArray::fromHex("434d4f54"));
  EXPECT_EQ(bytes.mid(4, 4), QByteArray::fromHex("04000000"));
  EXPECT_EQ(bytes.mid(8, 4), QByteArray::fromHex("40000200"));
  EXPECT_EQ(bytes.mid(12, 4), QByteArray::fromHex("00400000"));
  EXPECT_EQ(bytes.mid(16, 4), QByteArray::fromHex("02000000"));
  struct stat st {};
  ASSERT_EQ(stat(vmicShmPath().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SharedMemoryTest, WritesConvertSamplesAndCountDropsWhenTheRingFills) {
  PrivateWriter writer;
  const int16_t extremes[] = {-32768, 32767};
  ASSERT_TRUE(writer.WritePcm16Mono(extremes, sizeof extremes));
  const VMicInjectionShm *b = writer.block();
  EXPECT_EQ(b->ring[0], -1.0f);
  EXPECT_EQ(b->ring[1], -1.0f);
  EXPECT_EQ(b->ring[2], 0.999969482421875f);
  EXPECT_EQ(b->ring[3], 0.999969482421875f);
  EXPECT_EQ(b->writeFrames, 2u);

  // Bad input changes no counter.
  EXPECT_FALSE(writer.WritePcm16Mono(extremes, 1));
  EXPECT_FALSE(writer.WritePcm16Mono(nullptr, 4));
  EXPECT_EQ(b->writeCalls, 1u);

  // 20,000 more samples: the newest fit, the rest are counted as dropped.
  std::vector<int16_t> many(20000);
  for (size_t i = 0; i < many.size(); ++i)
    many[i] = int16_t(i % 1000);
  ASSERT_TRUE(writer.WritePcm16Mono(many.data(), many.size() * 2));
  EXPECT_EQ(b->writeFrames, 16384u);
  EXPECT_EQ(b->dropped, 20000u - 16382u);
  // The last stored frame is the newest sample.
  EXPECT_EQ(b->ring[((16384 - 1) % 16384) * 2], float(many.back()) / 32768.0f);

  // A full ring drops whole calls but still counts them.
  EXPECT_FALSE(writer.WritePcm16Mono(many.data(), 200));
  EXPECT_EQ(b->dropped, 20000u - 16382u + 100u);
  EXPECT_EQ(b->writeCalls, 3u);
}

TEST_F(SharedMemoryTest, MicrophoneBlockSurvivesRestartsAndWrongSizesAreRecreated) {
  {
    PrivateWriter writer;
    const int16_t s[] = {1, 2, 3};
    ASSERT_TRUE(writer.WritePcm16Mono(s, sizeof s));
  }
  {
    PrivateWriter writer;
    ASSERT_TRUE(writer.EnsureOpen(true, true));
    EXPECT_EQ(writer.block()->writeFrames, 3u);
    EXPECT_EQ(writer.block()->writeCalls, 1u);
  }
  QFile file(vmicShmPath());
  ASSERT_TRUE(file.resize(4096));
  PrivateWriter writer;
  ASSERT_TRUE(writer.EnsureOpen(true, true));
  EXPECT_EQ(QFileInfo(vmicShmPath()).size(), 131136);
  EXPECT_EQ(writer.block()->writeFrames, 0u);
}

TEST_F(SharedMemoryTest, ALinkInPlaceOfTheBlockIsNeverFollowed) {
  const QString victim = dir.filePath("victim");
  QFile f(victim);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("keep me");
  f.close();
  ASSERT_TRUE(QFile::link(victim, vmicShmPath()));
  PrivateWriter writer;
  EXPECT_FALSE(writer.EnsureOpen(true, false));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST_F(SharedMemoryTest, SpeakerFramesBecomeMonoSamples) {
  PrivateSpeakerReader reader;
  EXPECT_FALSE(reader.EnsureOpen()); // the driver has not made it yet
  VSpkCaptureShm *b = makeSpeakerBlock(0);
  ASSERT_TRUE(reader.EnsureOpen());
  const struct {
    float l, r;
    int16_t expected;
  } cases[] = {{0.8f, 0.4f, 19660}, {1.0f, 1.0f, 32767}, {-1.0f, -1.0f, -32767}, {1.5f, 1.5f, 32767}};
  for (const auto &c : cases)
    putFrame(b, c.l, c.r);
  int16_t out[960];
  uint32_t rate = 1;
  ASSERT_EQ(reader.ReadFrames(out, &rate), 4u);
  EXPECT_EQ(rate, 48000u); // 0 means 48 kHz
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(out[i], cases[i].expected) << i;
  EXPECT_EQ(b->readFrames, 4u);

  for (int i = 0; i < 2000; ++i)
    putFrame(b, 0.1f, 0.1f);
  EXPECT_EQ(reader.ReadFrames(out, &rate), 960u);
  EXPECT_EQ(b->readFrames, 964u);
  EXPECT_EQ(b->readCalls, 2u);
}

TEST_F(SharedMemoryTest, ASecondListenerHearsEveryFrameWithoutTakingAnyFromTheAgent) {
  VSpkCaptureShm *b = makeSpeakerBlock(44100);
  PrivateSpeakerReader agent, listener;
  ASSERT_TRUE(agent.EnsureOpen());
  ASSERT_TRUE(listener.EnsureOpen());
  float stereo[vspkshm::kMaxFramesPerTick * 2];
  int16_t mono[vspkshm::kMaxFramesPerTick];
  uint32_t rate = 0;
  EXPECT_EQ(listener.ReadStereoFrames(stereo, &rate), 0u); // nothing played yet

  // Frame k carries k / 4096 on the left and its negative on the right.
  uint64_t written = 0, heardByAgent = 0, heardByListener = 0;
  const auto play = [&](int frames) {
    for (int i = 0; i < frames; ++i, ++written)
      putFrame(b, float(written % 4096) / 4096.0f, -float(written % 4096) / 4096.0f);
  };
  for (int round = 0; round < 6; ++round) {
    play(700);
    size_t n;
    while ((n = agent.ReadFrames(mono, &rate)) > 0)
      heardByAgent += n;
    while ((n = listener.ReadStereoFrames(stereo, &rate)) > 0) {
      EXPECT_EQ(rate, 44100u);
      for (size_t i = 0; i < n; ++i, ++heardByListener) {
        ASSERT_FLOAT_EQ(stereo[i * 2], float(heardByListener % 4096) / 4096.0f) << heardByListener;
        ASSERT_FLOAT_EQ(stereo[i * 2 + 1], -float(heardByListener % 4096) / 4096.0f);
      }
    }
  }
  EXPECT_EQ(heardByListener, written);
  EXPECT_EQ(heardByAgent, written);
  EXPECT_EQ(b->readFrames, written);

  // A listener left a whole ring behind goes on from the newest frames.
  play(int(vspkshm::kCapacityFrames) + 100);
  const size_t n = listener.ReadStereoFrames(stereo, &rate);
  ASSERT_EQ(n, size_t(vspkshm::kMaxFramesPerTick));
  EXPECT_FLOAT_EQ(stereo[(n - 1) * 2], float((written - 1) % 4096) / 4096.0f);
  EXPECT_EQ(listener.ReadStereoFrames(stereo, &rate), 0u);

  // Without the agent the listener is the reader: the ring keeps room.
  play(500);
  EXPECT_EQ(listener.ReadStereoFrames(stereo, &rate), 500u);
  EXPECT_EQ(b->readFrames, written);
}

TEST_F(SharedMemoryTest, ASpeakerFileOfTheWrongSizeIsLeftAlone) {
  makeSpeakerBlock(48000, 4096);
  PrivateSpeakerReader reader;
  EXPECT_FALSE(reader.EnsureOpen());
  EXPECT_EQ(QFileInfo(vspkShmPath()).size(), 4096);
}
