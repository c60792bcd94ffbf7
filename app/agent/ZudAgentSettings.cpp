// Settings tables of the web UI, factory default, camera network settings,
// the virtual-device switches and the list of network devices.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include "AgentConfig.h"
#include "AppLog.h"
#include "MacAppService.h"
#include "ZudAgent.h"

#include "VirtualZudSettings.h"

namespace {

bool isIpv4(const QString &text) {
  QHostAddress address;
  return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

// One field of a comma-joined command argument.
bool isPlainField(const QString &text) { return !text.contains(QLatin1Char(',')); }

} // namespace

QString ZudAgent::settingTableFolder() const {
  QMutexLocker lock(&stateLock);
  return tableFolder.isEmpty()
             ? QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/etc/docroot")
             : tableFolder;
}

void ZudAgent::setSettingTableFolder(const QString &folder) {
  QMutexLocker lock(&stateLock);
  tableFolder = folder;
}

struct ZudAgent::SettingTableRead {
  QJsonObject answer;
  QList<QPair<QString, QString>> items; // the item's name and its read's argument
  int next = 0;
  std::function<void(const QJsonObject &)> done;
};

void ZudAgent::readSettingTable(const QString &uvcId, std::function<void(const QJsonObject &)> done) {
  auto read = std::make_shared<SettingTableRead>();
  read->answer.insert(QStringLiteral("UvcId"), uvcId);
  read->done = std::move(done);
  const QString key = toApiCameraName(uvcId);
  const QString folder = settingTableFolder();
  for (const char *name : {"SettingsList.json", "SystemList.json", "AudioList.json"}) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    QJsonDocument document;
    if (file.open(QIODevice::ReadOnly))
      document = QJsonDocument::fromJson(file.readAll());
    else
      qDebug() << "can't read file " << file.fileName();
    const QJsonArray table = document.object().value(QStringLiteral("setting_table")).toArray();
    for (const QJsonValue &itemValue : table) {
      const QJsonObject item = itemValue.toObject();
      const QJsonValue support = item.value(QStringLiteral("SupportDevice")).toObject().value(key);
      const int n = support.isBool() ? (support.toBool() ? 1 : 0) : support.toInt();
      if (n <= 0)
        continue;
      const QJsonArray commands = item.value(QStringLiteral("Cmd")).toArray();
      const int index = n == 255 ? 0 : n - 1;
      if (index >= commands.size())
        continue; // the table names a way to read it that it does not list
      const QJsonObject cmd = commands.at(index).toObject();
      const QString kind = cmd.value(QStringLiteral("CmdType")).toString();
      if (kind == QLatin1String("NONE"))
        continue;
      const QJsonValue selectorValue = cmd.value(QStringLiteral("CrtlSelector"));
      const QString selector = selectorValue.isString() ? selectorValue.toString()
                                                        : QString::number(selectorValue.toInt());
      read->items.append({item.value(QStringLiteral("Item")).toString(),
                          QStringLiteral("%1,%2,%3").arg(uvcId, kind.toUpper(), selector)});
    }
  }
  readSettingItem(read);
}

void ZudAgent::readSettingItem(std::shared_ptr<SettingTableRead> read) {
  if (read->next == read->items.size()) {
    read->answer.insert(QStringLiteral("Result"), QStringLiteral("Ok"));
    read->done(read->answer);
    return;
  }
  const QString item = read->items.at(read->next).first;
  const QString arg = read->items.at(read->next).second;
  ++read->next;
  // An item that does not read as a number is read again as text.
  sendCmdThen(CMD_GET_USB_COMMAND, arg, 3000, [this, read, item, arg](const QString &number) {
    if (number != QLatin1String("ERROR_WITH_NORESULT")) {
      read->answer.insert(item, number);
      readSettingItem(read);
      return;
    }
    sendCmdThen(CMD_GET_OPTIONSTR_COMMAND, arg, 3000, [this, read, item](const QString &text) {
      read->answer.insert(item, text == QLatin1String("ERROR") ? QStringLiteral("ERROR_WITH_NORESULT") : text);
      readSettingItem(read);
    });
  });
}

QString ZudAgent::runFactoryDefault(const QString &reserveIp, const QString &reservePassword,
                                    const QString &uvcId) {
  if (!isPlainField(reserveIp) || !isPlainField(reservePassword) || !isPlainField(uvcId)) {
    qDebug() << "[agent]factory default refused: malformed request fields";
    return QString();
  }
  const QString target = uvcId.isEmpty() ? getCurrentUvcId() : uvcId;
  int networkSupport = -1;
  for (const AgentCameraInfo &c : cameraList()) {
    if (c.UvcId == target) {
      networkSupport = c.NetworkSupport;
      break;
    }
  }
  if (networkSupport < 0)
    return QString(); // the camera to reset is not listed
  const QString arg = QStringLiteral("%1,%2,%3").arg(target, reserveIp, reservePassword);
  if (networkSupport > 0) {
    // The address before the reset, which the watch compares with; a
    // camera that gives none leaves the last one known.
    const QString ip = getCurrentCameraIp();
    if (!ip.isEmpty()) {
      QMutexLocker lock(&cameraLock);
      lastCameraIp = ip;
    }
    const QString result = sendCmd(CMD_RUN_FACTORY_DEFAULT, arg, 100, 20000);
    emit checkNetworkInfo();
    return result;
  }
  return sendCmd(CMD_RUN_FACTORY_DEFAULT, arg, 100, 20000);
}

