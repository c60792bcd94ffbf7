#include "IfRemoteLog.h"

#include "SecretMask.h"

#include <QDebug>
#include <QTcpSocket>

IfRemoteLog::IfRemoteLog(const QString &host, QObject *parent, quint16 port)
    : QObject(parent), socket(new QTcpSocket(this)) {
  if (!host.isEmpty())
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
  connect(socket, &QTcpSocket::connected, this, &IfRemoteLog::onConnected);
  connect(socket, &QTcpSocket::disconnected, this, &IfRemoteLog::onDisConnected);
}

IfRemoteLog::~IfRemoteLog() {
  if (socket->isOpen())
    socket->close();
}

void IfRemoteLog::send(const QString &line) {
  if (!connected)
    return;
  // The socket belongs to its own thread: queue the bytes there. Queued
  // calls run in the order they were posted, so lines keep their order.
  const QByteArray bytes = maskSecrets(line).toUtf8();
  QMetaObject::invokeMethod(this, [this, bytes] { write(bytes); }, Qt::QueuedConnection);
}

void IfRemoteLog::write(const QByteArray &bytes) {
  if (connected && socket->state() == QAbstractSocket::ConnectedState)
    socket->write(bytes);
}

void IfRemoteLog::onConnected() {
  qDebug("IfRemoteLog::onConnected()");
  connected = true;
}

void IfRemoteLog::onDisConnected() {
  qDebug("IfRemoteLog::onDisConnected");
  connected = false;
}
