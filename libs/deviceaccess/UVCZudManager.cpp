#include "UVCZudManager.h"

#include <QMutex>
#include <cstdio>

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

UVCZud *UVCZudManager::getUVCZudInstance(int index) {
  std::lock_guard<std::mutex> lock(instanceMutex);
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
  if (!slot) {
    slot = acquireUVCZud(index);
    if (!slot)
      printf("[test %s] get NULL for id: %d (uvccam)\n", "getUVCZudInstance",
             index);
  }
  return slot;
}

UVCZud *UVCZudManager::instanceOf(const QString &uniqueId) {
  UVCZud *master = uniqueId.isEmpty() ? nullptr : getUVCZudInstance(MasterIndex);
  if (!master)
    return nullptr;
  const DeviceInfoList list = master->getDeviceList();
  for (int i = 0; i < list.size() && i < MaxDevices; ++i) {
    if (list[i].uniqueId != uniqueId)
      continue;
    // The index's instance follows the list it last read: it counts only
    // while it is bound to this very device.
    UVCZud *zud = getUVCZudInstance(i);
    return zud && zud->getDeviceInfo().uniqueId == uniqueId ? zud : nullptr;
  }
  return nullptr;
}

void UVCZudManager::releaseUVCZudInstance(int index) {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (index == MasterIndex) {
    delete masterInstance;
    masterInstance = nullptr;
    return;
  }
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(MaxDevices))
    return;
  UVCZud *&slot = instances[static_cast<size_t>(index)];
  if (!slot)
    return;
  printf("[test %s] released: %d\n", "releaseUVCZudInstance", index);
  delete slot;
  slot = nullptr;
}
