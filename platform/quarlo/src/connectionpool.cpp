#include <quarlo/httpconnectionhandlerpool.h>

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <algorithm>
#include <quarlo/connectiongate.h>
#include <quarlo/descriptorreserve.h>
#include <quarlo/httpconnectionhandler.h>
#include <quarlo/peerlocality.h>
#include <quarlo/refusallog.h>
#include <sys/socket.h>
#include <unistd.h>

#include "closing_p.h"
#include "connectionpool_p.h"

namespace quarlo {
namespace {

// How long a fresh connection waits for a handler when none is free: a
// burst of requests that each take a moment is served, and a handler whose
// connection is idle gives it up for the newcomer's request; handlers held
// by long requests still refuse the newcomer, and a flood of connections
// that send nothing holds the waiting places no longer than this.
constexpr int kBusyWaitMs = 2000;

} // namespace

ParkedConnections::ParkedConnections(ConnectionPoolPrivate *pool)
    : pool(pool), closer(new LingeringCloser(HttpConnectionHandlerPool::maxLingeringConnections, this)) {}

ParkedConnections::~ParkedConnections() {
  const QList<qintptr> fds = entries.keys();
  for (qintptr fd : fds)
    drop(fd, true);
}

void ParkedConnections::watch(qintptr fd, bool foreign) {
  add(fd, pool->config.readTimeout, Kind::Idle, foreign);
}

bool ParkedConnections::release(qintptr fd) {
  if (!entries.contains(fd))
    return false;
  drop(fd, false);
  return true;
}

void ParkedConnections::refuse(qintptr fd, const QByteArray &reply, bool linger) {
  closer->refuse(fd, reply, linger);
}

void ParkedConnections::closeAfterReply(qintptr fd, bool linger) { closer->closeAfterReply(fd, linger); }

void ParkedConnections::answerLater(qintptr fd, const QByteArray &reply, int delayMs, bool closeAfter) {
  Entry entry{nullptr, new QTimer(this), Kind::Held, false};
  entry.timer->setSingleShot(true);
  entry.timer->setTimerType(Qt::PreciseTimer); // never early
  connect(entry.timer, &QTimer::timeout, this, [this, fd, reply, closeAfter] {
    drop(fd, false);
    const ssize_t sent = ::send(int(fd), reply.constData(), size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != ssize_t(reply.size())) {
      ::close(int(fd)); // gone, or not reading what it was sent
      return;
    }
    if (closeAfter)
      closeAfterReply(fd);
    else
      pool->parkIdle(fd);
  });
  entries.insert(fd, entry);
  entry.timer->start(delayMs);
}

void ParkedConnections::add(qintptr fd, int timeoutMs, Kind kind, bool foreign) {
  Entry entry{new QSocketNotifier(fd, QSocketNotifier::Read, this), new QTimer(this), kind, foreign};
  entry.timer->setSingleShot(true);
  connect(entry.timer, &QTimer::timeout, this, [this, fd] { drop(fd, true); });
  connect(entry.notifier, &QSocketNotifier::activated, this, [this, fd, foreign] {
    drop(fd, false);
    pool->dispatchReady(fd, foreign);
  });
  entries.insert(fd, entry);
  idle += kind == Kind::Idle;
  foreignIdle += kind == Kind::Idle && foreign;
  entry.timer->start(timeoutMs);
}

void ParkedConnections::drop(qintptr fd, bool closeFd) {
  const Entry entry = entries.take(fd);
  idle -= entry.kind == Kind::Idle;
  foreignIdle -= entry.kind == Kind::Idle && entry.foreign;
  // The notifier must let go of fd before another thread's socket takes it.
  if (entry.notifier) {
    entry.notifier->setEnabled(false);
    entry.notifier->deleteLater();
  }
  entry.timer->stop();
  entry.timer->deleteLater();
  if (closeFd) {
    pool->forgetBusyWait(fd); // its number may come back with another connection
    ::close(int(fd));
  }
}

ConnectionPoolPrivate::ConnectionPoolPrivate(HttpConnectionHandlerPool *q,
                                             const ListenerConfig &config,
                                             HttpRequestHandler *requestHandler)
    : q(q), config(config), requestHandler(requestHandler), parked(new ParkedConnections(this)),
      refusals(new RefusalLog(q)), foreignHandlerLimit(qMax(1, config.maxThreads / 2)) {
  parked->setParent(q);
}

void ConnectionPoolPrivate::loadTls() {
  if (config.listenerIndex != 1) {
    qDebug("[agent]HttpConnectionHandlerPool: HTTP listener, no SSL support");
    return;
  }
  if (config.sslKeyFile.isEmpty() || config.sslCertFile.isEmpty())
    return;
  qDebug() << "SSL build library:" << QSslSocket::sslLibraryBuildVersionString();
  qDebug() << "SSL support:" << QSslSocket::supportsSsl();
  qDebug() << "SSL library:" << QSslSocket::sslLibraryVersionString();

  QFile certFile(config.sslCertFile);
  if (!certFile.open(QIODevice::ReadOnly)) {
    qCritical("HttpConnectionHandlerPool: cannot open sslCertFile %s", qPrintable(config.sslCertFile));
    return;
  }
  QFile keyFile(config.sslKeyFile);
  if (!keyFile.open(QIODevice::ReadOnly)) {
    qCritical("HttpConnectionHandlerPool: cannot open sslKeyFile %s", qPrintable(config.sslKeyFile));
    return;
  }
  const QSslCertificate certificate(&certFile, QSsl::Pem);
  const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
  if (certificate.isNull() || key.isNull()) {
    qCritical("HttpConnectionHandlerPool: cannot read %s", qPrintable(certificate.isNull() ? config.sslCertFile
                                                                                          : config.sslKeyFile));
    return;
  }
  sslConfiguration = QSslConfiguration::defaultConfiguration();
  sslConfiguration.setLocalCertificate(certificate);
  sslConfiguration.setPrivateKey(key);
  sslConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone);
  sslConfiguration.setProtocol(QSsl::TlsV1_2OrLater);
  tls = true;
  qDebug("[agent]HttpConnectionHandlerPool: SSL settings loaded");
}

