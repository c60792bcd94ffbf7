#include "SharedMemoryBlocks.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shmDir() {
  const QByteArray dir = qgetenv("VURI_SHM_DIR");
  return dir.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(dir);
}

// The file must be a plain file of our own: a planted link or another user's
// file is never truncated, zeroed or read.
bool isOwnRegularFile(const struct stat &st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

std::atomic<unsigned long> writeCallCount{0};

} // namespace

QString vmicShmPath() { return shmDir() + QStringLiteral("/vuri_vmic_inj_v4.shm"); }
QString vspkShmPath() { return shmDir() + QStringLiteral("/vuri_vspk_capture_v1.shm"); }

bool isValidHeader(const VMicInjectionShm *b) {
  return b && b->magic == vmicshm::kMagic && b->version == vmicshm::kVersion &&
         b->totalBytes == vmicshm::kTotalBytes && b->capacityFrames == vmicshm::kCapacityFrames &&
         b->channelCount == vmicshm::kChannels;
}

bool isValidHeader(const VSpkCaptureShm *b) {
  return b && b->magic == vspkshm::kMagic && b->version == vspkshm::kVersion &&
         b->totalBytes == vspkshm::kTotalBytes && b->capacityFrames == vspkshm::kCapacityFrames &&
         b->channelCount == vspkshm::kChannels;
}

PrivateWriter::~PrivateWriter() { Close(); }

void PrivateWriter::Close() {
  if (shm)
    munmap(shm, vmicshm::kTotalBytes);
  shm = nullptr;
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

bool PrivateWriter::IsOpenAndValid() const { return shm && isValidHeader(shm); }

bool PrivateWriter::EnsureOpen(bool create, bool recreateOnMismatch) {
  Close();
  const QByteArray path = vmicShmPath().toLocal8Bit();
  bool createdNow = false;
  if (create) {
    fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      createdNow = true;
      if (fchmod(fd, 0600) != 0)
        qWarning("[VMicPoC][PrivateWriter] EnsureOpen-fchmod-failed errno=%d", errno);
    } else if (errno != EEXIST) {
      qWarning("[VMicPoC][PrivateWriter] EnsureOpen-open-failed errno=%d", errno);
      return false;
    }
  }
  if (!createdNow) {
    fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      qWarning("[VMicPoC][PrivateWriter] EnsureOpen-open-failed errno=%d", errno);
      return false;
    }
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    qWarning("[VMicPoC][PrivateWriter] EnsureOpen-fstat-failed errno=%d", errno);
    Close();
    return false;
  }
  if (!isOwnRegularFile(st)) {
    qWarning("[VMicPoC][PrivateWriter] EnsureOpen-foreign-file uid=%u", unsigned(st.st_uid));
    Close();
    return false;
  }
  if (st.st_size == 0 || createdNow) {
    if (ftruncate(fd, off_t(vmicshm::kTotalBytes)) != 0) {
      qWarning("[VMicPoC][PrivateWriter] EnsureOpen-ftruncate-failed errno=%d", errno);
      Close();
      if (createdNow)
        ::unlink(path.constData());
      return false;
    }
  } else if (st.st_size != off_t(vmicshm::kTotalBytes)) {
    qWarning("[VMicPoC][PrivateWriter] EnsureOpen-size-mismatch current=%lld expected=%zu",
             static_cast<long long>(st.st_size), vmicshm::kTotalBytes);
    Close();
    if (recreateOnMismatch) {
      ::unlink(path.constData());
      return EnsureOpen(true, false);
    }
    return false;
  }
  void *map = mmap(nullptr, vmicshm::kTotalBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    qWarning("[VMicPoC][PrivateWriter] EnsureOpen-mmap-failed errno=%d", errno);
    Close();
    return false;
  }
  shm = static_cast<VMicInjectionShm *>(map);
  if (!isValidHeader(shm)) {
    std::memset(shm, 0, vmicshm::kTotalBytes);
    shm->magic = vmicshm::kMagic;
    shm->version = vmicshm::kVersion;
    shm->totalBytes = vmicshm::kTotalBytes;
    shm->capacityFrames = vmicshm::kCapacityFrames;
    shm->channelCount = vmicshm::kChannels;
  }
  return true;
}

bool PrivateWriter::WritePcm16Mono(const int16_t *samples, size_t byteCount) {
  const unsigned long calls = ++writeCallCount;
  if (!shm)
    EnsureOpen(true, true);
  else if (!isValidHeader(shm)) {
    Close();
    EnsureOpen(true, true);
  }
  if (byteCount < 2 || !samples || !shm) {
    if (calls < 6 || calls % 25 == 0)
      qWarning("[VMicPoC][%s] %s", "PrivateWriter", "WritePcm16Mono-open-or-input-failed");
    return false;
  }
  atomicAdd(&shm->writeCalls, 1);
  const uint64_t n = byteCount / 2;
  if (n == 0)
    return false;
  const uint64_t writePos = shm->writeFrames; // our own position
  const uint64_t readPos = loadAcquire(&shm->readFrames);
  const uint64_t used = std::min<uint64_t>(writePos - readPos, vmicshm::kCapacityFrames);
  if (used == vmicshm::kCapacityFrames) {
    atomicAdd(&shm->dropped, n);
    return false;
  }
  const uint64_t freeFrames = vmicshm::kCapacityFrames - used;
  uint64_t toWrite = n;
  if (n > freeFrames) {
    // Keep the newest samples of the call.
    atomicAdd(&shm->dropped, n - freeFrames);
    samples += n - freeFrames;
    toWrite = freeFrames;
  }
  for (uint64_t i = 0; i < toWrite; ++i) {
    const float value = float(samples[i]) * 3.0517578125e-05f;
    const size_t slot = size_t((writePos + i) % vmicshm::kCapacityFrames);
    shm->ring[slot * 2] = value;
    shm->ring[slot * 2 + 1] = value;
  }
  storeRelease(&shm->writeFrames, writePos + toWrite);
  return true;
}

