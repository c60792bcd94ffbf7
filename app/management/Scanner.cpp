#include "Scanner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSettings>
#include <QUdpSocket>

#include "DBTool.h"
#include "ZudAgent.h"

namespace {

// The direction tokens a request may carry, with the peer each names.
QString peerOf(const QString &token) {
  if (token == QLatin1String("Vazozorode2ToRazoza2"))
    return QStringLiteral("Vazozorode2");
  if (token == QLatin1String("VuriPTZToRazoza2"))
    return QStringLiteral("VuriPTZ");
  if (token == QLatin1String("HMToJV"))
    return QStringLiteral("HM");
  return QString();
}

QString bracketList(const QStringList &items) {
  return QLatin1Char('[') + items.join(QLatin1Char(',')) + QStringLiteral("];");
}

QHostAddress ipv4Of(const QHostAddress &address) {
  bool ok = false;
  const quint32 v4 = address.toIPv4Address(&ok);
  return ok ? QHostAddress(v4) : QHostAddress();
}

} // namespace

Scanner::Scanner(QObject *parent) : QObject(parent) {
  connect(&configManager, &QNetworkConfigurationManager::configurationAdded, this,
          &Scanner::onNetworkConfigurationAdded);
  connect(&configManager, &QNetworkConfigurationManager::configurationChanged, this,
          &Scanner::onNetworkConfigurationChanged);
  rebindSockets(false);
  keepUdpAlive();
  connect(&keepAliveTimer, &QTimer::timeout, this, &Scanner::keepUdpAlive);
  keepAliveTimer.start(kKeepAliveMs);
}

bool Scanner::acceptsCode(const QString &code) const {
  const QByteArray expected = accessCode.toUtf8();
  const QByteArray given = code.toUtf8();
  if (expected.isEmpty())
    return false;
  // Every byte is compared whatever the length, so the time taken tells
  // nothing about where a wrong code differs.
  unsigned char difference = expected.size() == given.size() ? 0 : 1;
  for (int i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
  return difference == 0;
}

QUdpSocket *Scanner::current() const {
  return currentSocket >= 0 && currentSocket < 8 ? sockets[currentSocket] : nullptr;
}

void Scanner::rebindSockets(bool closeOld) {
  for (QUdpSocket *&slot : sockets) {
    if (slot && closeOld) {
      slot->close();
      slot->deleteLater();
    }
    slot = nullptr;
  }
  auto *socket = new QUdpSocket(this);
  sockets[0] = socket;
  // The requests are IPv4 broadcasts, which an IPv6 socket is not given.
  bound = socket->bind(QHostAddress::AnyIPv4, kListenPort, QUdpSocket::ShareAddress);
  if (!bound)
    qDebug() << "[agent]pairing socket cannot bind port" << kListenPort << ":" << socket->errorString();
  connect(socket, &QUdpSocket::readyRead, this, &Scanner::processPendingDatagrams);
}

void Scanner::keepUdpAlive() {
  // A socket that could not bind gets another chance at every pass.
  if (!bound)
    rebindSockets(true);
  if (!current())
    return;
  ++keepAliveCount;
  const QByteArray text = QStringLiteral("keep alive: %1").arg(keepAliveCount).toLatin1();
  for (int i = 0; i < 8; ++i) {
    QUdpSocket *socket = sockets[i];
    if (!socket)
      continue;
    const qint64 written = socket->writeDatagram(text, QHostAddress::Broadcast, kListenPort);
    if (written < 0) {
      qDebug().noquote() << QStringLiteral("[agent]socket %1 write socket return %2 error %3 , rebind socket!")
                                .arg(i)
                                .arg(written)
                                .arg(socket->errorString());
      rebindSockets(true);
      break;
    }
  }
}

void Scanner::sendToBroadcast(const QString &text) {
  if (QUdpSocket *socket = current())
    socket->writeDatagram(text.toLatin1(), QHostAddress::Broadcast, kAnswerPort);
  qDebug().noquote() << QStringLiteral("[agent]message sent to broadcast(socket index:%1): %2")
                            .arg(currentSocket)
                            .arg(text);
}

void Scanner::sendToDevice(const QString &text, const QString &ip) {
  if (QUdpSocket *socket = current())
    socket->writeDatagram(text.toLatin1(), QHostAddress(ip), kAnswerPort);
  qDebug().noquote() << QStringLiteral("[agent]message sent to device(IP:%1, socket index:%2): %3")
                            .arg(ip)
                            .arg(currentSocket)
                            .arg(text);
}

QString Scanner::readAppVersion() {
  const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/Version.ini");
  if (!QFile::exists(path))
    return QStringLiteral("NULL");
  return QSettings(path, QSettings::IniFormat)
      .value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL"))
      .toString();
}

QString Scanner::localMacAddress() {
  for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
    if (i.flags() & QNetworkInterface::IsLoopBack)
      continue;
    if (!i.hardwareAddress().isEmpty())
      return i.hardwareAddress();
  }
  return QString();
}

