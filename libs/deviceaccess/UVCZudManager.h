#pragma once

#include <array>
#include <atomic>
#include <mutex>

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
  // The instance of the listed device with this unique id. Null when no
  // listed device has it: a command meant for a device that has left goes
  // nowhere, never to the device that took its place in the list.
  UVCZud *instanceOf(const QString &uniqueId);
  // Deletes the instance of an index (only the stream facade calls this).
  void releaseUVCZudInstance(int index);

  std::atomic<bool> largeScreen{false};
  std::atomic<bool> legacyPagesDisabled{false};
  std::atomic<bool> firmwareUpdating{false};
  std::atomic<bool> remoteFirmwareUpdating{false};
  std::atomic<int> currentDeviceId{MasterIndex};
  std::atomic<bool> ptzMoving{false};

private:
  UVCZudManager() = default;

  std::array<UVCZud *, MaxDevices> instances{};
  UVCZud *masterInstance = nullptr;
  std::mutex instanceMutex;
};

// Builds a new back-end instance for a device index, or null when the index
// has no device (implemented by the platform back end).
UVCZud *acquireUVCZud(int index);
