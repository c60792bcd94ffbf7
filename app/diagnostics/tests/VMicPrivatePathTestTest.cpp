#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <functional>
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

// Blocks the check must refuse without crashing: one cut short under the
// reader, one of another user (the probe runs as whoever started the window).
TEST_F(VMicPathTest, ProbeRefusesAShortOrForeignBlock) {
  struct Case {
    const char *name;
    std::function<bool(const QByteArray &)> spoil;
  };
  const Case cases[] = {
      {"cut short inside the header", [](const QByteArray &p) { return truncate(p.constData(), 40) == 0; }},
      {"cut short after the header", [](const QByteArray &p) { return truncate(p.constData(), 4096) == 0; }},
      {"another user's", [](const QByteArray &p) { return chown(p.constData(), 65534, 65534) == 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(vmicShmPath());
    {
      PrivateWriter writer;
      const qint16 samples[10] = {};
      ASSERT_TRUE(writer.WritePcm16Mono(samples, sizeof samples));
    }
    ASSERT_TRUE(PrivateMicInjectionProbe::currentStatusText().startsWith("VMic buffer: writeCalls=1"));
    const QByteArray path = QFile::encodeName(vmicShmPath());
    if (!c.spoil(path)) {
      ASSERT_NE(geteuid(), 0u);
      continue; // only root can give a file away
    }
    EXPECT_EQ(PrivateMicInjectionProbe::currentStatusText(), "VMic test: shared buffer unavailable");
  }
}

// Another process shrinking and restoring the block while the window reads
// it: every check answers, none takes the program down.
TEST_F(VMicPathTest, ProbeSurvivesABlockShrinkingUnderIt) {
  {
    PrivateWriter writer;
    const qint16 samples[10] = {};
    ASSERT_TRUE(writer.WritePcm16Mono(samples, sizeof samples));
  }
  const QByteArray path = QFile::encodeName(vmicShmPath());
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    while (!stop) {
      (void)truncate(path.constData(), 0);
      (void)truncate(path.constData(), off_t(vmicshm::kTotalBytes));
    }
  });
  int answers = 0;
  for (int i = 0; i < 2000; ++i)
    answers += PrivateMicInjectionProbe::currentStatusText().isEmpty() ? 0 : 1;
  stop = true;
  cutter.join();
  EXPECT_EQ(answers, 2000);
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
