#include "UVCZudManager.h"

#include <QMutex>
#include <QThread>
#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "UVCZud.h"

UVCZudManager *UVCZudManager::getInstance() {
  static std::atomic<UVCZudManager *> instance{nullptr};
  static QMutex creationMutex;
  UVCZudManager *manager = instance.load();
  if (!manager) {
    QMutexLocker lock(&creationMutex);
    manager = instance.load();
    if (!manager) {
      manager = new UVCZudManager;  // lives for the process
      instance.store(manager);
    }
  }
  return manager;
}

namespace {

// The instances this thread's IndexPins hold, by index; the last for the
// master.
thread_local std::array<UVCZud *, UVCZudManager::MaxDevices + 1> pinnedOnThisThread{};
// The indexes this thread's IndexPins make reach nothing.
thread_local std::array<bool, UVCZudManager::MaxDevices + 1> unreachableOnThisThread{};

size_t pinSlot(int index) {
  return index == UVCZudManager::MasterIndex ? UVCZudManager::MaxDevices : static_cast<size_t>(index);
}

bool pinnable(int index) {
  return index == UVCZudManager::MasterIndex ||
         static_cast<unsigned>(index) < static_cast<unsigned>(UVCZudManager::MaxDevices);
}

} // namespace

UVCZudManager::IndexPin::IndexPin(int index, UVCZud *zud) : index(index) {
  if (!pinnable(index))
    return;
  previous = std::exchange(pinnedOnThisThread[pinSlot(index)], zud);
  previouslyUnreachable = std::exchange(unreachableOnThisThread[pinSlot(index)], false);
}

UVCZudManager::IndexPin::IndexPin(int index, Unreachable) : index(index) {
  if (!pinnable(index))
    return;
  previous = std::exchange(pinnedOnThisThread[pinSlot(index)], nullptr);
  previouslyUnreachable = std::exchange(unreachableOnThisThread[pinSlot(index)], true);
}

UVCZudManager::IndexPin::~IndexPin() {
  if (!pinnable(index))
    return;
  pinnedOnThisThread[pinSlot(index)] = previous;
  unreachableOnThisThread[pinSlot(index)] = previouslyUnreachable;
}

UVCZud *UVCZudManager::getUVCZudInstance(int index) {
  if (pinnable(index) && unreachableOnThisThread[pinSlot(index)])
    return nullptr;
  if (pinnable(index) && pinnedOnThisThread[pinSlot(index)])
    return pinnedOnThisThread[pinSlot(index)];
  std::lock_guard<std::mutex> lock(instanceMutex);
  return instanceAtLocked(index);
}

UVCZud *UVCZudManager::instanceAtLocked(int index) {
  if (!masterInstance) {
    masterInstance = acquireUVCZud(MasterIndex);
    if (!masterInstance) {
      printf("[test %s] get NULL for id: %d (master)\n", "getUVCZudInstance",
             index);
      return nullptr;
    }
  }
  if (index == MasterIndex)
    return masterInstance;
  // An index from a request or a page that names no device must not act on
  // the current device, so it gets no instance at all.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(MaxDevices)) {
    printf("[test %s] get NULL out of range of id: %d\n", "getUVCZudInstance",
           index);
    return nullptr;
  }
  UVCZud *&slot = instances[static_cast<size_t>(index)];
  // A leased instance keeps its device when the list changes; once that
  // device has left or moved, the index (a stream, a page) must reach the
  // device now listed there, so the instance leaves the index and its last
  // lease deletes it.
  if (slot && slot->leases.load() > 0 && !slot->followItsIndex()) {
    printf("[test %s] retired: %d\n", "getUVCZudInstance", index);
    retired[slot] = true;
    slot = nullptr;
  }
  if (!slot) {
    slot = acquireUVCZud(index);
    if (!slot)
      printf("[test %s] get NULL for id: %d (uvccam)\n", "getUVCZudInstance",
             index);
  }
  return slot;
}

UVCZudManager::Lease UVCZudManager::leaseOf(const QString &uniqueId, int *index) {
  if (uniqueId.isEmpty())
    return Lease();
  const Lease master = leaseAt(MasterIndex);
  if (!master)
    return Lease();
  const DeviceInfoList list = master->getDeviceList();
  for (int i = 0; i < list.size() && i < MaxDevices; ++i) {
    if (list[i].uniqueId != uniqueId)
      continue;
    Lease lease = leaseAt(i);
    // Bound to this very device, checked once the lease pins the binding.
    if (!lease || lease->getDeviceInfo().uniqueId != uniqueId)
      return Lease();
    if (index)
      *index = i;
    return lease;
  }
  return Lease();
}

