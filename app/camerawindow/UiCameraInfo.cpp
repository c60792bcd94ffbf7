// The camera information report: sixteen comma-separated fields per device,
// and the model rules that classify a device by the words of its name.
#include <QComboBox>
#include <QDebug>
#include <QRegularExpression>
#include <RavikZudFWUpdater.h>

#include "IfCamera.h"
#include "IfPhone.h"
#include "UVCZud.h"
#include "UiCamera.h"
#include "UiCameraForm.h"
#include "UiFirmwareUpdateDialog.h"

namespace {

bool hasAny(const QString &name, std::initializer_list<const char *> words) {
  for (const char *word : words)
    if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
      return true;
  return false;
}

// The report is one comma-separated list: a comma inside a name would shift
// every later field.
QString field(QString text) { return text.replace(QLatin1Char(','), QLatin1Char(' ')); }

bool isRavikFamily(const DeviceInfo &entry) {
  return RavikZudFWUpdater::getInstance()->isRavikDevice(entry.productId);
}

constexpr int kRelayBoxProductId = 1844;

} // namespace

int UiCamera::getVideoSupport(const QString &name, int family) {
  if (hasAny(name, {"QN7", "HUB", "PX"}))
    return hasAny(name, {"PX11"}) ? 7 : 4;
  if (family == 1)
    return hasAny(name, {"QW", "GW"}) ? 6 : hasAny(name, {"Wide"}) ? 5 : 3;
  if (hasAny(name, {"ZIVU81"}))
    return 2;
  if (hasAny(name, {"ZIVU"}))
    return 0;
  return 1;
}

int UiCamera::getAudioSupport(const QString &name, int index) {
  if (hasAny(name, {"KD", "TL", "ZIVU63", "ZIVU81"}))
    return 1;
  if (hasAny(name, {"RH21", "RH66", "VZ", "PX11"}))
    return 3;
  if (hasAny(name, {"RH45"})) {
    int support = 0, state = 0;
    const bool switchable = camera->getUsbAudioSupport(&support, index) == 0 && support == 1;
    return switchable && camera->getUsbAudio(&state, index) == 0 ? 3 : 2;
  }
  return 0;
}

int UiCamera::getNetworkSupport(const QString &name, int family) {
  if (hasAny(name, {"QN7", "PX11"}))
    return 0;
  if (hasAny(name, {"RH61 Pro", "KD61 Pro", "RH64", "RH66", "TL47", "TL49A", "TL21", "TL23", "TL26",
                    "TL46 Pro", "ZIVU81"}))
    return 2;
  if (family == 1 || hasAny(name, {"ZIVU63"}))
    return 1;
  return 0;
}

int UiCamera::getAISupport(const QString &name) {
  if (hasAny(name, {"RH61 Pro", "KD61 Pro", "TL46+", "TL46 Pro", "TL21", "TL23", "RH21", "TL47", "RH64",
                    "RH66", "RH63", "RH63HI"}))
    return 1;
  return hasAny(name, {"TL26"}) ? 2 : 0;
}

int UiCamera::getPresetLevel(const QString &name) {
  return hasAny(name, {"KD41", "ZIVU61", "ZIVU63"}) ? 0 : 1;
}

int UiCamera::getDiagImageSupport(const QString &name, int family) {
  if (family == 1 || hasAny(name, {"RH", "Expansion ZIVU", "ZIVU81"}))
    return 0;
  return 1;
}

int UiCamera::getAILevel(const QString &name, int relay) {
  const int f = hasAny(name, {"RH21 Content", "RH61 Pro2", "KD61 Pro2"}) ? 1 : 0;
  if (hasAny(name, {"RH64", "RH61 Pro2", "TL46 Pro", "KD61 Pro2", "RH66", "TL47", "RH61 Pro3", "KD61 Pro3"}))
    return relay == 0 ? f + 2 : f;
  return f;
}

int UiCamera::isNotPx82(const QString &name) { return hasAny(name, {"PX82"}) ? 0 : 1; }

QString UiCamera::getZudUpdateState() {
  return UVCZudManager::getInstance()->firmwareUpdating ? QStringLiteral("UPDATING") : QStringLiteral("READY");
}

int UiCamera::getCameraIp(char *out, const QString &name, int index) {
  auto optionAddress = [&] {
    QString value;
    const int result = camera->getOptionStrCmd(QStringLiteral("net_ipv4"), &value, true, index, QString());
    const QByteArray text = value.remove(QLatin1Char('"')).remove(QLatin1Char(' ')).toLatin1().left(31);
    qstrncpy(out, text.constData(), 32);
    return result;
  };
  if (index >= 0 && index < deviceList.size() && deviceList[index].isRavikDevice == 1)
    return camera->getIpAddress(out, index);
  if (name.contains(QLatin1String("ZIVU")))
    return phone->getIpAddress(out, index);
  if (name.contains(QLatin1String("RH")) || name.contains(QLatin1String("KD61 Pro"))) {
    if (name.contains(QLatin1String("RH61 Pro")) || name.contains(QLatin1String("KD61 Pro")))
      return optionAddress();
    return camera->getIpAddress(out, index);
  }
  return optionAddress();
}