ConnectionPoolPrivate::Slot *ConnectionPoolPrivate::slotOfLocked(HttpConnectionHandler *handler) {
  for (Slot &slot : handlers)
    if (slot.handler == handler)
      return &slot;
  return nullptr;
}

HttpConnectionHandler *ConnectionPoolPrivate::acquireLocked(bool foreign, bool *threadFailed) {
  *threadFailed = false;
  if (foreign && foreignHandlersFullLocked())
    return nullptr;
  for (Slot &slot : handlers) {
    if (!slot.busy) {
      slot.busy = true;
      slot.idle = false;
      slot.foreign = foreign;
      foreignBusy += foreign;
      return slot.handler;
    }
  }
  if (handlers.size() >= config.maxThreads)
    return nullptr;
  auto *handler = new HttpConnectionHandler(this, config, requestHandler);
  if (!handler->isRunning()) { // the system has no thread to spare
    delete handler;
    *threadFailed = true;
    return nullptr;
  }
  handlers.append({handler, true, false, false, foreign});
  foreignBusy += foreign;
  return handler;
}

bool ConnectionPoolPrivate::foreignHandlersFullLocked() const { return foreignBusy >= foreignHandlerLimit; }

bool ConnectionPoolPrivate::waitingFullLocked(bool foreign) const {
  if (parked->idleCount() + int(waiting.size()) >= HttpConnectionHandlerPool::maxWaitingConnections)
    return true;
  if (!foreign)
    return false;
  const auto foreignWaiting = std::count_if(waiting.cbegin(), waiting.cend(), [](const Waiting &w) { return w.foreign; });
  return parked->foreignIdleCount() + int(foreignWaiting) >= HttpConnectionHandlerPool::maxForeignWaitingConnections;
}

bool ConnectionPoolPrivate::canTakeLocked(const Waiting &w, const Slot &slot) const {
  // A handler that lets go of a connection from another machine leaves
  // their count as it was when it takes another.
  return !w.foreign || (slot.busy && slot.foreign) || !foreignHandlersFullLocked();
}

