#include <quarlo/connectiongate.h>

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <quarlo/descriptorreserve.h>
#include <quarlo/refusallog.h>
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
      refused(new LingeringCloser(maxLingeringConnections, this)), refusals(new RefusalLog(this)) {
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

void ConnectionGate::noteRefused(qintptr descriptor, const char *what) {
  refusals->note(descriptor, QByteArray(name) + ": " + what,
                 QByteArray(name) + ": " + what + " (" + QByteArray::number(held.size()) + " open)", QtWarningMsg);
}

void ConnectionGate::incomingConnection(qintptr descriptor) {
  if (!mayKeepConnection(descriptor)) {
    noteRefused(descriptor, "too few free file descriptors, connection refused");
    refuse(descriptor);
    return;
  }
  if (int(held.size()) >= maxOpen) {
    if (whenFull == WhenFull::RefuseNewcomer || unanswered.isEmpty()) {
      noteRefused(descriptor, "every place taken, connection refused");
      refuse(descriptor);
      return;
    }
    QTcpSocket *oldest = unanswered.first();
    noteRefused(oldest->socketDescriptor(), "every place taken, the oldest unanswered connection closed");
    forget(oldest);
    oldest->abort();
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
    refusals->note(socket->peerAddress(),
                   QByteArray(name) + ": connection closed, not answered in " + QByteArray::number(answerTimeoutMs) +
                       " ms");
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
