#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <deque>

#include "listenerconfig.h"

class QSocketNotifier;

namespace quarlo {

class LingeringCloser;
class RefusalLog;
class HttpConnectionHandler;
class HttpConnectionHandlerPool;
class HttpRequestHandler;
struct ConnectionPoolPrivate;

// Connections without a handler, watched on the listener's thread: idle
// keep-alive connections until their next request arrives, fresh ones that
// came while every handler was at work, refused connections until their
// reply has gone out (through a LingeringCloser), and connections whose
// answer is held back until it is sent.
class ParkedConnections : public QObject {
public:
  explicit ParkedConnections(ConnectionPoolPrivate *pool);
  ~ParkedConnections() override;

  // Hands fd back to the pool when it becomes readable; closes it after
  // the read time-out. foreign: its peer is on another machine.
  void watch(qintptr fd, bool foreign);
  // Stops watching fd, which stays open; false if it was not watched.
  bool release(qintptr fd);
  // Sends reply, then reads and drops what the client still sends until it
  // closes or a short while has passed, so the reply is not lost to a reset.
  // Without linger, or while many refused connections linger already, fd is
  // closed at once once what it sent so far has been dropped.
  void refuse(qintptr fd, const QByteArray &reply, bool linger = true);
  // Ends fd after its last answer went out, as refuse() does.
  void closeAfterReply(qintptr fd, bool linger = true);
  // Connections watched for their next request (or a handler), not held
  // answers nor refused ones.
  int idleCount() const { return idle; }
  // Those of them whose peers are on other machines.
  int foreignIdleCount() const { return foreignIdle; }
  // Sends reply after delayMs, then watches fd for its next request, or,
  // with closeAfter, ends it as refuse() does. Nothing is read meanwhile,
  // so a request sent behind this one stays in the socket for its handler.
  void answerLater(qintptr fd, const QByteArray &reply, int delayMs, bool closeAfter);

private:
  enum class Kind { Idle, Held };
  struct Entry {
    QSocketNotifier *notifier; // null while an answer is held
    QTimer *timer;
    Kind kind;
    bool foreign;
  };
  void add(qintptr fd, int timeoutMs, Kind kind, bool foreign);
  void drop(qintptr fd, bool closeFd);

  ConnectionPoolPrivate *pool;
  QHash<qintptr, Entry> entries;
  LingeringCloser *closer;
  int idle = 0;
  int foreignIdle = 0;
};

struct ConnectionPoolPrivate {
  ConnectionPoolPrivate(HttpConnectionHandlerPool *q, const ListenerConfig &config,
                        HttpRequestHandler *requestHandler);

  struct Slot {
    HttpConnectionHandler *handler;
    bool busy;       // holds a connection
    bool idle;       // that connection waits between requests (or for its first
                     // byte) and can be parked
    bool yieldAsked; // the handler has been asked to park it
    bool foreign;    // that connection's peer is on another machine
  };
  // A parked connection with a request, waiting for a handler.
  struct Waiting {
    qintptr fd;
    bool foreign;
  };

  // Listener thread.
  void dispatchIncoming(qintptr fd);
  // As many connections wait beyond the handlers as may; with foreign, as
  // many from other machines as may.
  bool waitingFullLocked(bool foreign) const;
  void dispatchReady(qintptr fd, bool foreign);
  void removeOneIdleHandler();
  void loadTls();
  // Logs the overload and sends the 503; without linger the connection is
  // closed at once.
  void refuseOverloaded(qintptr fd, bool linger = true);
  // Watches an idle connection for its next request, or ends it when as
  // many wait as may.
  void parkIdle(qintptr fd);
  // Watches a connection that has sent nothing yet while it waits a moment
  // for a handler, or refuses it when as many wait as may.
  void parkFresh(qintptr fd, bool foreign);

  // Handler threads.
  qintptr releaseHandler(HttpConnectionHandler *handler); // next waiting fd, or -1 and free
  void setIdle(HttpConnectionHandler *handler, bool idle);
  // The handler could not park its connection; another idle one is asked.
  void yieldDeclined(HttpConnectionHandler *handler);
  // A waiting connection could take handler once it is free.
  bool hasWaitingFor(HttpConnectionHandler *handler);
  // fresh: the connection has sent nothing yet.
  void park(qintptr fd, bool fresh);
  void answerLater(qintptr fd, const QByteArray &reply, int delayMs, bool closeAfter);

  // A connection's wait for a busy handler ends: refused if it still waits.
  void busyWaitEnded(qintptr fd, quint64 ticket);
  void forgetBusyWait(qintptr fd);

  // A free handler, or a new one while there may be more, for a connection
  // from another machine only while they hold fewer than their share; null
  // when none, with threadFailed set when a new one's thread could not be
  // started.
  HttpConnectionHandler *acquireLocked(bool foreign, bool *threadFailed);
  // Connections from other machines hold their share of the handlers.
  bool foreignHandlersFullLocked() const;
  // Asks an idle handler to park its connection for a waiting one; for a
  // waiting connection from another machine that its share keeps out, only
  // one whose connection is from another machine too.
  void askIdleToYieldLocked(HttpConnectionHandler *except);
  bool canTakeLocked(const Waiting &waiting, const Slot &slot) const;
  Slot *slotOfLocked(HttpConnectionHandler *handler);

  HttpConnectionHandlerPool *q;
  const ListenerConfig config;
  HttpRequestHandler *requestHandler;
  bool tls = false;
  QSslConfiguration sslConfiguration;
  QTimer cleanupTimer;
  ParkedConnections *parked;
  // Refused connections and requests, logged in summary per peer.
  RefusalLog *refusals;

  // Connections from other machines hold at most this many handlers.
  const int foreignHandlerLimit;

  mutable QMutex mutex;
  QList<Slot> handlers;
  std::deque<Waiting> waiting; // parked connections with a request, in arrival order
  int foreignBusy = 0;         // handlers that hold a connection from another machine
  // Connections that came when no handler was free, each with the ticket of
  // its wait: refused if no handler takes them in time.
  QHash<qintptr, quint64> waitingWhileBusy;
  quint64 nextTicket = 0;
};

} // namespace quarlo
