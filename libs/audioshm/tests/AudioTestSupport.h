#pragma once

// Helpers of the play-through tests: the virtual audio driver's side of the
// speaker block, and a spectrum check.

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "SharedMemoryBlocks.h"

namespace pttest {

// Plays the driver: creates the speaker block and writes stereo frames.
class SpeakerBlockWriter {
public:
  explicit SpeakerBlockWriter(uint32_t rate) {
    const QByteArray path = vspkShmPath().toLocal8Bit();
    int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, off_t(vspkshm::kTotalBytes)) != 0)
      return;
    void *map = mmap(nullptr, vspkshm::kTotalBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
      return;
    block = static_cast<VSpkCaptureShm *>(map);
    block->magic = vspkshm::kMagic;
    block->version = vspkshm::kVersion;
    block->totalBytes = vspkshm::kTotalBytes;
    block->capacityFrames = vspkshm::kCapacityFrames;
    block->channelCount = 2;
    block->sampleRate = rate;
    sampleRate = rate;
  }
  ~SpeakerBlockWriter() {
    if (block)
      munmap(block, vspkshm::kTotalBytes);
  }
  bool ok() const { return block != nullptr; }

  // Writes as many frames of a sine as the ring has room for, up to count.
  size_t writeSine(double hz, size_t count, float amplitude = 0.5f) {
    const uint64_t w = block->writeFrames;
    const uint64_t r = loadAcquire(&block->readFrames);
    const size_t room = size_t(vspkshm::kCapacityFrames - (w - r));
    const size_t n = std::min(room, count);
    for (size_t i = 0; i < n; ++i) {
      const float v =
          amplitude * float(std::sin(2.0 * M_PI * hz * double(written + i) / double(sampleRate)));
      const size_t slot = size_t((w + i) % vspkshm::kCapacityFrames);
      block->ring[slot * 2] = v;
      block->ring[slot * 2 + 1] = v;
    }
    written += n;
    storeRelease(&block->writeFrames, w + n);
    return n;
  }
  uint64_t readFrames() const { return loadAcquire(&block->readFrames); }

private:
  VSpkCaptureShm *block = nullptr;
  uint32_t sampleRate = 48000;
  uint64_t written = 0;
};

// The frequency (in whole Hz, 10 Hz steps from 100 to 2000) with the most
// energy in the first maxSamples of mono 16-bit samples at the given rate.
inline int peakFrequency(const QByteArray &pcm, int rate = 48000, int maxSamples = 9600) {
  const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
  const int n = std::min(pcm.size() / 2, maxSamples);
  int best = 0;
  double bestPower = -1.0;
  for (int hz = 100; hz <= 2000; hz += 10) {
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * hz * i / rate;
      re += s[i] * std::cos(a);
      im -= s[i] * std::sin(a);
    }
    const double power = re * re + im * im;
    if (power > bestPower) {
      bestPower = power;
      best = hz;
    }
  }
  return best;
}

} // namespace pttest
