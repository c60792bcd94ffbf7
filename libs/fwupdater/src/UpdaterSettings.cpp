#include "UpdaterSettings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>

namespace {

QMutex extraMutex;
std::function<QList<RavikZudFWUpdater::SerialPort>()> &extraSource() {
  static std::function<QList<RavikZudFWUpdater::SerialPort>()> source;
  return source;
}

std::optional<quint16> knownId(int id) {
  if (id < 0 || id > 0xFFFF)
    return std::nullopt;
  return quint16(id);
}

}  // namespace

void setExtraSerialPorts(std::function<QList<RavikZudFWUpdater::SerialPort>()> source) {
  QMutexLocker lock(&extraMutex);
  extraSource() = std::move(source);
}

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
  std::function<QList<RavikZudFWUpdater::SerialPort>()> extra;
  {
    QMutexLocker lock(&extraMutex);
    extra = extraSource();
  }
  if (extra) {
    for (const RavikZudFWUpdater::SerialPort &port : extra())
      ports.append({port.portName, port.systemLocation, knownId(port.vendorId), knownId(port.productId)});
  }
  return ports;
}

UpdaterSettings &defaultUpdaterSettings() {
  static UpdaterSettings settings;
  return settings;
}
