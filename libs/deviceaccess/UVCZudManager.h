#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

class UVCZud;

// The device registry: the one place where back-end instances are created,
// found and deleted, one per device index (0 to 7 for a position in the
// device list, 255 for the master, which stands for the current device).
// It also carries a few process-wide flags; each has one writer at a time and
// readers tolerate a stale value.
class UVCZudManager {
public:
  static constexpr int MasterIndex = 255;
  static constexpr int MaxDevices = 8;

  static UVCZudManager *getInstance();

  // The instance of a device index, created on first request. The master is
  // created first, whatever index is asked for. Null when the index names no
  // device (outside 0..7 and 255, or beyond the device list) or creation
  // failed; callers then report failure.
  UVCZud *getUVCZudInstance(int index);
  // Deletes the instance of an index (the stream facade and the update
  // dialog call this). An instance that a worker holds through a Lease
  // leaves its index at once but is deleted when the last lease ends.
  void releaseUVCZudInstance(int index);

  // A worker's hold on the instance of one listed device: while it lasts
  // the instance is neither deleted nor re-bound to another device when the
  // list changes; a device that has left simply answers nothing. Move-only.
  class Lease {
  public:
    Lease() = default;
    Lease(Lease &&other) noexcept : zud(other.zud) { other.zud = nullptr; }
    Lease &operator=(Lease &&other) noexcept;
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    ~Lease() { reset(); }
    UVCZud *get() const { return zud; }
    UVCZud *operator->() const { return zud; }
    explicit operator bool() const { return zud != nullptr; }
    void reset();

  private:
    friend class UVCZudManager;
    explicit Lease(UVCZud *held) : zud(held) {}
    UVCZud *zud = nullptr;
  };
  // The lease of the listed device with this unique id; empty when no
  // listed device has it: a command meant for a device that has left goes
  // nowhere, never to the device that took its place in the list. `index`,
  // when given, gets its list position.
  Lease leaseOf(const QString &uniqueId, int *index = nullptr);
  // The lease of a device index's instance (created on first request);
  // empty when the index has none. On a thread with an IndexPin for the
  // index, the lease of the pinned instance.
  Lease leaseAt(int index);
  // A lease on an instance the caller already has; empty when it is no
  // longer one of the registry's.
  Lease leaseOf(UVCZud *zud);

  // For its life, the calling thread's requests for the instance of
  // `index` (a list position, or the master) get `zud` (which the caller
  // holds through a Lease): a worker
  // that reads a device through calls that name its index never meets an
  // instance that the GUI thread may delete or re-create meanwhile.
  class IndexPin {
  public:
    IndexPin(int index, UVCZud *zud);
    // For its life, the calling thread's requests for `index` get no
    // instance at all (and leaseAt() none): work that must not reach its
    // device now, as a write behind a stop the device has not heard yet,
    // answers failure without an exchange, as for a device that has left.
    struct Unreachable {};
    IndexPin(int index, Unreachable);
    ~IndexPin();
    IndexPin(const IndexPin &) = delete;
    IndexPin &operator=(const IndexPin &) = delete;

  private:
    int index;
    UVCZud *previous = nullptr;
    bool previouslyUnreachable = false;
  };

  std::atomic<bool> largeScreen{false};
  std::atomic<bool> legacyPagesDisabled{false};
  std::atomic<bool> firmwareUpdating{false};
  std::atomic<bool> remoteFirmwareUpdating{false};
  std::atomic<int> currentDeviceId{MasterIndex};
  std::atomic<bool> ptzMoving{false};

private:
  UVCZudManager() = default;

  // The body of getUVCZudInstance(), under instanceMutex.
  UVCZud *instanceAtLocked(int index);
  // Ends one hold on `zud` (a lease, which also pins its binding, or a
  // bare hold that only keeps it alive) and deletes a released instance
  // with its last one.
  void dropHold(UVCZud *zud, bool pinsBinding);

  std::array<UVCZud *, MaxDevices> instances{};
  UVCZud *masterInstance = nullptr;
  std::mutex instanceMutex;
  // Holds (leases among them) per instance, and instances released while
  // held, deleted when their last hold ends. Under instanceMutex.
  std::unordered_map<UVCZud *, int> leases;
  std::unordered_map<UVCZud *, bool> retired;
};

// Runs `steps` (a request and the read of its reply, made of the instance's
// own calls) as one exchange with the device of `zud`, on the calling thread,
// under the device's exchange lock once the exchange before it has ended.
// -1 when `zud` is null. The GUI thread makes none: its device work runs on
// the device's worker (DeviceWork.h).
int deviceExchange(UVCZud *zud, const std::function<int()> &steps);

// How long a single HID call waits for the exchange before it on the same
// device: a silent device's read budget is about as long.
constexpr std::chrono::seconds exchangeLockWait{2};

// One exchange with a device at a time, whichever thread or instance makes
// it: a request and the read of its reply, or a lone write (a write first
// flushes the device's pending input, another exchange's reply with it).
// One lock per device, by its unique id; recursive, so an exchange may be
// made of smaller ones.
std::recursive_timed_mutex &deviceExchangeLock(const QString &deviceKey);

// What the calling thread's last exchange with a device met: an answer (a
// reply or a transfer the device took, or one it refused), or none (a
// silent device, or one that has gone). The back end notes each exchange;
// device work asks it after a failed stop, to send again a stop the device
// did not hear but not one it refused.
enum class DeviceAnswer { NoExchange, Answered, Unanswered };
void noteDeviceAnswer(bool answered);
// The note since the last call, which starts a new one.
DeviceAnswer takeDeviceAnswer();

// Builds a new back-end instance for a device index, or null when the index
// has no device (implemented by the platform back end).
UVCZud *acquireUVCZud(int index);