void ConnectionPoolPrivate::dispatchIncoming(qintptr fd) {
  const bool foreign = !isLocalPeer(fd);
  if (!mayKeepConnection(fd, foreign ? kForeignDescriptorReserve : kDescriptorReserve)) {
    refusals->note(fd, "HttpListener: too few free file descriptors, refusing connections", QByteArray(),
                   QtWarningMsg);
    refuseOverloaded(fd, false);
    return;
  }
  QMutexLocker lock(&mutex);
  bool threadFailed = false;
  if (HttpConnectionHandler *handler = acquireLocked(foreign, &threadFailed)) {
    // A fresh connection has sent nothing yet and may be parked (a TLS one
    // gets its session only with its first byte).
    slotOfLocked(handler)->idle = true;
    lock.unlock();
    QMetaObject::invokeMethod(handler, [handler, fd] { handler->startConnection(fd); },
                              Qt::QueuedConnection);
    return;
  }
  lock.unlock();
  if (threadFailed)
    refuseOverloaded(fd);
  else
    parkFresh(fd, foreign);
}

void ConnectionPoolPrivate::parkFresh(qintptr fd, bool foreign) {
  QMutexLocker lock(&mutex);
  if (waitingFullLocked(foreign)) {
    lock.unlock();
    refuseOverloaded(fd);
    return;
  }
  // It waits for its request unread, plain or TLS. Once that is there, a
  // handler whose client is idle gives it up for it; a handler at work takes
  // it when its work ends. Both must come soon.
  const quint64 ticket = ++nextTicket;
  waitingWhileBusy.insert(fd, ticket);
  QTimer::singleShot(kBusyWaitMs, parked, [this, fd, ticket] { busyWaitEnded(fd, ticket); });
  lock.unlock();
  parked->watch(fd, foreign);
}

void ConnectionPoolPrivate::busyWaitEnded(qintptr fd, quint64 ticket) {
  {
    QMutexLocker lock(&mutex);
    if (waitingWhileBusy.value(fd) != ticket)
      return; // a handler took it, or it is gone
    waitingWhileBusy.remove(fd);
    const auto queued =
        std::find_if(waiting.begin(), waiting.end(), [fd](const Waiting &w) { return w.fd == fd; });
    if (queued != waiting.end())
      waiting.erase(queued);
    else if (!parked->release(fd))
      return;
  }
  refuseOverloaded(fd);
}

void ConnectionPoolPrivate::forgetBusyWait(qintptr fd) {
  QMutexLocker lock(&mutex);
  waitingWhileBusy.remove(fd);
}

void ConnectionPoolPrivate::refuseOverloaded(qintptr fd, bool linger) {
  refusals->note(fd, "[agent]HttpListener: Too many incoming connections");
  parked->refuse(fd, httpOverloadReply(), linger);
}

void ConnectionPoolPrivate::dispatchReady(qintptr fd, bool foreign) {
  QMutexLocker lock(&mutex);
  bool threadFailed = false;
  if (HttpConnectionHandler *handler = acquireLocked(foreign, &threadFailed)) {
    waitingWhileBusy.remove(fd);
    lock.unlock();
    QMetaObject::invokeMethod(handler, [handler, fd] { handler->startConnection(fd); },
                              Qt::QueuedConnection);
    return;
  }
  if (threadFailed) {
    waitingWhileBusy.remove(fd);
    lock.unlock();
    refuseOverloaded(fd);
    return;
  }
  waiting.push_back({fd, foreign});
  askIdleToYieldLocked(nullptr);
}

void ConnectionPoolPrivate::askIdleToYieldLocked(HttpConnectionHandler *except) {
  if (waiting.empty())
    return;
  const bool localWaits = std::any_of(waiting.cbegin(), waiting.cend(), [](const Waiting &w) { return !w.foreign; });
  for (Slot &slot : handlers) {
    const bool serves = localWaits || slot.foreign || !foreignHandlersFullLocked();
    if (slot.idle && !slot.yieldAsked && slot.handler != except && serves) {
      slot.yieldAsked = true;
      HttpConnectionHandler *holder = slot.handler;
      QMetaObject::invokeMethod(holder, [holder] { holder->yieldIfIdle(); }, Qt::QueuedConnection);
      return;
    }
  }
  // Otherwise the next handler that finishes a request takes the connection.
}

void ConnectionPoolPrivate::yieldDeclined(HttpConnectionHandler *handler) {
  QMutexLocker lock(&mutex);
  if (Slot *slot = slotOfLocked(handler))
    slot->yieldAsked = false;
  if (!waiting.empty())
    askIdleToYieldLocked(handler);
}

void ConnectionPoolPrivate::removeOneIdleHandler() {
  HttpConnectionHandler *victim = nullptr;
  {
    QMutexLocker lock(&mutex);
    if (handlers.size() <= config.minThreads)
      return;
    for (int i = 0; i < handlers.size(); ++i) {
      if (!handlers.at(i).busy) {
        victim = handlers.takeAt(i).handler;
        break;
      }
    }
  }
  delete victim;
}

