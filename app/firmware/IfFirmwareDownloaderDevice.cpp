// The device half of the firmware service object: firmware facts read from
// the device through the device registry.
#include <QDebug>
#include <QStringList>
#include <QThread>
#include <cstring>

#include "IfFirmwareDownloader.h"
#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {

constexpr int kVersionLength = 32;

// Extension units and items of the firmware facts.
constexpr int kMainUnit = 1;
constexpr int kRelayUnit = 10;
constexpr unsigned short kVersionItem = 20;
constexpr unsigned short kRelayVersionSelector = 15;
constexpr unsigned short kRelayUpdateFlagSelector = 21;
constexpr unsigned short kPartVersionsItem = 40;

UVCZud *deviceAt(int index) { return UVCZudManager::getInstance()->getUVCZudInstance(index); }

QString textOf(const char *buffer, int length) {
  return QString::fromLatin1(buffer, int(qstrnlen(buffer, uint(length))));
}

// Reads the version text into buffer; false when the device does not answer.
bool readVersion(UVCZud *zud, const QString &name, char (&buffer)[kVersionLength]) {
  if (name.contains(QLatin1String("ZIVU"))) {
    if (zud->getUACHidProperty(kVersionItem, buffer, kVersionLength) != 0)
      return false;
    // A speakerphone may answer before its version text is complete.
    for (int retry = 0; retry < 10 && qstrnlen(buffer, kVersionLength) < 11; ++retry) {
      zud->getUACHidProperty(kVersionItem, buffer, kVersionLength);
      QThread::msleep(100);
    }
    return true;
  }
  if (name.contains(QLatin1String("TL26"))) {
    zud->reOpentHid(1);
    if (zud->getUACHidProperty(kVersionItem, buffer, kVersionLength) != 0)
      return false;
    zud->reOpentHid(0);
    return true;
  }
  return zud->getExProperty(kVersionItem, buffer, kVersionLength, kMainUnit) == 0;
}

// The first firmware of the oldest models speaks the old protocol.
void setProtocolModeFor(UVCZud *zud, const QString &name, int firmwareNumber) {
  static const QStringList oldModels = {QStringLiteral("RH61"), QStringLiteral("KD61"),
                                        QStringLiteral("RH62"), QStringLiteral("KD41")};
  zud->setProtocolMode(firmwareNumber <= 999 && oldModels.contains(name) ? 0 : 1);
}

} // namespace

int IfFirmwareDownloader::versionNumber(const QString &version) {
  return QString(version).remove(QLatin1Char('.')).toInt();
}

QString IfFirmwareDownloader::firmwareVersionOf(UVCZud *zud) {
  char buffer[kVersionLength] = {};
  const QString name = zud ? zud->getDeviceInfo().deviceName : QString();
  if (!zud || !readVersion(zud, name, buffer))
    return QString();
  const QString version = textOf(buffer, kVersionLength);
  setProtocolModeFor(zud, name, versionNumber(version));
  return version;
}

int IfFirmwareDownloader::getFirmwareVersion(char *out, int index) {
  UVCZud *zud = deviceAt(index);
  if (!zud)
    return -1;
  char buffer[kVersionLength] = {};
  const QString name = zud->getDeviceInfo().deviceName;
  if (!readVersion(zud, name, buffer))
    return -1;
  memcpy(out, buffer, kVersionLength);
  const QString version = textOf(buffer, kVersionLength);
  qDebug().noquote() << "getFirmwareVersion" << ": " << version;
  firmwareNumber = versionNumber(version);
  setProtocolModeFor(zud, name, firmwareNumber);
  return 0;
}

int IfFirmwareDownloader::getXuFirmwareVersion(char *out, int index) {
  UVCZud *zud = deviceAt(index);
  char buffer[kVersionLength] = {};
  if (!zud || zud->getExProperty(kRelayVersionSelector, buffer, kVersionLength, kRelayUnit) != 0)
    return -1;
  memcpy(out, buffer, kVersionLength);
  return 0;
}

QString IfFirmwareDownloader::xuFirmwareVersionOf(UVCZud *zud) {
  char buffer[kVersionLength] = {};
  if (!zud || zud->getExProperty(kRelayVersionSelector, buffer, kVersionLength, kRelayUnit) != 0)
    return QString();
  return textOf(buffer, kVersionLength);
}

bool IfFirmwareDownloader::isXuUpdateFlagSet(int index) { return xuUpdateFlagOf(deviceAt(index)); }

bool IfFirmwareDownloader::xuUpdateFlagOf(UVCZud *zud) {
  unsigned char flag = 0;
  return zud && zud->getExProperty(kRelayUpdateFlagSelector, &flag, 1, kRelayUnit) == 0 && flag == 1;
}

void IfFirmwareDownloader::partVersionsFromRecord(const QString &record, QString &first,
                                                  QString &second, QString &third) {
  const QStringList fields = record.split(QLatin1Char('.'));
  QString *parts[] = {&first, &second, &third};
  for (int i = 0; i < 3; ++i) {
    parts[i]->clear();
    if (i + 1 >= fields.size() || fields[i + 1] == QLatin1String("0000"))
      continue;
    bool ok = false;
    const int value = fields[i + 1].toInt(&ok, 16);
    // A field that is not hexadecimal names no part version.
    if (ok)
      *parts[i] = QStringLiteral("0.0.8000.%1").arg(2 * value - 82688, 2, 10, QLatin1Char('0'));
  }
}

int IfFirmwareDownloader::getPartVersions(QString &first, QString &second, QString &third) {
  return partVersionsOf(deviceAt(deviceId), first, second, third) ? 0 : -1;
}

bool IfFirmwareDownloader::partVersionsOf(UVCZud *zud, QString &first, QString &second, QString &third) {
  first.clear();
  second.clear();
  third.clear();
  char buffer[kVersionLength] = {};
  if (!zud || zud->getUACHidProperty(kPartVersionsItem, buffer, kVersionLength) != 0)
    return false;
  partVersionsFromRecord(textOf(buffer, kVersionLength), first, second, third);
  return true;
}

QString IfFirmwareDownloader::getDeviceSerialNumber() {
  UVCZud *zud = deviceAt(deviceId);
  return zud ? zud->getCurDeviceSN() : QString();
}
