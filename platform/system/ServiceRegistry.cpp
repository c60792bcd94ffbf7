#include "ServiceRegistry.h"

#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

namespace vuri::sys {
namespace {

QMutex registryMutex;

QString registryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/vuri/service-registry.ini");
}

QString keyOf(const QString &label) { return QStringLiteral("status/") + label; }

} // namespace

ServiceRegistry::Status ServiceRegistry::status(const QString &label) {
  QMutexLocker lock(&registryMutex);
  const QSettings file(registryPath(), QSettings::IniFormat);
  const int value = file.value(keyOf(label), int(NotRegistered)).toInt();
  return value >= NotRegistered && value <= NotFound ? Status(value) : NotFound;
}

void ServiceRegistry::setStatus(const QString &label, Status newStatus) {
  QMutexLocker lock(&registryMutex);
  QSettings file(registryPath(), QSettings::IniFormat);
  file.setValue(keyOf(label), int(newStatus));
}

bool ServiceRegistry::registerService(const QString &label) {
  switch (status(label)) {
  case Enabled:
    return true;
  case NotRegistered:
    setStatus(label, Enabled);
    return true;
  case RequiresApproval:
  case NotFound:
    return false;
  }
  return false;
}

bool ServiceRegistry::unregisterService(const QString &label) {
  if (status(label) == NotRegistered)
    return false;
  setStatus(label, NotRegistered);
  return true;
}

} // namespace vuri::sys
