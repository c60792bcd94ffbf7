#pragma once

#include <QMetaType>
#include <QString>

// A device found by network discovery.
struct IpDeviceInfo {
  QString modelName;
  QString family;
  QString address; // the sender's IPv4 address; two entries are one device when it is equal
};
Q_DECLARE_METATYPE(IpDeviceInfo)