PrivateSpeakerReader::~PrivateSpeakerReader() { Close(); }

void PrivateSpeakerReader::Close() {
  listenerPosition = kNoPosition;
  if (shm)
    munmap(shm, vspkshm::kTotalBytes);
  shm = nullptr;
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

bool PrivateSpeakerReader::EnsureOpen() {
  if (shm && isValidHeader(shm))
    return true;
  Close();
  const bool logThis = !quiet;
  quiet = true;
  const QByteArray path = vspkShmPath().toLocal8Bit();
  fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (logThis)
      qWarning("[VMicPoC][PrivateSpeakerReader] EnsureOpen-open-failed errno=%d", errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    if (logThis)
      qWarning("[VMicPoC][PrivateSpeakerReader] EnsureOpen-fstat-failed errno=%d", errno);
    Close();
    return false;
  }
  if (!isOwnRegularFile(st) || st.st_size != off_t(vspkshm::kTotalBytes)) {
    if (logThis)
      qWarning("[VMicPoC][PrivateSpeakerReader] EnsureOpen-size-mismatch current=%lld expected=%zu",
               static_cast<long long>(st.st_size), vspkshm::kTotalBytes);
    Close();
    return false;
  }
  void *map = mmap(nullptr, vspkshm::kTotalBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    if (logThis)
      qWarning("[VMicPoC][PrivateSpeakerReader] EnsureOpen-mmap-failed errno=%d", errno);
    Close();
    return false;
  }
  shm = static_cast<VSpkCaptureShm *>(map);
  if (isValidHeader(shm)) {
    quiet = false;
    return true;
  }
  qWarning("[VMicPoC][%s] %s", "PrivateSpeakerReader", "EnsureOpen-invalid-shared-state");
  Close();
  return false;
}

size_t PrivateSpeakerReader::waitingAfter(uint64_t readPos, uint64_t writePos, uint32_t *rate) const {
  const uint64_t waiting = writePos - readPos;
  if (waiting == 0)
    return 0;
  if (rate)
    *rate = shm->sampleRate == 0 ? 48000 : shm->sampleRate;
  // A writer more than a ring ahead has overwritten what we would read;
  // never read past what the ring still holds.
  return size_t(std::min<uint64_t>(std::min<uint64_t>(waiting, vspkshm::kMaxFramesPerTick),
                                   vspkshm::kCapacityFrames));
}

namespace {
float clampSample(float v) {
  if (!(v >= -1.0f)) // also catches NaN
    return -1.0f;
  return v > 1.0f ? 1.0f : v;
}
} // namespace

size_t PrivateSpeakerReader::ReadFrames(int16_t *out, uint32_t *rate) {
  if (!shm)
    return 0;
  atomicAdd(&shm->readCalls, 1);
  const uint64_t readPos = shm->readFrames; // our own position
  const size_t n = waitingAfter(readPos, loadAcquire(&shm->writeFrames), rate);
  for (size_t i = 0; i < n; ++i) {
    const size_t slot = size_t((readPos + i) % vspkshm::kCapacityFrames);
    const float mono = clampSample((shm->ring[slot * 2] + shm->ring[slot * 2 + 1]) * 0.5f);
    out[i] = int16_t(mono * 32767.0f);
  }
  if (n)
    storeRelease(&shm->readFrames, readPos + n);
  return n;
}

size_t PrivateSpeakerReader::ReadStereoFrames(float *out, uint32_t *rate) {
  if (!shm)
    return 0;
  const uint64_t writePos = loadAcquire(&shm->writeFrames);
  // A listener that fell a ring behind (or starts) goes on from the newest
  // tick rather than from slots the writer is overwriting.
  if (listenerPosition == kNoPosition || listenerPosition > writePos ||
      writePos - listenerPosition > vspkshm::kCapacityFrames - vspkshm::kMaxFramesPerTick)
    listenerPosition = writePos - std::min<uint64_t>(writePos, vspkshm::kMaxFramesPerTick);
  const uint64_t readPos = listenerPosition;
  const size_t n = waitingAfter(readPos, writePos, rate);
  for (size_t i = 0; i < n; ++i) {
    const size_t slot = size_t((readPos + i) % vspkshm::kCapacityFrames);
    out[i * 2] = clampSample(shm->ring[slot * 2]);
    out[i * 2 + 1] = clampSample(shm->ring[slot * 2 + 1]);
  }
  listenerPosition = readPos + n;
  // With no agent reading (its read calls stand still since our last tick)
  // the listener is the block's reader, so the driver keeps finding room.
  const uint64_t agentCalls = loadAcquire(&shm->readCalls);
  if (agentCalls == agentCallsSeen && loadAcquire(&shm->readFrames) < listenerPosition)
    storeRelease(&shm->readFrames, listenerPosition);
  agentCallsSeen = agentCalls;
  return n;
}
