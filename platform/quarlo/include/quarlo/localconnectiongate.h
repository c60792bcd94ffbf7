#pragma once

#include <QLocalServer>
#include <QSet>

class QLocalSocket;

namespace quarlo {

class RefusalLog;

// Accepts the connections of a local (Unix-domain) server and hands each on
// as a socket, while fewer than maxOpen of those it handed on are still
// open and the process has descriptors to spare (mayKeepConnection); a
// connection past that is closed at once. Local clients may rightly stay
// silent, so none is closed for that: the bound alone keeps what silent
// ones hold small.
class LocalConnectionGate : public QLocalServer {
  Q_OBJECT
public:
  LocalConnectionGate(int maxOpen, const char *name, QObject *parent = nullptr);

  // Connections handed on and not yet closed.
  int openCount() const { return held.size(); }

signals:
  // A new connection; the socket is a child of the gate until the receiver
  // takes it over.
  void admitted(QLocalSocket *socket);

protected:
  void incomingConnection(quintptr descriptor) override;

private:
  const int maxOpen;
  const char *const name;
  QSet<QLocalSocket *> held;
  RefusalLog *refusals; // connections refused, logged in summary
};

} // namespace quarlo