qintptr ConnectionPoolPrivate::releaseHandler(HttpConnectionHandler *handler) {
  QMutexLocker lock(&mutex);
  Slot *slot = slotOfLocked(handler);
  if (!slot)
    return -1;
  slot->idle = false;
  slot->yieldAsked = false;
  // The first in line that may have it: one from another machine waits
  // while such connections hold their share.
  const auto next =
      std::find_if(waiting.begin(), waiting.end(), [&](const Waiting &w) { return canTakeLocked(w, *slot); });
  foreignBusy -= slot->foreign;
  if (next != waiting.end()) {
    const qintptr fd = next->fd;
    slot->foreign = next->foreign;
    foreignBusy += slot->foreign;
    waiting.erase(next);
    waitingWhileBusy.remove(fd);
    return fd;
  }
  slot->busy = false;
  slot->foreign = false;
  return -1;
}

void ConnectionPoolPrivate::setIdle(HttpConnectionHandler *handler, bool idle) {
  QMutexLocker lock(&mutex);
  if (Slot *slot = slotOfLocked(handler))
    slot->idle = idle;
}

bool ConnectionPoolPrivate::hasWaitingFor(HttpConnectionHandler *handler) {
  QMutexLocker lock(&mutex);
  const Slot *slot = slotOfLocked(handler);
  return slot &&
         std::any_of(waiting.cbegin(), waiting.cend(), [&](const Waiting &w) { return canTakeLocked(w, *slot); });
}

void ConnectionPoolPrivate::park(qintptr fd, bool fresh) {
  // One that has sent nothing yet waits for a handler as a newcomer does.
  QMetaObject::invokeMethod(
      parked, [this, fd, fresh] { fresh ? parkFresh(fd, !isLocalPeer(fd)) : parkIdle(fd); }, Qt::QueuedConnection);
}

void ConnectionPoolPrivate::parkIdle(qintptr fd) {
  const bool foreign = !isLocalPeer(fd);
  QMutexLocker lock(&mutex);
  if (!waitingFullLocked(foreign)) {
    lock.unlock();
    parked->watch(fd, foreign);
    return;
  }
  // An idle keep-alive connection may be ended at any time; its client
  // opens another for its next request.
  lock.unlock();
  parked->closeAfterReply(fd);
}

void ConnectionPoolPrivate::answerLater(qintptr fd, const QByteArray &reply, int delayMs, bool closeAfter) {
  QMetaObject::invokeMethod(
      parked, [this, fd, reply, delayMs, closeAfter] { parked->answerLater(fd, reply, delayMs, closeAfter); },
      Qt::QueuedConnection);
}

HttpConnectionHandlerPool::HttpConnectionHandlerPool(const QSettings *settings,
                                                     HttpRequestHandler *requestHandler,
                                                     int listenerIndex, QObject *parent)
    : QObject(parent),
      d(new ConnectionPoolPrivate(this, ListenerConfig::read(*settings, listenerIndex), requestHandler)) {
  d->loadTls();
  connect(&d->cleanupTimer, &QTimer::timeout, this, [this] { d->removeOneIdleHandler(); });
  d->cleanupTimer.start(d->config.cleanupInterval);
}

HttpConnectionHandlerPool::~HttpConnectionHandlerPool() {
  d->cleanupTimer.stop();
  QList<ConnectionPoolPrivate::Slot> handlers;
  {
    QMutexLocker lock(&d->mutex);
    handlers.swap(d->handlers);
  }
  // Each handler finishes its running request before its thread ends.
  for (const auto &slot : qAsConst(handlers))
    delete slot.handler;
  for (const ConnectionPoolPrivate::Waiting &w : d->waiting)
    ::close(int(w.fd));
  delete d->parked;
}

void HttpConnectionHandlerPool::dispatchConnection(qintptr socketDescriptor) {
  d->dispatchIncoming(socketDescriptor);
}

bool HttpConnectionHandlerPool::isTlsEnabled() const { return d->tls; }

int HttpConnectionHandlerPool::handlerCount() const {
  QMutexLocker lock(&d->mutex);
  return d->handlers.size();
}

int HttpConnectionHandlerPool::foreignHandlerLimit() const { return d->foreignHandlerLimit; }

} // namespace quarlo
