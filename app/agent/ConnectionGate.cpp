#include "ConnectionGate.h"

#include <QDebug>
#include <QTcpSocket>
#include <memory>
#include <quarlo/descriptorreserve.h>
#include <unistd.h>

ConnectionGate::ConnectionGate(int maxOpen, const char *name, QObject *parent)
    : QTcpServer(parent), maxOpen(maxOpen), name(name) {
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
  emit admitted(socket);
}
