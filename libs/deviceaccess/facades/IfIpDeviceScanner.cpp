#include "IfIpDeviceScanner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSettings>
#include <QUdpSocket>
#include <cstdio>

// The bearer classes are the one source of configuration and online-state
// change signals in Qt 5.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>

namespace {

constexpr int kProbeSize = 180;
constexpr int kModelOffset = 41;
constexpr int kModelLength = 32;
const QHostAddress kBroadcast(QHostAddress::Broadcast);

struct Activation {
  int video;
  int audio;
};

// The virtual devices' activation: the plug-in's registration file below
// the program, overridden by the system-wide settings.
Activation readActivation() {
  const QString registration =
      QCoreApplication::applicationDirPath() + QStringLiteral("/plugin/VZud/jvreg.ini");
  Activation defaults{1, 1};
  if (QFileInfo::exists(registration)) {
    QSettings plugin(registration, QSettings::IniFormat);
    defaults = {plugin.value(QStringLiteral("VZud/Enable"), 0).toInt(),
                plugin.value(QStringLiteral("VAudio/Enable"), 0).toInt()};
  }
  QSettings system(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("VuriVoda"),
                   QStringLiteral("voda_app_info"));
  return {system.value(QStringLiteral("VZud/Activate"), defaults.video).toInt(),
          system.value(QStringLiteral("VAudio/Activate"), defaults.audio).toInt()};
}

}  // namespace

IfIpDeviceScanner::IfIpDeviceScanner(bool watcher)
    : networkConfigManager(new QNetworkConfigurationManager(this)), probeText(probe()),
      watcherMode(watcher) {
  qRegisterMetaType<IpDeviceInfo>();
  connect(networkConfigManager, &QNetworkConfigurationManager::configurationAdded, this,
          &IfIpDeviceScanner::onNetworkConfChanged);
  connect(networkConfigManager, &QNetworkConfigurationManager::configurationChanged, this,
          &IfIpDeviceScanner::onNetworkConfChanged);
  connect(networkConfigManager, &QNetworkConfigurationManager::configurationRemoved, this,
          &IfIpDeviceScanner::onNetworkConfChanged);
  connect(networkConfigManager, &QNetworkConfigurationManager::onlineStateChanged, this,
          &IfIpDeviceScanner::onOnlineStateChanged);
  bind(false);
  if (watcherMode)
    return;
  scanTimer = new QTimer(this);
  connect(scanTimer, &QTimer::timeout, this, &IfIpDeviceScanner::onTimeout);
}

void IfIpDeviceScanner::onNetworkConfChanged(const QNetworkConfiguration &configuration) {
  qDebug().noquote() << "onNetworkConfChanged " << configuration.name() << " type:"
                     << configuration.bearerTypeName() << " purpose:" << configuration.purpose()
                     << " type:" << configuration.type() << " state:"
                     << configuration.state() << " ,rebind socket!";
  emit changeIPNotify();
  onUpdateSocket();
}
QT_WARNING_POP

IfIpDeviceScanner::~IfIpDeviceScanner() {
  for (QUdpSocket *&socket : sockets) {
    if (socket)
      socket->close();
    delete socket;
    socket = nullptr;
  }
}

QByteArray IfIpDeviceScanner::probe() {
  QByteArray block(kProbeSize, '\0');
  block.replace(0, 6, "VLKorb");
  for (int at : {6, 25, 32, 41})
    block[at] = 2;
  return block.toBase64();
}

bool IfIpDeviceScanner::parseAnswer(const QByteArray &datagram, const QHostAddress &sender,
                                    IpDeviceInfo *info) {
  if (!datagram.startsWith("IPZud"))
    return false;
  const QByteArray field = datagram.mid(kModelOffset, kModelLength);
  const int end = field.indexOf('\0');
  info->modelName = QString::fromLatin1(end < 0 ? field : field.left(end));
  info->deviceFamily = QStringLiteral("RH");
  info->ipAddress = QHostAddress(sender.toIPv4Address()).toString();
  if (info->modelName == QLatin1String("J11")) {
    qDebug("Trans J11 to ZIVU81");
    info->modelName = QStringLiteral("ZIVU81");
  }
  return true;
}

