#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// An HTTP server on loopback (system-chosen port) that records each request
// it is sent and answers 204, or stays silent when told to.
class FakeHttpSink : public QObject {
public:
  struct Request {
    QByteArray requestLine;
    QByteArray head;
    QByteArray body;
  };

  FakeHttpSink() {
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = server.nextPendingConnection())
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    });
  }

  quint16 port() const { return server.serverPort(); }
  QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

  QList<Request> requests;
  bool answer = true;
  // Whole answers by request target (path and query), else by path;
  // others get 204.
  QHash<QByteArray, QByteArray> replies;

private:
  void read(QTcpSocket *socket) {
    QByteArray &buffer = pending[socket];
    buffer += socket->readAll();
    const int split = buffer.indexOf("\r\n\r\n");
    if (split < 0)
      return;
    const QByteArray head = buffer.left(split);
    int length = 0;
    for (const QByteArray &line : head.split('\n'))
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toInt();
    if (buffer.size() < split + 4 + length)
      return;
    requests.append({head.left(head.indexOf("\r\n")), head, buffer.mid(split + 4, length)});
    buffer.remove(0, split + 4 + length);
    const QByteArray target = requests.last().requestLine.split(' ').value(1);
    const QByteArray path = target.split('?').value(0);
    if (answer)
      socket->write(replies.value(target, replies.value(path, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n")));
  }

  QTcpServer server;
  QHash<QTcpSocket *, QByteArray> pending;
};
