#include "UpdaterSettings.h"

#include <QSerialPortInfo>

QList<SerialPortCandidate> systemSerialPorts() {
  QList<SerialPortCandidate> ports;
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
    SerialPortCandidate port{info.portName(), info.systemLocation(), std::nullopt, std::nullopt};
    if (info.hasVendorIdentifier())
      port.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
      port.productId = info.productIdentifier();
    ports.append(port);
  }
  return ports;
}

UpdaterSettings &defaultUpdaterSettings() {
  static UpdaterSettings settings;
  return settings;
}
