#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "PeerSupport.h"
#include "SharedMemoryBlocks.h"
#include "VMicPrivatePathTest.h"
#include "XPCWrapper.h"

using pttest::ChildProcess;
using pttest::Peer;

namespace {

class VMicPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("VURI_SHM_DIR", dir.path().toLocal8Bit());
    }
  void TearDown() override {
    qunsetenv("VURI_SHM_DIR");
    }
  QTemporaryDir dir;
};

} // namespace

TEST_F(VMicPathTest, ToneContinuesAcrossChunks) {
  VMicPrivatePathTest test;
  const QByteArray first = test.generateVMicTestToneChunk();
  ASSERT_EQ(first.size(), 1920);
  const auto *s = reinterpret_cast<const qint16 *>(first.constData());
  const qint16 expected[] = {0, 472, 942, 1408, 1871, 2327};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(s[i], expected[i]) << i;
  // The next chunk starts where the sine left off: no seam.
  const QByteArray second = test.generateVMicTestToneChunk();
  const double next = std::sin(960 * 2 * M_PI * 440 / 48000.0) * 0.25 * 32767;
  EXPECT_NEAR(reinterpret_cast<const qint16 *>(second.constData())[0], next, 2);
}

TEST_F(VMicPathTest, ProbeReadsTheBlocksCountersOrSaysItIsUnavailable) {
  EXPECT_EQ(PrivateMicInjectionProbe::currentStatusText(), "VMic test: shared buffer unavailable");
  {
    PrivateWriter writer;
    const qint16 samples[10] = {};
    ASSERT_TRUE(writer.WritePcm16Mono(samples, sizeof samples));
    // A reader ahead of the writer: queued wraps as an unsigned number.
    const_cast<VMicInjectionShm *>(writer.block())->readFrames = 12;
  }
  EXPECT_EQ(PrivateMicInjectionProbe::currentStatusText(),
            "VMic buffer: writeCalls=1 readCalls=0 writeFrames=10 readFrames=12 "
            "queued=18446744073709551614 dropped=0");
  QFile block(vmicShmPath());
  ASSERT_TRUE(block.open(QIODevice::ReadWrite));
  block.seek(4);
  block.write(QByteArray::fromHex("03000000")); // an older version
  block.close();
  EXPECT_EQ(PrivateMicInjectionProbe::currentStatusText(), "VMic test: shared buffer unavailable");

  // A FIFO in the block's place: refused at once, not waited on for a writer.
  ASSERT_TRUE(QFile::remove(vmicShmPath()));
  ASSERT_EQ(mkfifo(QFile::encodeName(vmicShmPath()).constData(), 0600), 0);
  EXPECT_EQ(PrivateMicInjectionProbe::currentStatusText(), "VMic test: shared buffer unavailable");
}

// Another user's block: the probe runs as whoever started the window and
// reads only a block of its own.
TEST_F(VMicPathTest, ProbeRefusesAForeignBlock) {
  {
    PrivateWriter writer;
    const qint16 samples[10] = {};
    ASSERT_TRUE(writer.WritePcm16Mono(samples, sizeof samples));
  }
  ASSERT_TRUE(PrivateMicInjectionProbe::currentStatusText().startsWith("VMic buffer: writeCalls=1"));
  if (chown(QFile::encodeName(vmicShmPath()).constData(), 65534, 65534) != 0) {
    ASSERT_NE(geteuid(), 0u);
    GTEST_SKIP() << "only root can give a file away";
  }
  EXPECT_EQ(PrivateMicInjectionProbe::currentStatusText(), "VMic test: shared buffer unavailable");
}

// Another process cutting the block short (to nothing, inside the header,
// after it) and restoring it while the window reads it: each check answers
// with the block's true counters or says it is unavailable, none reads what
// is no longer there, none takes the program down.
TEST_F(VMicPathTest, ProbeSurvivesABlockCutShortUnderIt) {
  {
    PrivateWriter writer;
    const qint16 samples[10] = {};
    ASSERT_TRUE(writer.WritePcm16Mono(samples, sizeof samples));
  }
  const QString whole = PrivateMicInjectionProbe::currentStatusText();
  ASSERT_EQ(whole, "VMic buffer: writeCalls=1 readCalls=0 writeFrames=10 readFrames=0 queued=10 dropped=0");
  QFile block(vmicShmPath());
  ASSERT_TRUE(block.open(QIODevice::ReadWrite));
  const QByteArray content = block.readAll();
  ASSERT_EQ(content.size(), qint64(vmicshm::kTotalBytes));
  const int fd = block.handle();
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    const off_t lengths[] = {0, 40, 4096};
    for (size_t i = 0; !stop; ++i) {
      (void)ftruncate(fd, lengths[i % 3]);
      (void)pwrite(fd, content.constData(), size_t(content.size()), 0);
    }
  });
  QStringList wrong;
  for (int i = 0; i < 3000; ++i) {
    const QString answer = PrivateMicInjectionProbe::currentStatusText();
    if (answer != whole && answer != "VMic test: shared buffer unavailable" && !wrong.contains(answer))
      wrong << answer;
  }
  stop = true;
  cutter.join();
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

TEST_F(VMicPathTest, InjectsOneHundredFiftyChunksThroughTheHelper) {
  ChildProcess helper(HELPER_PROGRAM);
  Peer agent(pth::kAgentName, "AGENT");
  ASSERT_TRUE(agent.connectAndRegister());
  ASSERT_TRUE(agent.waitFor(pth::op::Message, "HIDE_VAUDIO=0"));
  XPCWrapper *wrapper = XPCWrapper::sharedInstance();
  wrapper->registerToXPC(); // retries by itself until it is in
  ASSERT_TRUE(QTest::qWaitFor([&] { return PTH_XPCClientManager::shared()->isConnected(); }, 30000));

  VMicPrivatePathTest test;
  test.startVMicPrivatePathTest();
  // A second start restarts from the beginning.
  test.startVMicPrivatePathTest();
  EXPECT_EQ(test.statusText(), "VMic test: started (150 chunks queued)");
  EXPECT_EQ(test.remainingChunks(), 150);
  ASSERT_TRUE(QTest::qWaitFor([&] { return test.statusText() == "VMic test: completed"; }, 60000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return agent.count(pth::op::MicrophoneData) >= 150; }, 30000));
  QTest::qWait(200);
  EXPECT_EQ(agent.count(pth::op::MicrophoneData), 150);
  qint64 bytes = 0;
  for (const auto &r : agent.received) {
    if (r.op == pth::op::MicrophoneData)
      bytes += r.payload.size();
  }
  EXPECT_EQ(bytes, 288000);
  EXPECT_GE(agent.count(pth::op::DeviceAdded), 2);
  EXPECT_TRUE(wrapper->getVirtualAudioEnable()); // a completed test leaves it set

  test.stopVMicPrivatePathTest();
  EXPECT_EQ(test.statusText(), "VMic test: stopped");
  EXPECT_FALSE(wrapper->getVirtualAudioEnable());
}
