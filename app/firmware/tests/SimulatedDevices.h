// What the firmware tests ask of the simulated device list.
#pragma once

#include <QString>

#include "UVCZud.h"
#include "UVCZudManager.h"

namespace fwtest {

// The device list's index of the device with this serial number, or -1.
inline int indexOf(const QString &serial) {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const DeviceInfoList list = master ? master->getDeviceList() : DeviceInfoList();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].serialNumber == serial)
      return i;
  return -1;
}

// A status word without a progress value is the update's last.
inline bool isFinal(const QString &word) { return !word.contains(QLatin1Char(',')); }

} // namespace fwtest
