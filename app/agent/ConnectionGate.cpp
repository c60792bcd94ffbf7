#include "ConnectionGate.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <quarlo/descriptorreserve.h>
#include <unistd.h>

ConnectionGate::ConnectionGate(int maxOpen, int answerTimeoutMs, const char *name, QObject *parent)
    : QTcpServer(parent), maxOpen(maxOpen), answerTimeoutMs(answerTimeoutMs), name(name) {
  quarlo::keepAccepting(this, name);
}

void ConnectionGate::incomingConnection(qintptr descriptor) {
  if (open >= maxOpen || !quarlo::mayKeepConnection(descriptor)) {
    qDebug("%s: connection refused, %d open", name, open);
    ::close(int(descriptor));
    return;
  }
  auto *socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    qWarning("%s: cannot take a connection: %s", name, qPrintable(socket->errorString()));
    ::close(int(descriptor));
    delete socket;
    return;
  }
  ++open;
  // A socket is counted until it is closed or deleted, whichever comes first.
  auto counted = std::make_shared<bool>(true);
  const auto release = [this, counted] {
    if (*counted)
      --open;
    *counted = false;
  };
  connect(socket, &QAbstractSocket::disconnected, this, release);
  connect(socket, &QObject::destroyed, this, release);
  // The first bytes the server writes are its answer, whatever it is.
  auto *unanswered = new QTimer(socket);
  unanswered->setSingleShot(true);
  connect(unanswered, &QTimer::timeout, socket, [this, socket] {
    qDebug("%s: connection closed, not answered in %d ms", name, answerTimeoutMs);
    socket->abort();
  });
  connect(socket, &QIODevice::bytesWritten, unanswered, &QObject::deleteLater);
  unanswered->start(answerTimeoutMs);
  emit admitted(socket);
}