QString UiCamera::getMac(int index) {
  if (index >= 0 && index < deviceList.size() && deviceList[index].isRavikDevice == 1) {
    char buffer[64] = {};
    camera->getMacAddress(buffer, index);
    return QString::fromUtf8(buffer, static_cast<int>(qstrnlen(buffer, sizeof buffer)));
  }
  const QString uniqueId = index >= 0 && index < deviceList.size() ? deviceList[index].uniqueId : QString();
  if (const auto known = macAddresses.constFind(uniqueId); !uniqueId.isEmpty() && known != macAddresses.cend())
    return *known;
  QString mac = readOptionText(QStringLiteral("net_mac"), index);
  for (int retry = 0; mac.isEmpty() && retry < 5; ++retry) {
    qDebug() << "getMac on while loop get mac count: " << retry;
    mac = readOptionText(QStringLiteral("net_mac"), index);
  }
  if (!mac.isEmpty() && !uniqueId.isEmpty())
    macAddresses.insert(uniqueId, mac);
  return mac;
}

QString UiCamera::readVersion(int (IfFirmwareDownloader::*reader)(char *, int), int index) {
  char buffer[32] = {};
  if ((firmwareDownloader.*reader)(buffer, index) != 0)
    return QString();
  return QString::fromLatin1(buffer, static_cast<int>(qstrnlen(buffer, sizeof buffer)));
}

QString UiCamera::firmwareVersionOf(int index) {
  const QString uniqueId = index >= 0 && index < deviceList.size() ? deviceList[index].uniqueId : QString();
  if (const auto known = firmwareVersions.constFind(uniqueId); !uniqueId.isEmpty() && known != firmwareVersions.cend())
    return *known;
  const QString version = readVersion(&IfFirmwareDownloader::getFirmwareVersion, index);
  if (!uniqueId.isEmpty())
    firmwareVersions.insert(uniqueId, version);
  return version;
}

void UiCamera::forgetDevicesThatLeft(const DeviceInfoList &list) {
  const auto listed = [&list](const QString &uniqueId) {
    return std::any_of(list.begin(), list.end(), [&](const DeviceInfo &d) { return d.uniqueId == uniqueId; });
  };
  for (auto it = firmwareVersions.begin(); it != firmwareVersions.end();)
    it = listed(it.key()) ? std::next(it) : firmwareVersions.erase(it);
}

QString UiCamera::cameraRecord(const DeviceInfo &entry, int index, const QString &serial, int family,
                               int relay, const QString &version, const QString &address) {
  const QString &name = entry.deviceName;
  const bool ravik = isRavikFamily(entry);
  const QString firmwareCode =
      ravik ? RavikZudFWUpdater::getInstance()->getFirmwareType(entry.productId)
            : firmwareUpdateDialog->getFirmwareKeyByName(UiFirmwareUpdateDialog::deviceTypeOfVersion(version));
  const int network = getNetworkSupport(name, entry.isRavikDevice);
  QStringList fields = {field(serial),
                        field(name),
                        field(firmwareCode),
                        ravik ? QStringLiteral("Ravik") : QStringLiteral("KD"),
                        field(version),
                        getZudUpdateState(),
                        QString::number(getVideoSupport(name, family)),
                        QString::number(getAudioSupport(name, index)),
                        QString::number(network),
                        QString::number(getAISupport(name)),
                        QString::number(getPresetLevel(name)),
                        QString::number(getDiagImageSupport(name, family)),
                        QString::number(getAILevel(name, relay)),
                        QString::number(isNotPx82(name)),
                        network != 0 ? field(address) : QString(),
                        network != 0 ? field(getMac(index)) : QString()};
  return fields.join(QLatin1Char(','));
}

