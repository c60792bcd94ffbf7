#include "MacModelTable.h"

#include <QHash>

#include "SysLog.h"

namespace {

const QHash<uint32_t, QString> &cameraModels() {
  static const QHash<uint32_t, QString> table = {
      {2320, "RH61"},      {2336, "KD41"},      {2352, "RH62"},
      {2368, "RH45"},      {2384, "KD42"},      {2400, "TL46"},
      {2416, "RH63"},      {2432, "RH45+"},     {2448, "TL46+"},
      {2464, "RH63HI"},    {2480, "RH61 Pro"},  {2496, "KD61 Pro"},
      {2560, "TL47"},      {2576, "TL21"},      {2592, "RH21"},
      {2608, "RH61 Pro2"}, {2624, "KD61 Pro2"}, {2656, "RH21 Content Camera"},
      {2704, "RH64"},      {2720, "RH66"},      {2736, "TL46 Pro"},
      {2800, "TL49A"},     {2848, "RH61 Pro3"}, {2880, "KD61 Pro3"},
      {2992, "TL23"},      {3008, "TL26"},
  };
  return table;
}

bool takesOwnName(uint32_t productId) {
  return (productId >= 1360 && productId <= 1392) ||
         (productId >= 1842 && productId <= 1851) || productId == 4127;
}

}  // namespace

QString modelNameOfCamera(uint32_t productId, const QString &cameraName) {
  if (productId == 2305)
    return cameraName.contains("KD61+") ? QStringLiteral("KD61+")
                                        : QStringLiteral("KD61");
  const auto known = cameraModels().constFind(productId);
  if (known != cameraModels().constEnd())
    return *known;
  if (takesOwnName(productId)) {
    const QString after = QString(cameraName).remove("Vuri ").trimmed();
    sysLog("cameraName: %s, after: %s", LOGSTR(cameraName), LOGSTR(after));
    return after;
  }
  sysLog("%s - cameraName: %s, productId: %u...", "deviceNameOfCamera",
         LOGSTR(cameraName), productId);
  return QString("");
}

QString modelNameOfHidDevice(uint32_t productId) {
  switch (productId) {
  case productid::Zivu63: return QStringLiteral("ZIVU63");
  case productid::ExpansionZivu: return QStringLiteral("Expansion ZIVU");
  case productid::Zivu61: return QStringLiteral("ZIVU61");
  case productid::Zivu81: return QStringLiteral("ZIVU81");
  case productid::Zivu81Plus: return QStringLiteral("ZIVU81+");
  case productid::LinkDongle: return QStringLiteral("Varerevi");
  default: return QString();
  }
}
