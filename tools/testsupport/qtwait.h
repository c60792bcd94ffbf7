#pragma once

// Helpers for Qt tests that drive a server or a worker on the GUI thread.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <functional>

namespace vuritest {

// The usual wait for something that is bound to happen; a sanitizer build
// runs everything several times slower, most of all on a loaded machine.
#ifdef __SANITIZE_ADDRESS__
constexpr int kUsualWaitMs = 90000;
#else
constexpr int kUsualWaitMs = 30000;
#endif

// Runs the event loop until done() holds or timeoutMs has passed.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = kUsualWaitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// Runs work on a thread of its own while the calling (GUI) thread keeps its
// event loop going, as an HTTP handler thread does; returns work's result.
template <typename T>
T onHandlerThread(const std::function<T()> &work, int timeoutMs = 15000) {
  T result{};
  QThread *thread = QThread::create([&] { result = work(); });
  thread->start();
  waitFor([&] { return thread->isFinished(); }, timeoutMs);
  thread->wait();
  delete thread;
  return result;
}

// One HTTP answer, split into status, head and body.
struct HttpReply {
  int status = 0;
  QByteArray head;
  QByteArray body;
  QByteArray header(const QByteArray &name) const {
    for (const QByteArray &line : head.split('\n'))
      if (line.toLower().startsWith(name.toLower() + ":"))
        return line.mid(name.size() + 1).trimmed();
    return QByteArray();
  }
};

// Undoes the chunked transfer coding of a body.
inline QByteArray dechunk(const QByteArray &body) {
  QByteArray out;
  int at = 0;
  while (at < body.size()) {
    const int end = body.indexOf("\r\n", at);
    const int size = end < 0 ? 0 : body.mid(at, end - at).toInt(nullptr, 16);
    if (size == 0)
      break;
    out += body.mid(end + 2, size);
    at = end + 2 + size + 2;
  }
  return out;
}

// Reads an answer until the server closes the connection (or stays silent
// for readTimeoutMs) and splits it.
inline HttpReply readReply(QTcpSocket &socket, int readTimeoutMs) {
  QByteArray all;
  while (socket.waitForReadyRead(readTimeoutMs))
    all += socket.readAll();
  all += socket.readAll();
  HttpReply reply;
  const int split = all.indexOf("\r\n\r\n");
  reply.head = all.left(split);
  reply.body = all.mid(split + 4);
  reply.status = all.mid(9, 3).toInt();
  if (reply.header("Transfer-Encoding") == "chunked")
    reply.body = dechunk(reply.body);
  return reply;
}

// A GET on a connection of its own to a server on loopback, sent from a
// thread of its own so that a server living on this thread keeps running.
inline HttpReply httpGet(quint16 port, const QByteArray &target,
                         const QByteArray &host = "localhost:36680", int readTimeoutMs = 3000) {
  return onHandlerThread<HttpReply>(
      [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
        socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        return readReply(socket, readTimeoutMs);
      },
      readTimeoutMs + 12000);
}

} // namespace vuritest