QString UiCamera::getCamsInfo(const QString &serial, bool firmwareUpdating) {
  const int callNumber = ++infoCalls;
  const int selected = ui->comboDevice->currentIndex();
  DeviceInfoList copy = deviceList;
  auto applySerialRules = [this](DeviceInfo &entry, int index) {
    if (!isRavikFamily(entry))
      return;
    char buffer[64] = {};
    if (camera->getSerialNumber(buffer, index) == 0)
      entry.serialNumber = QString::fromLatin1(buffer, static_cast<int>(qstrnlen(buffer, sizeof buffer)));
    if (entry.deviceName.contains(QLatin1String("Wide"), Qt::CaseInsensitive))
      entry.serialNumber = QLatin1Char('W') + entry.serialNumber.remove(QLatin1Char('W'));
  };
  for (int i = 0; i < copy.size(); ++i)
    applySerialRules(copy[i], i);
  if (copy.isEmpty())
    return QString();

  QString result;
  if (firmwareUpdating) {
    // Devices are not read during an update: the last list answers, with
    // the selected camera marked as updating.
    const QString selectedSerial = selected >= 0 && selected < copy.size() ? copy[selected].serialNumber : QString();
    for (QString record : cachedRecords) {
      if (!selectedSerial.isEmpty() && record.contains(selectedSerial))
        record.replace(QLatin1String("READY"), QLatin1String("UPDATING"));
      result += record;
    }
  } else {
    if (serial.isEmpty())
      cachedRecords.clear();
    static const QRegularExpression serialPattern(QStringLiteral("^(\\d*|W\\d*)$"));
    for (int i = 0; i < copy.size(); ++i) {
      DeviceInfo &entry = copy[i];
      // The firmware code of a device outside the library's family follows
      // from its name.
      firmwareUpdateDialog->currentDevice.deviceName = entry.deviceName;
      QString version = firmwareVersionOf(i);
      char address[32] = {};
      if (getNetworkSupport(entry.deviceName, entry.isRavikDevice) != 0)
        getCameraIp(address, entry.deviceName, i);
      const QString addressText = QString::fromLatin1(address, static_cast<int>(qstrnlen(address, sizeof address)));
      if (!serial.isEmpty()) {
        if (serial != entry.serialNumber)
          continue;
        // The agent asks this before it starts a camera's stream; while
        // another camera streams, that camera stays current until a start
        // succeeds, so a start that is refused leaves its stream alone.
        if (!remoteAccess)
          setCurrentCamera(i);
        result = cameraRecord(entry, i, serial, 0, 0, version, addressText);
        break;
      }
      QString sn = entry.serialNumber;
      if (sn.isEmpty())
        if (UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(i))
          sn = zud->getDeviceSN();
      if (!serialPattern.match(sn).hasMatch()) {
        qDebug() << "sn error!" << sn;
        continue;
      }
      entry.serialNumber = sn;
      applySerialRules(entry, i);
      quint64 type = 0;
      const bool relay = camera->getDeviceTypeRecord(&type, i) == 0 && (type & 0xFFFFFFFFu) != 0;
      const bool isBox = entry.deviceName.contains(QLatin1String("QN7"), Qt::CaseInsensitive);
      // Behind a relay box the camera and the box each report one of the
      // two versions; the box's update flag says which is whose.
      QString boxVersion;
      if (relay) {
        const bool boxFlag = firmwareDownloader.isXuUpdateFlagSet(i);
        const QString relayVersion = readVersion(&IfFirmwareDownloader::getXuFirmwareVersion, i);
        if (isBox) {
          if (boxFlag)
            version = relayVersion;
        } else if (boxFlag) {
          boxVersion = relayVersion;
        } else {
          boxVersion = version;
          version = relayVersion;
        }
      }
      QString record = result.isEmpty() ? QString() : QStringLiteral(",");
      record += cameraRecord(entry, i, entry.serialNumber, entry.isRavikDevice, relay ? 1 : 0, version, addressText);
      result += record;
      cachedRecords << record;
      if (relay && !isBox) {
        const QString &name = entry.deviceName;
        const QStringList box = {QLatin1Char('U') + entry.serialNumber,
                                 QStringLiteral("%1 (QN7)").arg(field(name)),
                                 RavikZudFWUpdater::getInstance()->getFirmwareType(kRelayBoxProductId),
                                 QStringLiteral("Ravik"),
                                 field(boxVersion),
                                 getZudUpdateState(),
                                 QString::number(getVideoSupport(name, entry.isRavikDevice)),
                                 QString::number(getAudioSupport(name, i)),
                                 QString::number(getNetworkSupport(name, entry.isRavikDevice)),
                                 QString::number(getAISupport(name)),
                                 QString::number(getPresetLevel(name)),
                                 QString::number(getDiagImageSupport(name, entry.isRavikDevice)),
                                 QString::number(getAILevel(name, 1)),
                                 QString::number(isNotPx82(name)),
                                 QString(),
                                 QString()};
        result += QLatin1Char(',') + box.join(QLatin1Char(','));
      }
    }
  }
  if (serial.isEmpty()) {
    if (callNumber < lastListNumber) {
      result = lastListText;
    } else {
      lastListNumber = callNumber;
      lastListText = result;
    }
  }
  return result;
}
