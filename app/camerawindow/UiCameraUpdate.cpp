// The camera window's part of firmware updates ordered by central
// management: which camera, how the update's progress is weighted, and
// whether a camera takes the reboot and log commands.
#include <RavikZudFWUpdater.h>

#include "IfCamera.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiCamera.h"

QString UiCamera::getZudUpdateProportion(QString serial) {
  // A "U" marks the relay box of the camera with that serial number.
  const bool relay = serial.contains(QLatin1Char('U'));
  serial.remove(QLatin1Char('U'));
  for (int i = 0; i < deviceList.size(); ++i) {
    QString listed = deviceList[i].serialNumber;
    if (listed.isEmpty()) {
      if (UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(i))
        listed = zud->getDeviceSN();
    }
    if (listed != serial)
      continue;
    const QString name = currentDeviceName();
    QString shares;
    if (name.contains(QLatin1String("RH63HI")) || name.contains(QLatin1String("RH64")) ||
        name.contains(QLatin1String("TL46+")))
      shares = QStringLiteral(",30,30,40");
    else if (name.contains(QLatin1String("RH45")) || name.contains(QLatin1String("RH63")))
      shares = QStringLiteral(",10,90,0");
    else if (RavikZudFWUpdater::getInstance()->isRavikDevice(deviceList[i].productId) || relay)
      shares = QStringLiteral(",20,0,80");
    else
      shares = QStringLiteral(",20,40,40");
    return serial + shares;
  }
  return QStringLiteral("FAIL");
}

namespace {

int commandSupport(IfCamera *camera, const DeviceInfoList &list, const QString &serial, const char *command) {
  for (int i = 0; camera && i < list.size(); ++i)
    if (list[i].serialNumber == serial && camera->checkCommandSupport(QLatin1String(command), i) == 0)
      return 1;
  return 0;
}

} // namespace

int UiCamera::getRebootSupport(const QString &serial) { return commandSupport(camera, deviceList, serial, "REBOOT"); }

int UiCamera::getLogSupport(const QString &serial) { return commandSupport(camera, deviceList, serial, "GETLOG"); }
