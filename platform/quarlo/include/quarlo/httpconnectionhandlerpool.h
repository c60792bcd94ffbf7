#pragma once

#include <QObject>
#include <memory>

class QSettings;

namespace quarlo {

class HttpConnectionHandler;
class HttpRequestHandler;
struct ConnectionPoolPrivate;

// The connection handlers of one listener, one thread each, between
// "minThreads" and "maxThreads" of them; every "cleanupInterval" one idle
// handler above the minimum is removed. The pool of listener 1 loads the TLS
// configuration from "sslKeyFile" and "sslCertFile".
//
// A handler serves one connection at a time. A keep-alive connection that
// waits idle between requests, or a fresh one that has sent nothing yet,
// gives its handler back when another connection needs one, so idle clients
// do not starve fresh ones. Connections from other machines (isLocalPeer)
// hold only part of the handlers and of the waiting places, so that those of
// this machine are always served.
class HttpConnectionHandlerPool : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(HttpConnectionHandlerPool)
public:
  HttpConnectionHandlerPool(const QSettings *settings, HttpRequestHandler *requestHandler,
                            int listenerIndex, QObject *parent = nullptr);
  ~HttpConnectionHandlerPool() override;

  // Connections held beyond the handlers, idle or waiting for a handler, at
  // most: room for a burst of clients twice the default pool, while a flood
  // of connections that send nothing holds a bounded number of descriptors.
  static constexpr int maxWaitingConnections = 128;
  // Of those, connections from other machines at most.
  static constexpr int maxForeignWaitingConnections = maxWaitingConnections / 2;
  // Refused connections given a moment to take their answer, at most; the
  // ones past them are closed at once.
  static constexpr int maxLingeringConnections = 32;

  // Takes over an accepted socket. When every handler is at work and none
  // can be added, the connection waits a moment for one, then is refused
  // with "503 too many connections"; it is refused at once when
  // maxWaitingConnections already wait, when no thread can be started for
  // it, or when keeping it would eat into the process's descriptor reserve.
  // A connection from another machine waits for a handler also while such
  // connections hold foreignHandlerLimit() handlers, and is refused at once
  // while maxForeignWaitingConnections of them wait, or when keeping it
  // would eat into kForeignDescriptorReserve.
  void dispatchConnection(qintptr socketDescriptor);

  bool isTlsEnabled() const;
  int handlerCount() const;
  // Handlers that connections from other machines may hold at once: half of
  // "maxThreads", at least one.
  int foreignHandlerLimit() const;

private:
  friend class HttpListener;
  std::unique_ptr<ConnectionPoolPrivate> d;
};

} // namespace quarlo
