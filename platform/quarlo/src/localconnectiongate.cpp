#include <quarlo/localconnectiongate.h>

#include <QDebug>
#include <QLocalSocket>
#include <quarlo/descriptorreserve.h>
#include <unistd.h>

namespace quarlo {

LocalConnectionGate::LocalConnectionGate(int maxOpen, const char *name, QObject *parent)
    : QLocalServer(parent), maxOpen(maxOpen), name(name) {}

void LocalConnectionGate::incomingConnection(quintptr descriptor) {
  if (held.size() >= maxOpen || !mayKeepConnection(qintptr(descriptor))) {
    // A line per spell, not per connection: a flood must not fill the log.
    if (refusedInSpell++ == 0)
      qWarning("%s: connection refused, %d open or too few free file descriptors; more may follow", name,
               int(held.size()));
    ::close(int(descriptor));
    return;
  }
  if (refusedInSpell > 0)
    qWarning("%s: room again; %d connections were refused", name, refusedInSpell);
  refusedInSpell = 0;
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