UVCZudManager::Lease UVCZudManager::leaseAt(int index) {
  if (pinnable(index) && unreachableOnThisThread[pinSlot(index)])
    return Lease();
  // What this thread already holds for the index is what it gets.
  if (pinnable(index) && pinnedOnThisThread[pinSlot(index)])
    return leaseOf(pinnedOnThisThread[pinSlot(index)]);
  // The list may change between the binding and the pinning; a lease on a
  // binding that is already stale is given back and taken anew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UVCZud *zud = nullptr;
    {
      // Found and held in one step: the GUI thread's release of the index
      // meanwhile cannot delete it under the binding below. The hold keeps
      // it alive without pinning its binding.
      std::lock_guard<std::mutex> lock(instanceMutex);
      zud = instanceAtLocked(index);
      if (!zud)
        return Lease();
      ++leases[zud];
    }
    zud->followItsIndex();
    Lease lease;
    {
      std::lock_guard<std::mutex> lock(instanceMutex);
      const bool stillThere = index == MasterIndex ? zud == masterInstance
                                                   : instances[static_cast<size_t>(index)] == zud;
      if (stillThere) {
        ++leases[zud];
        ++zud->leases;
        lease = Lease(zud);
      }
    }
    dropHold(zud, false);
    if (lease && zud->followItsIndex())
      return lease;
  }
  return Lease();
}

UVCZudManager::Lease UVCZudManager::leaseOf(UVCZud *zud) {
  if (!zud)
    return Lease();
  std::lock_guard<std::mutex> lock(instanceMutex);
  const bool known = zud == masterInstance || leases.count(zud) != 0 ||
                     std::find(instances.begin(), instances.end(), zud) != instances.end();
  if (!known)
    return Lease();
  ++leases[zud];
  ++zud->leases;
  return Lease(zud);
}

UVCZudManager::Lease &UVCZudManager::Lease::operator=(Lease &&other) noexcept {
  if (this != &other) {
    reset();
    zud = other.zud;
    other.zud = nullptr;
  }
  return *this;
}

void UVCZudManager::Lease::reset() {
  if (zud)
    UVCZudManager::getInstance()->dropHold(zud, true);
  zud = nullptr;
}

void UVCZudManager::dropHold(UVCZud *zud, bool pinsBinding) {
  bool deleteIt = false;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    const auto held = leases.find(zud);
    if (held == leases.end())
      return;
    if (pinsBinding)
      --zud->leases;
    if (--held->second > 0)
      return;
    leases.erase(held);
    deleteIt = retired.erase(zud) > 0;
  }
  if (!deleteIt)
    return;
  // The last lease may end on a worker; the instance's timers and children
  // belong to its own thread, so it is deleted there.
  if (zud->thread() == QThread::currentThread())
    delete zud;
  else
    zud->deleteLater();
}

void UVCZudManager::releaseUVCZudInstance(int index) {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (index == MasterIndex) {
    UVCZud *released = masterInstance;
    masterInstance = nullptr;
    if (released && leases.count(released) != 0)
      retired[released] = true;
    else
      delete released;
    return;
  }
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(MaxDevices))
    return;
  UVCZud *&slot = instances[static_cast<size_t>(index)];
  if (!slot)
    return;
  printf("[test %s] released: %d\n", "releaseUVCZudInstance", index);
  UVCZud *released = slot;
  slot = nullptr;
  if (leases.count(released) != 0) {
    retired[released] = true;  // its last lease deletes it
    return;
  }
  delete released;
}

// ---- exchanges ----------------------------------------------------------------

std::recursive_timed_mutex &deviceExchangeLock(const QString &deviceKey) {
  static std::mutex tableMutex;
  static auto *locks = new std::map<QString, std::unique_ptr<std::recursive_timed_mutex>>;  // lives for the process
  std::lock_guard<std::mutex> lock(tableMutex);
  std::unique_ptr<std::recursive_timed_mutex> &held = (*locks)[deviceKey];
  if (!held)
    held = std::make_unique<std::recursive_timed_mutex>();
  return *held;
}

int deviceExchange(UVCZud *zud, const std::function<int()> &steps) {
  if (!zud)
    return -1;
  // It waits its turn, however long the exchange before it takes: a
  // request always reaches the device it names.
  const std::lock_guard<std::recursive_timed_mutex> lock(deviceExchangeLock(zud->getDeviceInfo().uniqueId));
  return steps();
}

namespace {
thread_local DeviceAnswer lastAnswer = DeviceAnswer::NoExchange;
} // namespace

void noteDeviceAnswer(bool answered) { lastAnswer = answered ? DeviceAnswer::Answered : DeviceAnswer::Unanswered; }

DeviceAnswer takeDeviceAnswer() { return std::exchange(lastAnswer, DeviceAnswer::NoExchange); }
