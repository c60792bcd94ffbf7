#include <quarlo/connectiongate.h>

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <quarlo/descriptorreserve.h>
#include <fcntl.h>
#include <unistd.h>

#include "closing_p.h"

namespace quarlo {

const QByteArray &httpOverloadReply() {
  static const QByteArray reply = "HTTP/1.1 503 too many connections\r\n"
                                  "Connection: close\r\n"
                                  "\r\n"
                                  "Too many connections\r\n";
  return reply;
}

ConnectionGate::ConnectionGate(int maxOpen, int answerTimeoutMs, const char *name, QObject *parent)
    : QTcpServer(parent), maxOpen(maxOpen), answerTimeoutMs(answerTimeoutMs), name(name),
      refused(new LingeringCloser(maxLingeringConnections, this)) {
  keepAccepting(this, name);
}

void ConnectionGate::refuse(qintptr descriptor) {
  if (refusal.isEmpty())
    ::close(int(descriptor));
  else
    refused->refuse(descriptor, refusal, mayKeepConnection(descriptor));
}

void ConnectionGate::judge(QTcpSocket *socket) {
  const Screening screening = screen(socket->peek(socket->bytesAvailable()));
  switch (screening.verdict) {
  case Screening::Verdict::NeedMore:
    return;
  case Screening::Verdict::Admit:
    disconnect(socket, &QIODevice::readyRead, this, nullptr);
    emit admitted(socket);
    return;
  case Screening::Verdict::Refuse: {
    // The refusal lingers on a copy of the descriptor, outside the places,
    // like a full gate's refusals; the socket gives up its own at once.
    const int fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    forget(socket);
    socket->abort();
    socket->deleteLater();
    if (fd < 0)
      return;
    refused->refuse(fd, screening.reply, mayKeepConnection(fd));
    return;
  }
  }
}

void ConnectionGate::forget(QTcpSocket *socket) {
  held.remove(socket);
  unanswered.removeOne(socket);
}

void ConnectionGate::noteCrowded(const char *what) {
  // A line per spell, not per connection: a flood must not fill the log.
  if (refusedInSpell + endedInSpell == 0)
    qWarning("%s: %s (%d open); more may follow", name, what, int(held.size()));
}

void ConnectionGate::incomingConnection(qintptr descriptor) {
  if (!mayKeepConnection(descriptor)) {
    noteCrowded("too few free file descriptors, connection refused");
    ++refusedInSpell;
    refuse(descriptor);
    return;
  }
  if (int(held.size()) >= maxOpen) {
    if (whenFull == WhenFull::RefuseNewcomer || unanswered.isEmpty()) {
      noteCrowded("every place taken, connection refused");
      ++refusedInSpell;
      refuse(descriptor);
      return;
    }
    noteCrowded("every place taken, the oldest unanswered connection closed");
    ++endedInSpell;
    QTcpSocket *oldest = unanswered.first();
    forget(oldest);
    oldest->abort();
  } else if (refusedInSpell + endedInSpell > 0) {
    qWarning("%s: room again; %d connections were refused and %d unanswered ones closed", name, refusedInSpell,
             endedInSpell);
    refusedInSpell = endedInSpell = 0;
  }
  auto *socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    qWarning("%s: cannot take a connection: %s", name, qPrintable(socket->errorString()));
    ::close(int(descriptor));
    delete socket;
    return;
  }
  held.insert(socket);
  unanswered.append(socket);
  // A socket holds its place until it is closed or deleted, whichever comes
  // first.
  connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { forget(socket); });
  connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
  // The first bytes the server writes are its answer, whatever it is.
  auto *unansweredTimer = new QTimer(socket);
  unansweredTimer->setSingleShot(true);
  connect(unansweredTimer, &QTimer::timeout, socket, [this, socket] {
    qDebug("%s: connection closed, not answered in %d ms", name, answerTimeoutMs);
    socket->abort();
  });
  connect(socket, &QIODevice::bytesWritten, unansweredTimer, [this, socket, unansweredTimer] {
    unanswered.removeOne(socket);
    unansweredTimer->deleteLater();
  });
  unansweredTimer->start(answerTimeoutMs);
  if (screen)
    connect(socket, &QIODevice::readyRead, this, [this, socket] { judge(socket); });
  else
    emit admitted(socket);
}

} // namespace quarlo
