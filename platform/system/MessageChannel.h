#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QLocalSocket;

namespace quarlo {
class LocalConnectionGate;
}

namespace vuri::sys {

// A message transport between the main program and its helper services over
// a local socket. Each message is a JSON object and an optional binary
// payload (frames, audio). The socket lives in the user's runtime folder and
// is reachable by its owner only.

// The socket path of a service label; empty for a label that is not a plain
// name (letters, digits, '.', '_', '-').
QString serviceSocketPath(const QString &label);

class MessageChannel : public QObject {
  Q_OBJECT
public:
  explicit MessageChannel(QObject *parent = nullptr);
  ~MessageChannel() override;

  // Connects to the service's socket, waiting up to timeoutMs.
  bool connectToService(const QString &label, int timeoutMs = 1000);
  bool isConnected() const;
  void disconnectFromService();

  // Queues one message; false when not connected or the message is too large.
  bool send(const QJsonObject &message, const QByteArray &payload = QByteArray());
  // The bytes of one message as they go on the socket; empty when a part is
  // too large.
  static QByteArray encode(const QJsonObject &message, const QByteArray &payload = QByteArray());

  // Writes what is queued, waiting up to timeoutMs for the socket to take
  // it; true when nothing is left. For a process about to end, whose event
  // loop will not write it any more.
  bool flush(int timeoutMs);

  // Bytes queued for the peer and not yet written; a sender of frames drops
  // a frame while the peer is this far behind instead of queueing it.
  qint64 bytesPending() const;

  // The peer's credentials as the kernel reports them for the socket; -1
  // when unknown (not connected).
  qint64 peerProcessId() const;
  qint64 peerUserId() const;

  // Largest header or payload accepted, in bytes.
  static constexpr qint64 maxPartSize = 64 * 1024 * 1024;

signals:
  void messageReceived(const QJsonObject &message, const QByteArray &payload);
  void connected();
  void disconnected();

private:
  friend class MessageServer;
  void adopt(QLocalSocket *socket);
  void onReadyRead();

  QLocalSocket *socket = nullptr;
  QByteArray buffer;
};

// Messages kept ready for a fatal-signal handler, where only
// async-signal-safe calls may run: they go over a connection of their own,
// so they never land inside a message the channel was writing.
class FatalSignalNotice {
public:
  // Keeps the bytes (encoded messages) for the socket at path, replacing
  // what was kept; false when either is too long. Not from a handler.
  static bool prepare(const QString &socketPath, const QByteArray &bytes);
  static void clear();
  // Connects and writes the kept bytes, waiting at most timeoutMs for the
  // socket; true when all were written. Async-signal-safe.
  static bool deliver(int timeoutMs);
};

// The service side: accepts channels on a label's socket, at most
// kMaxChannels at a time while the process has descriptors to spare; a
// client past that is disconnected at once.
class MessageServer : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxChannels = 64;

  explicit MessageServer(QObject *parent = nullptr);
  ~MessageServer() override;

  // Listens on the label's socket, replacing a stale one left by a crash.
  bool listen(const QString &label);
  void close();

signals:
  // A new client; the channel is a child of the server.
  void clientConnected(vuri::sys::MessageChannel *channel);

private:
  quarlo::LocalConnectionGate *server;
};

} // namespace vuri::sys
