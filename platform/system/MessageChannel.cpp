#include "MessageChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <atomic>
#include <quarlo/localconnectiongate.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace vuri::sys {
namespace {

// Frame: header length (4 bytes, big-endian), payload length (4 bytes),
// compact JSON header, payload.
constexpr int prefixSize = 8;

// The frame's prefix: the sizes of the header and the payload; false when a
// part is too large to send.
bool framePrefix(const QByteArray &header, const QByteArray &payload, char (&prefix)[prefixSize]) {
  if (header.size() > MessageChannel::maxPartSize || payload.size() > MessageChannel::maxPartSize)
    return false;
  qToBigEndian<quint32>(quint32(header.size()), prefix);
  qToBigEndian<quint32>(quint32(payload.size()), prefix + 4);
  return true;
}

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

QByteArray MessageChannel::encode(const QJsonObject &message, const QByteArray &payload) {
  const QByteArray header = QJsonDocument(message).toJson(QJsonDocument::Compact);
  char prefix[prefixSize];
  if (!framePrefix(header, payload, prefix))
    return {};
  QByteArray bytes;
  bytes.reserve(prefixSize + header.size() + payload.size());
  return bytes.append(prefix, prefixSize).append(header).append(payload);
}

bool MessageChannel::send(const QJsonObject &message, const QByteArray &payload) {
  if (!isConnected())
    return false;
  const QByteArray header = QJsonDocument(message).toJson(QJsonDocument::Compact);
  char prefix[prefixSize];
  if (!framePrefix(header, payload, prefix))
    return false;
  // Written part by part: a frame's payload is copied only into the socket.
  socket->write(prefix, prefixSize);
  socket->write(header);
  socket->write(payload);
  return true;
}

bool MessageChannel::flush(int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (isConnected() && socket->bytesToWrite() > 0) {
    const qint64 left = timeoutMs - waited.elapsed();
    if (left <= 0 || !socket->waitForBytesWritten(int(left)))
      break;
  }
  return !socket || socket->bytesToWrite() == 0;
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

// ---- messages for a fatal-signal handler --------------------------------------

namespace {

// Two slots: prepare() fills the one not published, then publishes it, so a
// handler that runs meanwhile reads a whole notice.
struct Notice {
  char path[sizeof(sockaddr_un::sun_path)];
  char bytes[4096];
  size_t length;
};
Notice notices[2];
std::atomic<int> published{-1};

// Milliseconds of the monotonic clock; clock_gettime is async-signal-safe.
long long nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

int msLeft(long long deadline) {
  const long long left = deadline - nowMs();
  return left > 0 ? int(left) : 0;
}

} // namespace

bool FatalSignalNotice::prepare(const QString &socketPath, const QByteArray &bytes) {
  const QByteArray path = QFile::encodeName(socketPath);
  if (path.isEmpty() || size_t(path.size()) >= sizeof(Notice::path) || bytes.isEmpty() ||
      size_t(bytes.size()) > sizeof(Notice::bytes))
    return false;
  Notice &slot = notices[published.load() == 0 ? 1 : 0];
  memset(&slot, 0, sizeof slot);
  memcpy(slot.path, path.constData(), size_t(path.size()));
  memcpy(slot.bytes, bytes.constData(), size_t(bytes.size()));
  slot.length = size_t(bytes.size());
  published.store(int(&slot - notices));
  return true;
}

void FatalSignalNotice::clear() { published.store(-1); }

bool FatalSignalNotice::deliver(int timeoutMs) {
  const int which = published.load();
  if (which < 0)
    return false;
  const Notice &notice = notices[which];
  const int savedErrno = errno;
  const long long deadline = nowMs() + timeoutMs;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  size_t sent = 0;
  if (fd >= 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, notice.path, sizeof address.sun_path);
    const timespec pause{0, 10 * 1000 * 1000};
    int connected;
    // A full backlog answers EAGAIN: try again until the deadline.
    while ((connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address)) != 0 &&
           (errno == EAGAIN || errno == EINTR) && msLeft(deadline) > 0)
      nanosleep(&pause, nullptr);
    while (connected == 0 && sent < notice.length) {
      const ssize_t n = ::send(fd, notice.bytes + sent, notice.length - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      pollfd writable{fd, POLLOUT, 0};
      if (n == 0 || errno != EAGAIN || ::poll(&writable, 1, msLeft(deadline)) <= 0)
        break;
    }
    ::close(fd);
  }
  errno = savedErrno;
  return sent == notice.length;
}

MessageServer::MessageServer(QObject *parent)
    : QObject(parent), server(new quarlo::LocalConnectionGate(kMaxChannels, "MessageServer", this)) {
  server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server, &quarlo::LocalConnectionGate::admitted, this, [this](QLocalSocket *socket) {
    auto *channel = new MessageChannel(this);
    channel->adopt(socket);
    connect(channel, &MessageChannel::disconnected, channel, &QObject::deleteLater);
    emit clientConnected(channel);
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
