#include "AtndMulticastListener.h"

#include <QDebug>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <algorithm>

namespace {

bool sameAddress(const QHostAddress &a, const QHostAddress &b) {
  return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

// The interface whose own subnet holds the microphone: the group is joined
// there, so the notices of the microphone's segment arrive and no other.
QNetworkInterface interfaceFacing(const QHostAddress &microphone) {
  if (microphone.isNull())
    return QNetworkInterface();
  const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface &each : all) {
    if (!(each.flags() & QNetworkInterface::IsUp) || !(each.flags() & QNetworkInterface::CanMulticast))
      continue;
    for (const QNetworkAddressEntry &entry : each.addressEntries())
      if (entry.ip().protocol() == microphone.protocol() &&
          microphone.isInSubnet(entry.ip(), entry.prefixLength()))
        return each;
  }
  return QNetworkInterface();
}

} // namespace

AtndMulticastListener::AtndMulticastListener(QObject *parent) : QObject(parent) {}

AtndMulticastListener::~AtndMulticastListener() { leave(); }

void AtndMulticastListener::join(const QString &group, int port, const QString &microphoneHost) {
  leave();
  const QHostAddress address(group);
  if (!address.isMulticast() || port < 1 || port > 65535) {
    fail(QStringLiteral("not a multicast group: %1:%2").arg(group).arg(port));
    return;
  }
  groupAddress = address;
  const QHostAddress literal(microphoneHost);
  if (!literal.isNull()) {
    senders = {literal};
  } else if (!microphoneHost.isEmpty()) {
    // Notices that come before the name is resolved are dropped.
    lookupId = QHostInfo::lookupHost(microphoneHost, this, [this](const QHostInfo &info) {
      lookupId = -1;
      senders = info.addresses();
    });
  }

  socket = new QUdpSocket(this);
  const auto mode = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
  // Bound to the group, the socket takes only that group's datagrams, not
  // those of every group another program joined on the same port.
  if (!socket->bind(groupAddress, static_cast<quint16>(port), mode) &&
      !socket->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port), mode)) {
    fail(QStringLiteral("cannot bind port %1: %2").arg(port).arg(socket->errorString()));
    return;
  }
  const QNetworkInterface facing = interfaceFacing(literal);
  const bool joined = facing.isValid() ? socket->joinMulticastGroup(groupAddress, facing)
                                       : socket->joinMulticastGroup(groupAddress);
  if (!joined) {
    fail(QStringLiteral("cannot join %1: %2").arg(group, socket->errorString()));
    return;
  }
  connect(socket, &QUdpSocket::readyRead, this, &AtndMulticastListener::readDatagrams);
  qDebug().noquote() << "ATND1061 notices from" << microphoneHost << "on" << group + ":" + QString::number(port)
                     << (facing.isValid() ? "at " + facing.name() : QString());
}

void AtndMulticastListener::leave() {
  if (lookupId != -1) {
    QHostInfo::abortHostLookup(lookupId);
    lookupId = -1;
  }
  senders.clear();
  if (!socket)
    return;
  socket->disconnect(this);
  socket->close();
  socket->deleteLater();
  socket = nullptr;
}

void AtndMulticastListener::fail(const QString &reason) {
  leave();
  QMetaObject::invokeMethod(this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
}

void AtndMulticastListener::readDatagrams() {
  while (socket && socket->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket->receiveDatagram();
    const QHostAddress from = datagram.senderAddress();
    const bool known = std::any_of(senders.cbegin(), senders.cend(),
                                   [&from](const QHostAddress &s) { return sameAddress(s, from); });
    if (!known) {
      qDebug().noquote() << "ATND1061 notice from" << from.toString() << "ignored: not the microphone";
      continue;
    }
    emit message(QString::fromUtf8(datagram.data()));
  }
}
