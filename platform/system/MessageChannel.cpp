#include "MessageChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/types.h>

namespace vuri::sys {
namespace {

// Frame: header length (4 bytes, big-endian), payload length (4 bytes),
// compact JSON header, payload.
constexpr int prefixSize = 8;

} // namespace

QString serviceSocketPath(const QString &label) {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._-]+$"));
  if (!plainName.match(label).hasMatch() || label.startsWith(QLatin1Char('.')))
    return {};
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty())
    runtime = QDir::tempPath();
  return runtime + QStringLiteral("/vuri/") + label + QStringLiteral(".sock");
}

MessageChannel::MessageChannel(QObject *parent) : QObject(parent) {}

MessageChannel::~MessageChannel() = default;

void MessageChannel::adopt(QLocalSocket *newSocket) {
  delete socket;
  buffer.clear();
  socket = newSocket;
  socket->setParent(this);
  connect(socket, &QLocalSocket::readyRead, this, &MessageChannel::onReadyRead);
  connect(socket, &QLocalSocket::disconnected, this, &MessageChannel::disconnected);
}

bool MessageChannel::connectToService(const QString &label, int timeoutMs) {
  const QString path = serviceSocketPath(label);
  if (path.isEmpty())
    return false;
  adopt(new QLocalSocket);
  socket->connectToServer(path);
  if (!socket->waitForConnected(timeoutMs)) {
    disconnectFromService();
    return false;
  }
  emit connected();
  return true;
}

bool MessageChannel::isConnected() const {
  return socket && socket->state() == QLocalSocket::ConnectedState;
}

void MessageChannel::disconnectFromService() {
  if (!socket)
    return;
  socket->disconnect(this);
  // What was queued (a last message before leaving) still goes out.
  socket->flush();
  socket->disconnectFromServer();
  socket->deleteLater();
  socket = nullptr;
  buffer.clear();
}

qint64 MessageChannel::bytesPending() const { return socket ? socket->bytesToWrite() : 0; }

namespace {

bool peerCredentials(const QLocalSocket *socket, ucred *out) {
  if (!socket || socket->state() != QLocalSocket::ConnectedState)
    return false;
  socklen_t size = sizeof(ucred);
  return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, out, &size) == 0;
}

} // namespace

qint64 MessageChannel::peerProcessId() const {
  ucred credentials{};
  return peerCredentials(socket, &credentials) ? qint64(credentials.pid) : -1;
}

qint64 MessageChannel::peerUserId() const {
  ucred credentials{};
  return peerCredentials(socket, &credentials) ? qint64(credentials.uid) : -1;
}

bool MessageChannel::send(const QJsonObject &message, const QByteArray &payload) {
  if (!isConnected())
    return false;
  const QByteArray header = QJsonDocument(message).toJson(QJsonDocument::Compact);
  if (header.size() > maxPartSize || payload.size() > maxPartSize)
    return false;
  char prefix[prefixSize];
  qToBigEndian<quint32>(quint32(header.size()), prefix);
  qToBigEndian<quint32>(quint32(payload.size()), prefix + 4);
  socket->write(prefix, prefixSize);
  socket->write(header);
  socket->write(payload);
  return true;
}

void MessageChannel::onReadyRead() {
  buffer.append(socket->readAll());
  while (buffer.size() >= prefixSize) {
    const quint32 headerSize = qFromBigEndian<quint32>(buffer.constData());
    const quint32 payloadSize = qFromBigEndian<quint32>(buffer.constData() + 4);
    if (headerSize > maxPartSize || payloadSize > maxPartSize) {
      // A peer that does not speak the protocol: drop it rather than buffer
      // without bound.
      disconnectFromService();
      emit disconnected();
      return;
    }
    const qint64 total = prefixSize + qint64(headerSize) + qint64(payloadSize);
    if (buffer.size() < total)
      return;
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(buffer.mid(prefixSize, int(headerSize)), &error);
    const QByteArray payload = buffer.mid(prefixSize + int(headerSize), int(payloadSize));
    buffer.remove(0, int(total));
    if (error.error == QJsonParseError::NoError && doc.isObject())
      emit messageReceived(doc.object(), payload);
    if (!socket)
      return; // a receiver disconnected us
  }
}

MessageServer::MessageServer(QObject *parent) : QObject(parent), server(new QLocalServer(this)) {
  server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *socket = server->nextPendingConnection()) {
      auto *channel = new MessageChannel(this);
      channel->adopt(socket);
      connect(channel, &MessageChannel::disconnected, channel, &QObject::deleteLater);
      emit clientConnected(channel);
    }
  });
}

MessageServer::~MessageServer() = default;

bool MessageServer::listen(const QString &label) {
  const QString path = serviceSocketPath(label);
  if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
    return false;
  QFile::setPermissions(QFileInfo(path).absolutePath(), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
  QLocalServer::removeServer(path);
  return server->listen(path);
}

void MessageServer::close() { server->close(); }

} // namespace vuri::sys