bool IfIpDeviceScanner::passesFilters(IpDeviceInfo *info, int videoActivate, int audioActivate) {
  const QString &model = info->modelName;
  if (model.contains(QLatin1String("ZIVU"))) {
    info->deviceFamily = QStringLiteral("ZIVU");
    if (audioActivate == 0)
      return false;
  } else {
    if (videoActivate == 0)
      return false;
    if (model.contains(QLatin1String("KD")) || model.contains(QLatin1String("TL")))
      info->deviceFamily = QStringLiteral("KD");
  }
  auto any = [&model](std::initializer_list<const char *> words) {
    for (const char *word : words)
      if (model.contains(QLatin1String(word), Qt::CaseInsensitive))
        return true;
    return false;
  };
  return any({"RH61 Pro", "RH64", "RH66", "BFN", "JX", "PTZ", "QW", "Q8", "Q4", "ZIVU81"}) &&
         !any({"Q816", "Q460", "Q472"});
}

QList<QHostAddress> IfIpDeviceScanner::qualifyingAddresses(const QList<QHostAddress> &all,
                                                           bool watcher) {
  QList<QHostAddress> qualifying;
  for (const QHostAddress &address : all) {
    if (qualifying.size() == kMaxSockets)
      break;
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
      continue;
    if (!watcher && (address == QHostAddress(QHostAddress::LocalHost) ||
                     address.toString().contains(QLatin1String("169.254."))))
      continue;
    qualifying << address;
  }
  return qualifying;
}

QList<QHostAddress> IfIpDeviceScanner::localAddresses() const {
  return QNetworkInterface::allAddresses();
}

int IfIpDeviceScanner::socketCount() const {
  int count = 0;
  for (QUdpSocket *socket : sockets)
    count += socket != nullptr;
  return count;
}

// All sockets share the local port; each stands for one local address.
void IfIpDeviceScanner::openSockets(bool watcher) {
  int slot = 0;
  for (const QHostAddress &address : qualifyingAddresses(localAddresses(), watcher)) {
    qDebug().noquote() << (watcher ? "[agent]bind IP address["
                                   : "[agent]IfIpDeviceScanner::bind IP address[")
                       << slot << "]:" << address.toString();
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, kLocalPort,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
      qCritical("IfIpDeviceScanner: cannot bind UDP port %d: %s", int(kLocalPort),
                qPrintable(socket->errorString()));
    connect(socket, &QUdpSocket::readyRead, this, &IfIpDeviceScanner::processPendingDatagrams);
    sockets[slot++] = socket;
  }
}

void IfIpDeviceScanner::bind(bool rebind) {
  for (QUdpSocket *&socket : sockets) {
    if (rebind && socket) {
      socket->close();
      delete socket;
    }
    socket = nullptr;
  }
  openSockets(watcherMode);
}

void IfIpDeviceScanner::sendProbe(bool logFailures) {
  for (int slot = 0; slot < kMaxSockets; ++slot) {
    if (!sockets[slot])
      continue;
    const qint64 sent = sockets[slot]->writeDatagram(probeText, kBroadcast, kDevicePort);
    if (sent < 0 && logFailures)
      qDebug().noquote() << QStringLiteral(
                                "[agent] IfIpDeviceScanner::socket %1 write socket return %2, "
                                "rebind socket!")
                                .arg(slot)
                                .arg(sent);
  }
}

void IfIpDeviceScanner::startScan(const QString &filter) {
  tickCount = 0;
  scanFilter = filter;
  sendProbe(true);
  if (scanTimer)
    scanTimer->start(1000);
}

void IfIpDeviceScanner::stopScan() {
  if (scanTimer)
    scanTimer->stop();
}

void IfIpDeviceScanner::onTimeout() {
  const int tick = ++tickCount;
  if (tick % 5 == 0) {
    sendProbe(false);
  } else if (tick % 5 == 2) {
    if (pendingDeviceList.isEmpty()) {
      printf("[%s] pendingDeviceList empty\n", "onTimeout");
      fflush(stdout);
      processPendingDatagrams();
      return;
    }
    emit deviceClear();
    const QList<IpDeviceInfo> found = std::exchange(pendingDeviceList, {});
    for (const IpDeviceInfo &info : found)
      emit deviceFound(info);
  }
}

void IfIpDeviceScanner::processPendingDatagrams() {
  const Activation activation = readActivation();
  for (QUdpSocket *socket : sockets) {
    if (!socket || !socket->hasPendingDatagrams())
      continue;
    const QNetworkDatagram datagram = socket->receiveDatagram();
    IpDeviceInfo info;
    if (!parseAnswer(datagram.data(), datagram.senderAddress(), &info))
      continue;
    if (scanFilter == QLatin1String("ALL") ||
        passesFilters(&info, activation.video, activation.audio))
      pendingDeviceList << info;
  }
}

void IfIpDeviceScanner::onUpdateSocket() {
  qDebug("onUpdateSocket ");
  bind(true);
}

void IfIpDeviceScanner::onOnlineStateChanged(bool) {
  emit changeIPNotify();
  onUpdateSocket();
}
