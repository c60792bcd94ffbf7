#include <quarlo/localconnectiongate.h>

#include <QDebug>
#include <QLocalSocket>
#include <quarlo/descriptorreserve.h>
#include <quarlo/refusallog.h>
#include <unistd.h>

namespace quarlo {

LocalConnectionGate::LocalConnectionGate(int maxOpen, const char *name, QObject *parent)
    : QLocalServer(parent), maxOpen(maxOpen), name(name), refusals(new RefusalLog(this)) {}

void LocalConnectionGate::incomingConnection(quintptr descriptor) {
  if (held.size() >= maxOpen || !mayKeepConnection(qintptr(descriptor))) {
    refusals->noteFrom("local clients",
                       QByteArray(name) + ": connection refused, every place taken or too few free file descriptors",
                       QByteArray(name) + ": connection refused, " + QByteArray::number(held.size()) +
                           " open or too few free file descriptors",
                       QtWarningMsg);
    ::close(int(descriptor));
    return;
  }
  auto *socket = new QLocalSocket(this);
  if (!socket->setSocketDescriptor(qintptr(descriptor))) {
    qWarning("%s: cannot take a connection: %s", name, qPrintable(socket->errorString()));
    ::close(int(descriptor));
    delete socket;
    return;
  }
  held.insert(socket);
  // A socket holds its place until it is closed or deleted, whichever comes
  // first.
  connect(socket, &QLocalSocket::disconnected, this, [this, socket] { held.remove(socket); });
  connect(socket, &QObject::destroyed, this, [this, socket] { held.remove(socket); });
  emit admitted(socket);
}

} // namespace quarlo
