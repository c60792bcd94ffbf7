#pragma once

#include <QTcpServer>

class QTcpSocket;

// Accepts the connections of a local server that serves few clients at a
// time and hands each on as a socket, while fewer than maxOpen of those it
// handed on are still open and the process has descriptors to spare; a
// connection past that is closed at once. A connection the server has not
// answered within answerTimeoutMs (one that sends nothing, or too little to
// be answered) is closed, so it holds its place only that long.
class ConnectionGate : public QTcpServer {
  Q_OBJECT
public:
  ConnectionGate(int maxOpen, int answerTimeoutMs, const char *name, QObject *parent = nullptr);

  // Connections handed on and not yet closed.
  int openCount() const { return open; }

signals:
  // A new connection; the socket is a child of the gate until the receiver
  // takes it over.
  void admitted(QTcpSocket *socket);

protected:
  void incomingConnection(qintptr descriptor) override;

private:
  const int maxOpen;
  const int answerTimeoutMs;
  const char *const name;
  int open = 0;
};
