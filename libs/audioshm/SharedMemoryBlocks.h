#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The two memory-mapped files between the play-through agent and the virtual
// audio driver: a fixed 64-byte header followed by a ring of stereo float
// frames. Positions are frame counts ever written/read; frame k lives in ring
// slot k modulo the capacity.

namespace vmicshm {
constexpr uint32_t kMagic = 0x544F4D43; // "TOMC"
constexpr uint32_t kVersion = 4;
constexpr uint32_t kCapacityFrames = 16384;
constexpr uint32_t kChannels = 2;
constexpr size_t kHeaderBytes = 64;
constexpr size_t kTotalBytes = kHeaderBytes + size_t(kCapacityFrames) * 8; // 131136
} // namespace vmicshm

namespace vspkshm {
constexpr uint32_t kMagic = 0x544F5350; // "TOSP"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kCapacityFrames = 32768;
constexpr uint32_t kChannels = 2;
constexpr size_t kHeaderBytes = 64;
constexpr size_t kTotalBytes = kHeaderBytes + size_t(kCapacityFrames) * 8; // 262208
constexpr uint32_t kMaxFramesPerTick = 960;
} // namespace vspkshm

struct VMicInjectionShm {
  uint32_t magic;
  uint32_t version;
  uint32_t totalBytes;
  uint32_t capacityFrames;
  uint32_t channelCount;
  uint32_t reserved;
  uint64_t writeFrames;
  uint64_t readFrames;
  uint64_t writeCalls;
  uint64_t readCalls;
  uint64_t dropped;
  float ring[vmicshm::kCapacityFrames * 2];
};
static_assert(sizeof(VMicInjectionShm) == vmicshm::kTotalBytes, "microphone block layout");

struct VSpkCaptureShm {
  uint32_t magic;
  uint32_t version;
  uint32_t totalBytes;
  uint32_t capacityFrames;
  uint32_t channelCount;
  uint32_t sampleRate;
  uint64_t writeFrames;
  uint64_t readFrames;
  uint64_t driverField40;
  uint64_t readCalls;
  uint64_t driverField56;
  float ring[vspkshm::kCapacityFrames * 2];
};
static_assert(sizeof(VSpkCaptureShm) == vspkshm::kTotalBytes, "speaker block layout");

// The files' paths: "/tmp/vuri_vmic_inj_v4.shm" and
// "/tmp/vuri_vspk_capture_v1.shm", or the same names in the folder that
// VURI_SHM_DIR names (tests run side by side).
QString vmicShmPath();
QString vspkShmPath();

bool isValidHeader(const VMicInjectionShm *block);
bool isValidHeader(const VSpkCaptureShm *block);

// Position access across processes: the owner stores a position only after
// the slots it covers are done (release), the other side loads it first
// (acquire).
inline uint64_t loadAcquire(const uint64_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline void storeRelease(uint64_t *p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
inline void atomicAdd(uint64_t *p, uint64_t v) { __atomic_fetch_add(p, v, __ATOMIC_ACQ_REL); }

// The agent's writer of the microphone block. The file is the current user's
// own (mode 0600, never through a symbolic link): the microphone audio is
// nobody else's to read or inject.
class PrivateWriter {
public:
  PrivateWriter() = default;
  ~PrivateWriter();
  PrivateWriter(const PrivateWriter &) = delete;
  PrivateWriter &operator=(const PrivateWriter &) = delete;

  bool EnsureOpen(bool create, bool recreateOnMismatch);
  bool WritePcm16Mono(const int16_t *samples, size_t byteCount);
  // Unmaps and closes.
  void Close();
  // A mapping with a valid header is held.
  bool IsOpenAndValid() const;
  const VMicInjectionShm *block() const { return shm; }

private:
  int fd = -1;
  VMicInjectionShm *shm = nullptr;
};

// The agent's reader of the speaker block, which only the driver creates.
class PrivateSpeakerReader {
public:
  PrivateSpeakerReader() = default;
  ~PrivateSpeakerReader();
  PrivateSpeakerReader(const PrivateSpeakerReader &) = delete;
  PrivateSpeakerReader &operator=(const PrivateSpeakerReader &) = delete;

  bool EnsureOpen();
  void Close();
  // One capture tick: counts the read call and converts at most 960 waiting
  // frames to mono 16-bit samples into out (room for 960). Returns the number
  // of samples; rate receives the block's sample rate (0 taken as 48000).
  size_t ReadFrames(int16_t *out, uint32_t *rate);
  // A second listener's tick, both channels kept: at most 960 frames as
  // interleaved stereo floats in [-1, 1] into out (room for 1920 values).
  // It follows the writer with a position of its own, starting with the
  // newest tick, and neither moves nor counts the agent's reading: both
  // hear every frame. While no agent reads, it takes the reader's place.
  size_t ReadStereoFrames(float *out, uint32_t *rate);

private:
  // At most 960 frames waiting after readPos, never more than the ring
  // still holds.
  size_t waitingAfter(uint64_t readPos, uint64_t writePos, uint32_t *rate) const;

  int fd = -1;
  VSpkCaptureShm *shm = nullptr;
  bool quiet = false;
  static constexpr uint64_t kNoPosition = ~uint64_t(0);
  uint64_t listenerPosition = kNoPosition;
  uint64_t agentCallsSeen = ~uint64_t(0);
};
