#include "FirmwareUpdateTool.h"

#include <QStringList>

namespace {

// Splits at ".", keeping empty fields, padded with "0" to four fields.
QStringList versionFields(const QString &version) {
  QStringList fields = version.split(QLatin1Char('.'));
  while (fields.size() < 4)
    fields.append(QStringLiteral("0"));
  return fields;
}

}  // namespace

int compareFirmwareVersions(const QString &a, const QString &b) {
  const QStringList left = versionFields(a);
  const QStringList right = versionFields(b);
  for (int i = 0; i < 4; ++i) {
    // toLongLong gives 0 for a field that is not a number.
    const qlonglong l = left.at(i).toLongLong();
    const qlonglong r = right.at(i).toLongLong();
    if (l != r)
      return l < r ? -1 : 1;
  }
  return 0;
}

FirmwareUpdateTool::FirmwareUpdateTool() { initializeTable(); }

void FirmwareUpdateTool::initializeTable() {
  const auto row = [this](quint16 productId, const char *key, int32_t method, bool medical,
                          bool dualLens) {
    updateInfoList.append({productId, QString::fromLatin1(key), method, medical, dualLens});
  };
  row(1328, "Q471", UpdateMethodNone, false, false);
  row(1360, "Q460", UpdateMethodEnhancedHID, false, false);
  row(1361, "Q460", UpdateMethodNone, false, false);
  row(1364, "Q816", UpdateMethodEnhancedHID, false, false);
  for (quint16 productId : {1367, 1370, 1371, 1372})
    row(productId, "P27R", UpdateMethodSerialCDC, false, false);
  for (quint16 productId : {1379, 1380, 1382, 1383, 1384, 1385, 1386})
    row(productId, "Q285", UpdateMethodSerialCDC, false, false);
  row(1392, "Q483", UpdateMethodSerialCDC, false, true);
  row(1387, "Q849", UpdateMethodSerialCDC, false, true);
  row(1388, "Q851", UpdateMethodSerialCDC, false, true);
  row(1381, "HW42", UpdateMethodSerialCDC, true, false);
  row(1391, "HW53", UpdateMethodSerialCDC, true, false);
  row(4127, "HY74", UpdateMethodEnhancedHID, true, false);
  row(1844, "L64L", UpdateMethodSerialCDC, false, false);  // the relay box
  row(1847, "L68N", UpdateMethodSerialCDC, false, false);
  row(1369, "Q297", UpdateMethodEnhancedHID, true, false);
  row(3010, "N727", UpdateMethodSerialCDC, false, false);

  const QString none = QStringLiteral("0.0.0000.0");
  for (const char *key : {"Z3P7", "Q284"})
    supportInfoList.append({QString::fromLatin1(key), none});
  supportInfoList.append({QStringLiteral("Q471"), QStringLiteral("0.0.0000.17")});
  for (const char *key : {"Q460", "Q816"})
    supportInfoList.append({QString::fromLatin1(key), none});
  supportInfoList.append({QStringLiteral("P27R"), QStringLiteral("0.1.0000.60")});
  for (const char *key : {"Q285", "Q849", "Q851", "HW42"})
    supportInfoList.append({QString::fromLatin1(key), none});
  supportInfoList.append({QStringLiteral("Q297"), QStringLiteral("1.1.1028.0")});
  supportInfoList.append({QStringLiteral("L64L"), none});

  for (quint16 productId : {1367, 1370, 1371, 1372})
    checkSizeList.append({productId, 0});
  for (quint16 productId : {1379, 1380, 1381, 1382, 1383, 1384, 1385, 1386, 1387, 1388, 1392, 1844})
    checkSizeList.append({productId, 1});
  checkSizeList.append({3010, 2});
}

const FirmwareUpdateInfo *FirmwareUpdateTool::findInfo(quint16 productId) const {
  for (const FirmwareUpdateInfo &info : updateInfoList) {
    if (info.productId == productId)
      return &info;
  }
  return nullptr;
}

bool FirmwareUpdateTool::isSupportFWUpgrade(quint16 productId) const {
  return findInfo(productId) != nullptr;
}

bool FirmwareUpdateTool::isSupportFWUpgradeCDC(quint16 productId) const {
  const FirmwareUpdateInfo *info = findInfo(productId);
  return info && info->updateMethod == UpdateMethodSerialCDC;
}

bool FirmwareUpdateTool::isEnhancedHIDUpgrade(quint16 productId) const {
  const FirmwareUpdateInfo *info = findInfo(productId);
  return info && info->updateMethod == UpdateMethodEnhancedHID;
}

bool FirmwareUpdateTool::isMedicalCamera(quint16 productId) const {
  const FirmwareUpdateInfo *info = findInfo(productId);
  return info && info->isMedical;
}

bool FirmwareUpdateTool::isDualLensCamera(quint16 productId) const {
  const FirmwareUpdateInfo *info = findInfo(productId);
  return info && info->isDualLens;
}

QString FirmwareUpdateTool::getFirmwareType(quint16 productId) const {
  const FirmwareUpdateInfo *info = findInfo(productId);
  return info ? info->firmwareKey : QStringLiteral("Unknown");
}

QString FirmwareUpdateTool::getFirmwareKey(quint16 productId) const {
  const FirmwareUpdateInfo *info = findInfo(productId);
  return info ? info->firmwareKey : QString();
}

int FirmwareUpdateTool::getUpdateMethod(const QString &firmwareKey) const {
  for (const FirmwareUpdateInfo &info : updateInfoList) {
    if (info.firmwareKey == firmwareKey)
      return info.updateMethod;
  }
  return 0;
}

int FirmwareUpdateTool::getFirmwareChunkSizeType(quint16 productId) const {
  for (const FirmwareCheckSizeInfo &info : checkSizeList) {
    if (info.productId == productId)
      return info.chunkSizeType;
  }
  return 1;
}

bool FirmwareUpdateTool::isVersionSupported(const QString &firmwareKey,
                                            const QString &installedVersion) const {
  for (const FirmwareSupportInfo &info : supportInfoList) {
    if (info.firmwareKey == firmwareKey) {
      const QString installed = installedVersion.section(QLatin1Char('['), 0, 0).trimmed();
      return compareFirmwareVersions(installed, info.minimumVersion) >= 0;
    }
  }
  return true;
}

bool FirmwareUpdateTool::isRavikDevice(int vendorId, int productId) const {
  if (productId == 1328 || productId == 1361)
    return false;
  if (vendorId != kMakerVendorId)
    return false;
  if (productId == 1793 || productId == 4127)
    return true;
  if (productId >= 1842 && productId <= 1851)
    return true;
  return (productId & ~0xFF) == 0x0500;
}