void Scanner::processPendingDatagrams() {
  currentSocket = -1;
  for (int i = 0; i < 8; ++i) {
    if (sockets[i] && sockets[i]->hasPendingDatagrams()) {
      currentSocket = i;
      break;
    }
  }
  if (currentSocket < 0) {
    currentSocket = 0;
    return;
  }
  const QNetworkDatagram datagram = current()->receiveDatagram();
  const QHostAddress sender = ipv4Of(datagram.senderAddress());
  QByteArray bytes = datagram.data();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0)
    bytes.truncate(nul);
  const QString text = QString::fromUtf8(bytes);
  if (!text.contains(QLatin1String("keep alive"))) {
    // An invitation's code is not written to the log.
    QString shown = text;
    if (shown.contains(QLatin1String(";Invite.2;")))
      shown = shown.section(QLatin1Char(';'), 0, 2) + QStringLiteral(";***;") + shown.section(QLatin1Char(';'), 4);
    qDebug().noquote() << QStringLiteral("[agent]socket index %1 receive message(from %2:%3): %4")
                              .arg(currentSocket)
                              .arg(datagram.senderAddress().toString())
                              .arg(datagram.senderPort())
                              .arg(shown);
  }
  const QStringList fields = text.split(QLatin1Char(';'));
  const QString peer = peerOf(fields.at(0));
  // Short requests are ignored; nothing is read past a datagram's end.
  // A sender without an address of its own cannot be answered.
  if (peer.isEmpty() || fields.size() < 2 || sender.isNull() || sender == QHostAddress(QHostAddress::AnyIPv4))
    return;
  const QString message = fields.at(1);
  if (message == QLatin1String("Scan.2") && fields.size() >= 4)
    answerScan(fields, peer, sender);
  else if (message == QLatin1String("Invite.2") && fields.size() >= 6)
    answerInvite(fields, peer, sender);
  else if (message == QLatin1String("UvcList.1") && fields.size() >= 3)
    answerUvcList(fields, peer, sender);
}

void Scanner::answerScan(const QStringList &fields, const QString &peer, const QHostAddress &sender) {
  const QString id = QString::fromLatin1(uuid.toUtf8().toBase64());
  const QString rest = fields.at(2) + QLatin1Char(';') + fields.at(3) + QLatin1Char(';') +
                       QHostInfo::localHostName() + QLatin1Char(';');
  const QString tail = QLatin1Char(';') + readAppVersion() + QLatin1Char(';') + localMacAddress() +
                       QLatin1Char(';') + id + QLatin1Char(';');
  if (peer == QLatin1String("HM")) {
    const QString login =
        ZudAgent::getInstance()->IsHmLoggedIn() ? QStringLiteral("LoggedIn") : QStringLiteral("Idle");
    sendToDevice(QStringLiteral("JVToHM;ScanAck.2;") + rest + login + tail, sender.toString());
    return;
  }
  const QString text = QStringLiteral("Razoza2To") + peer + QStringLiteral(";ScanAck.2;") + rest +
                       (paired ? QStringLiteral("Paired") : QStringLiteral("Free")) + tail;
  if (peer == QLatin1String("Vazozorode2"))
    sendToBroadcast(text);
  else
    sendToDevice(text, sender.toString());
}

