#include "VMicPrivatePathTest.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SharedMemoryBlocks.h"
#include "TestUiCreator.h"
#include "XPCWrapper.h"

namespace {
const QString kUnavailable = QStringLiteral("VMic test: shared buffer unavailable");
constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kStep = 2.0 * M_PI * 440.0 / 48000.0;

// The header in plain reads: another process may cut the file short at any
// time, and a mapped page past the end would kill the program with SIGBUS.
bool readHeader(int fd, unsigned char (&header)[vmicshm::kHeaderBytes]) {
  size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = ::pread(fd, header + got, sizeof header - got, off_t(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += size_t(n);
  }
  return true;
}

template <typename T> T headerField(const unsigned char *header, size_t offset) {
  T value;
  std::memcpy(&value, header + offset, sizeof value);
  return value;
}

} // namespace

QString PrivateMicInjectionProbe::currentStatusText() {
  // Read-only, never through a link, and only a full-size regular file of
  // our own: the probe looks, it does not touch. Opening does not wait, so a
  // FIFO or a device planted at the path cannot hang the window.
  const int fd =
      ::open(vmicShmPath().toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return kUnavailable;
  struct stat st {};
  unsigned char header[vmicshm::kHeaderBytes];
  const bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    st.st_size >= off_t(vmicshm::kTotalBytes) && readHeader(fd, header);
  ::close(fd);
  if (!read || headerField<uint32_t>(header, offsetof(VMicInjectionShm, magic)) != vmicshm::kMagic ||
      headerField<uint32_t>(header, offsetof(VMicInjectionShm, version)) != vmicshm::kVersion)
    return kUnavailable;
  // The agent keeps writing: the counters need not come from one instant.
  const auto counter = [&](size_t offset) {
    return static_cast<unsigned long long>(headerField<uint64_t>(header, offset));
  };
  const unsigned long long writeFrames = counter(offsetof(VMicInjectionShm, writeFrames));
  const unsigned long long readFrames = counter(offsetof(VMicInjectionShm, readFrames));
  return QString::asprintf(
      "VMic buffer: writeCalls=%llu readCalls=%llu writeFrames=%llu readFrames=%llu queued=%llu "
      "dropped=%llu",
      counter(offsetof(VMicInjectionShm, writeCalls)), counter(offsetof(VMicInjectionShm, readCalls)),
      writeFrames, readFrames, writeFrames - readFrames, counter(offsetof(VMicInjectionShm, dropped)));
}

VMicPrivatePathTest::VMicPrivatePathTest(QObject *parent) : QObject(parent) {}

void VMicPrivatePathTest::addSection(QVBoxLayout *column, QWidget *content, QLayout *serviceRow,
                                     QWidget *serviceStatus) {
  column->addWidget(TestUiCreator::createLabelWithTitle(QStringLiteral("Helper Service"), content));
  if (serviceRow)
    column->addLayout(serviceRow);
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  QPushButton *start = TestUiCreator::createButtonWithTitle(QStringLiteral("Inject 3s Tone"), content);
  QPushButton *stop = TestUiCreator::createButtonWithTitle(QStringLiteral("Stop Tone"), content);
  QPushButton *check = TestUiCreator::createButtonWithTitle(QStringLiteral("Check VMic Buffer"), content);
  connect(start, &QPushButton::clicked, this, &VMicPrivatePathTest::startVMicPrivatePathTest);
  connect(stop, &QPushButton::clicked, this, &VMicPrivatePathTest::stopVMicPrivatePathTest);
  connect(check, &QPushButton::clicked, this, &VMicPrivatePathTest::checkVMicPrivatePathBuffer);
  row->addWidget(start);
  row->addWidget(stop);
  row->addWidget(check);
  row->addStretch();
  column->addLayout(row);
  if (serviceStatus)
    column->addWidget(serviceStatus);
  column->addWidget(TestUiCreator::createContentLabelWithTitle(
      QStringLiteral("Select \"Vuri VMic Device\" as the microphone in the system's sound settings "
                     "or in a meeting application, press Inject 3s Tone, and watch its input meter react "
                     "for about 3 seconds."),
      content));
  vmicTestStatusLabel = TestUiCreator::createContentLabelWithTitle(status, content);
  vmicBufferStatusLabel = TestUiCreator::createContentLabelWithTitle(bufferStatus, content);
  column->addWidget(vmicTestStatusLabel);
  column->addWidget(vmicBufferStatusLabel);
}

QByteArray VMicPrivatePathTest::generateVMicTestToneChunk() {
  QByteArray chunk(1920, '\0');
  auto *samples = reinterpret_cast<qint16 *>(chunk.data());
  double p = vmicTestPhase;
  for (int i = 0; i < 960; ++i) {
    samples[i] = qint16(std::nearbyint(std::sin(p) * 0.25 * 32767.0));
    p += kStep;
    if (p >= kTwoPi)
      p -= kTwoPi;
  }
  vmicTestPhase = p;
  return chunk;
}

void VMicPrivatePathTest::startVMicPrivatePathTest() {
  stopVMicPrivatePathTest();
  XPCWrapper::sharedInstance()->setVirtualAudioEnable(true);
  XPCWrapper::sharedInstance()->notifyVuriDeviceAdded(QStringLiteral("Vuri RTSPAudioStream"));
  vmicTestPhase = 0.0;
  vmicTestRemainingChunks = kChunks;
  updateVMicTestStatusText(QStringLiteral("VMic test: started (%1 chunks queued)").arg(kChunks));
  vmicTestTimer = new QTimer(this);
  connect(vmicTestTimer, &QTimer::timeout, this, &VMicPrivatePathTest::handleVMicPrivatePathTestTimer);
  vmicTestTimer->start(20);
}

void VMicPrivatePathTest::handleVMicPrivatePathTestTimer() {
  const int n = vmicTestRemainingChunks;
  if (n <= 0) {
    finishVMicTestWithMessage(QStringLiteral("VMic test: completed"));
    return;
  }
  XPCWrapper::sharedInstance()->notifyMicrophoneData(generateVMicTestToneChunk());
  vmicTestRemainingChunks = n - 1;
  const int sent = kChunks + 1 - n;
  if (sent % 10 == 0 || n == 1)
    updateVMicTestStatusText(QStringLiteral("VMic test: sent %1 / %2 chunks").arg(sent).arg(kChunks));
  if (n == 1)
    finishVMicTestWithMessage(QStringLiteral("VMic test: completed"));
}

void VMicPrivatePathTest::stopVMicPrivatePathTest() {
  XPCWrapper::sharedInstance()->setVirtualAudioEnable(false);
  XPCWrapper::sharedInstance()->notifyVuriDeviceRemoved(QStringLiteral("Vuri RTSPAudioStream"));
  finishVMicTestWithMessage(QStringLiteral("VMic test: stopped"));
}

void VMicPrivatePathTest::finishVMicTestWithMessage(const QString &text) {
  if (vmicTestTimer) {
    vmicTestTimer->stop();
    vmicTestTimer->deleteLater();
    vmicTestTimer = nullptr;
  }
  vmicTestRemainingChunks = 0;
  updateVMicTestStatusText(text);
}

void VMicPrivatePathTest::updateVMicTestStatusText(const QString &text) {
  status = text.isEmpty() ? QStringLiteral("VMic test: idle") : text;
  if (vmicTestStatusLabel)
    vmicTestStatusLabel->setText(status);
}

void VMicPrivatePathTest::updateVMicBufferStatusText(const QString &text) {
  bufferStatus = text.isEmpty() ? QStringLiteral("VMic buffer: idle") : text;
  if (vmicBufferStatusLabel)
    vmicBufferStatusLabel->setText(bufferStatus);
}

void VMicPrivatePathTest::updateVMicBufferSnapshotStatus() {
  updateVMicBufferStatusText(PrivateMicInjectionProbe::currentStatusText());
}

void VMicPrivatePathTest::checkVMicPrivatePathBuffer() { updateVMicBufferSnapshotStatus(); }
