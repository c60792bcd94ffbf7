#pragma once

#include <QList>
#include <QString>

// One USB device of the maker as the device layer reports it.
struct DeviceInfo {
  int productId = -1;     // USB product id; -1 while a back end has no device
  int isRavikDevice = 0;  // 1 when the firmware updater serves this product id
  QString deviceName;     // model name ("RH61 Pro2", "ZIVU63", ...)
  QString uniqueId;       // identifies the device across hot plug
  QString serialNumber;
};

using DeviceInfoList = QList<DeviceInfo>;
