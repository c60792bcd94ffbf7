#include "Updater.h"

#include <QDebug>

Updater::Updater(int type) : updateType(type) {}

// No update server is configured for this build: every list is reported
// as not fetched rather than as "no newer version".
bool Updater::listUnavailable(const char *list) const {
  qDebug() << "[agent]update list unavailable:" << list << "type" << updateType;
  return false;
}

bool Updater::checkAppUpdate(QString *, QString *) { return listUnavailable("application"); }

bool Updater::getOtaFirmwareList(QList<OtaFirmwareEntry> *) {
  return listUnavailable("camera firmware");
}

bool Updater::checkZezPackageUpdate(QString *, QString *, int *) {
  return listUnavailable("add-on package");
}
