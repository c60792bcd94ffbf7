#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QTcpServer>
#include <functional>
#include <quarlo/websocketopening.h>

class QTcpSocket;

namespace quarlo {

class LingeringCloser;
class RefusalLog;

// What an HTTP server of the kit sends a connection past its bound before
// it closes it: "503 too many connections", "Connection: close" and a short
// body. A gate in front of an HTTP server gives it to setRefusal.
const QByteArray &httpOverloadReply();

// Accepts the connections of a server that serves few clients at a time and
// hands each on as a socket, while fewer than maxOpen of those it handed on
// are still open and the process has descriptors to spare
// (mayKeepConnection). A connection the server has not answered within
// answerTimeoutMs of its accept (one that sends nothing, or too little to
// be answered, or its request a byte at a time) is closed, so it holds its
// place only that long: what it sends meanwhile does not restart the time.
// The gate keeps accepting after a failed accept() (keepAccepting).
class ConnectionGate : public QTcpServer {
  Q_OBJECT
public:
  // What a newcomer finds when every place is taken.
  enum class WhenFull {
    // The newcomer is sent the refusal and closed; it is given a short
    // while to take it, a few at a time.
    RefuseNewcomer,
    // The oldest connection not yet answered is closed to make room, so
    // connections that send nothing never lock a client out; with every
    // place answered, the newcomer is refused.
    EndOldestUnanswered,
  };

  // Refused connections that linger to take their refusal, at most.
  static constexpr int maxLingeringConnections = 32;

  ConnectionGate(int maxOpen, int answerTimeoutMs, const char *name, QObject *parent = nullptr);

  void setWhenFull(WhenFull policy) { whenFull = policy; }
  // Bytes a refused connection is sent before it is closed (an HTTP
  // server's 503); none by default.
  void setRefusal(const QByteArray &reply) { refusal = reply; }
  // Judges what a connection has sent so far (everything, unconsumed).
  using Screen = std::function<Screening(const QByteArray &received)>;
  // Hands a connection on only once screen admits what it sent, which the
  // receiver then reads whole; one it refuses is sent the screen's reply
  // and closed, given a short while to take it as the full gate's refusals
  // are. Screening counts as waiting for an answer: the answer time-out
  // ends a connection that never sends enough to be judged.
  void setScreen(Screen check) { screen = std::move(check); }

  // Where the gate logs the connections it turns away or ends, in summary;
  // the server behind it may log its own refusals there too.
  RefusalLog *refusalLog() const { return refusals; }

  int maxOpenCount() const { return maxOpen; }
  // Connections handed on and not yet closed.
  int openCount() const { return held.size(); }
  // Of those, the ones the server has not written to yet.
  int unansweredCount() const { return unanswered.size(); }

signals:
  // A new connection; the socket is a child of the gate until the receiver
  // takes it over.
  void admitted(QTcpSocket *socket);

protected:
  void incomingConnection(qintptr descriptor) override;

private:
  void refuse(qintptr descriptor);
  // Admits or refuses socket once screen can judge it.
  void judge(QTcpSocket *socket);
  // The socket no longer holds a place.
  void forget(QTcpSocket *socket);
  // Logs a connection turned away or ended to make room, in summary.
  void noteRefused(qintptr descriptor, const char *what);

  const int maxOpen;
  const int answerTimeoutMs;
  const char *const name;
  WhenFull whenFull = WhenFull::RefuseNewcomer;
  QByteArray refusal;
  Screen screen;
  LingeringCloser *refused;
  RefusalLog *refusals;
  QSet<QTcpSocket *> held;        // handed on, not closed
  QList<QTcpSocket *> unanswered; // of those, not written to yet; oldest first
};

} // namespace quarlo