void Scanner::answerInvite(const QStringList &fields, const QString &peer, const QHostAddress &sender) {
  if (fields.at(5) != uuid)
    return;
  QByteArray code = QByteArray::fromBase64(fields.at(3).toLatin1());
  const int nul = code.indexOf('\0');
  if (nul >= 0)
    code.truncate(nul);
  const QString invite = QString::fromUtf8(code);
  const QString accept =
      QStringLiteral("Razoza2To") + peer + QStringLiteral(";InviteAck.2;") + fields.at(2) + QStringLiteral(";Free;");
  // Only a manager that knows this installation's code may take it over.
  if (!acceptsCode(invite)) {
    qDebug().noquote() << "[agent]invitation refused, wrong access code, from" << sender.toString();
    return;
  }
  if (!paired) {
    if (!firstInfoReady)
      return;
  } else if (ipv4Of(managerAddress) == sender) {
    qDebug() << "[agent]receive Halm invitation, and its IP address is as same as current connected Halm!";
  } else {
    sendToDevice(QStringLiteral("Razoza2To") + peer + QStringLiteral(";InviteAck.2;") + fields.at(2) +
                     QStringLiteral(";Reject.1;Busy"),
                 sender.toString());
    return;
  }
  sendToDevice(accept, sender.toString());
  emit connectWebSocket(sender.toString(), fields.at(4).toInt(), invite, 2);
}

void Scanner::answerUvcList(const QStringList &fields, const QString &peer, const QHostAddress &sender) {
  QStringList ids, models, macs, versions, names;
  const bool hm = peer == QLatin1String("HM");
  for (const AgentCameraInfo &camera : ZudAgent::getInstance()->cameraList()) {
    if (hm && !camera.DevModel.contains(QLatin1String("PX")))
      continue;
    ids << camera.UvcId;
    models << camera.DevModel;
    macs << camera.MacAddress;
    versions << camera.FwVer;
    names << DBTool::getInstance()->DBGetCameraName(camera.UvcId);
  }
  const QString count = QString::number(ids.size());
  QString text;
  if (hm)
    text = QStringLiteral("JVToHM;UvcListAck.1;") + fields.at(2) + QLatin1Char(';') + count + QLatin1Char(';') +
           bracketList(ids) + bracketList(models) + bracketList(macs) + bracketList(versions) + bracketList(names);
  else
    text = QStringLiteral("Razoza2To") + peer + QStringLiteral(";UvcListAck.1;") + fields.at(2) + QLatin1Char(';') +
           count + QLatin1Char(';') + bracketList(ids) + bracketList(models) + bracketList(versions);
  sendToDevice(text, sender.toString());
}

void Scanner::onWebSocketConnected(QHostAddress address) {
  paired = true;
  managerAddress = address;
}

void Scanner::onWebSocketDisconnected() {
  paired = false;
  managerAddress.clear();
}

void Scanner::onFirstInfoCompleted() { firstInfoReady = true; }

void Scanner::onNetworkConfigurationAdded(const QNetworkConfiguration &config) {
  onNetworkChange(config, "added");
}

void Scanner::onNetworkConfigurationChanged(const QNetworkConfiguration &config) {
  onNetworkChange(config, "changed");
}

void Scanner::onNetworkChange(const QNetworkConfiguration &config, const char *what) {
  if (config.bearerType() != QNetworkConfiguration::BearerEthernet)
    return;
  qDebug().noquote() << QStringLiteral("[agent]network device %1, name:").arg(QLatin1String(what)) << config.name()
                     << " type:" << config.bearerTypeName() << " purpose:" << int(config.purpose())
                     << " type:" << int(config.type()) << " state:" << int(config.state()) << " ,rebind socket!";
  rebindSockets(true);
}