void ZudAgent::checkIpChanged() {
  readCurrentCameraIp([this](const QString &ip) {
    QMutexLocker lock(&cameraLock);
    if (ip.isEmpty() || ip == lastCameraIp)
      return;
    qDebug() << "[agent]IP address changed, set HTTP flag device changed event to ture, old:" << lastCameraIp
             << "new:" << ip;
    for (AgentCameraInfo &c : cameras) {
      if (c.UvcId == currentUvcId) {
        lastCameraIp = ip;
        c.IpAddress = ip;
        break;
      }
    }
    httpDeviceChanged = true;
  });
}

QString ZudAgent::setNetwork(int mode, const QString &ip, const QString &subnet, const QString &gateway,
                             const QString &dns) {
  const QString id = getCurrentUvcId();
  QString result;
  if (mode == 1) {
    result = sendCmd(CMD_SET_NETWORK, QStringLiteral("%1,1").arg(id), 10, 3000);
  } else if (mode == 0) {
    if (!isIpv4(ip) || !isIpv4(subnet) || !isIpv4(gateway) || !isIpv4(dns))
      return QStringLiteral("INVALID_IP");
    result = sendCmd(CMD_SET_NETWORK, QStringLiteral("%1,0,%2,%3,%4,%5").arg(id, ip, subnet, gateway, dns), 10, 3000);
  }
  if (result == QLatin1String("SUCCESS"))
    emit checkNetworkInfo();
  return result;
}

void ZudAgent::onCheckNetworkInfo() {
  if (!networkTimer) {
    networkTimer = new QTimer(this);
    networkTimer->setInterval(1000);
    connect(networkTimer, &QTimer::timeout, this, &ZudAgent::onFpsTimer);
  }
  networkTicks = 0;
  ipChangeCount = 0;
  networkTimer->start();
  qDebug() << "[agent]strat timer!";
}

bool ZudAgent::setVDeviceDriver(int type, bool enable, QString *reply) {
  if (type != 0 && type != 1) {
    qDebug() << "Unknown command type/enable combination";
    return false;
  }
  QVariantMap settings = loadUserVirtualZudSettings();
  const bool wasActive = settings.value(QStringLiteral("vcam_activate"), false).toBool();
  settings.insert(type == 0 ? QStringLiteral("vcam_activate") : QStringLiteral("vaudio_activate"), enable);
  // The file is replaced whole or not at all, so a failed write leaves the
  // stored choice as it was; nothing changed for the core to report.
  if (!saveUserVirtualZudSettings(settings)) {
    qWarning() << "[agent]cannot write" << userVirtualZudSettingsPath();
    if (reply)
      *reply = QStringLiteral("FAIL");
    qDebug() << "Server reply: FAIL for type(0: vcam, 1: vaudio)= " << type;
    return false;
  }
  QString answer = QStringLiteral("OK");
  if (type == 0 && enable && !wasActive && !MacAppService::getInstance()->isOSVersionAtLeast(13, 0, 0))
    answer = QStringLiteral("REBOOT");
  if (reply)
    *reply = answer;
  qDebug() << "Server reply:" << answer << " for type(0: vcam, 1: vaudio)= " << type;
  vcInstalled = sendCmd(CMD_GET_VC_INSTALLED, QString(), 1, 3000).toInt();
  return true;
}

void ZudAgent::writeHalmPairInfoFromJson(const QString &json) {
  const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
  emit writeHalmPairInfo(root.value(QStringLiteral("IP")).toString(), root.value(QStringLiteral("Port")).toInt());
}

void ZudAgent::beginIpDeviceScan(const QString &filter) {
  {
    QMutexLocker lock(&ipDeviceLock);
    ipDevices.clear();
  }
  emit startScanIpDevice(filter);
}

void ZudAgent::endIpDeviceScan() {
  {
    QMutexLocker lock(&ipDeviceLock);
    ipDevices.clear();
  }
  emit stopScanIpDevice();
}

void ZudAgent::onIpDeviceFound(IpDeviceInfo device) {
  QMutexLocker lock(&ipDeviceLock);
  for (const IpDeviceInfo &known : qAsConst(ipDevices)) {
    if (known.ipAddress == device.ipAddress)
      return;
  }
  ipDevices.append(device);
}

void ZudAgent::onIpDeviceClear() {
  QMutexLocker lock(&ipDeviceLock);
  ipDevices.clear();
}

void ZudAgent::lockIpDeviceList() { ipDeviceLock.lock(); }
void ZudAgent::unlockIpDeviceList() { ipDeviceLock.unlock(); }

void ZudAgent::emitSendMessageThroughWS(const QString &text) { emit sendMessageThroughWS(text); }
