#include "MjpegServer.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <quarlo/descriptorreserve.h>
#include <quarlo/refusallog.h>
#include <quarlo/requestline.h>
#include <unistd.h>

namespace {

const char kBoundary[] = "--jvframeboundary\r\n";

QByteArray streamHeader() {
  return QByteArrayLiteral("HTTP/1.0 200 OK\r\n"
                           "Server: ZaZozadUzaror\r\n"
                           "Access-Control-Allow-Origin: http://localhost:36680\r\n"
                           "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
                           "Access-Control-Allow-Headers: Content-Type\r\n"
                           "Cache-Control: no-cache, no-store, must-revalidate\r\n"
                           "Pragma: no-cache\r\n"
                           "Expires: 0\r\n"
                           "Content-Type: multipart/x-mixed-replace; boundary=jvframeboundary\r\n"
                           "\r\n");
}

// Position just past the last FF D9 within the last 1024 bytes, or 0.
int pictureEnd(const QByteArray &frame) {
  const int n = frame.size();
  const int lowest = n >= 1027 ? n - 1023 : 3;
  const auto *bytes = reinterpret_cast<const unsigned char *>(frame.constData());
  for (int e = n; e >= lowest; --e) {
    if (bytes[e - 2] == 0xFF && bytes[e - 1] == 0xD9)
      return e;
  }
  return 0;
}

} // namespace

MjpegSocketHandler::MjpegSocketHandler(qintptr descriptor, quarlo::RefusalLog *refusals, QObject *parent)
    : QObject(parent), socket(new QTcpSocket(this)), socketDescriptor(descriptor),
      requestReader(MjpegServer::maxBytesBeforeRequest), refusals(refusals) {
  // Connections are logged once they ask for a stream: each connection that
  // never does would otherwise write its lines, and a flood fill the log.
  if (socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
    socket->setReadBufferSize(MjpegServer::readBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, &MjpegSocketHandler::processHttpRequest);
    connect(socket, &QTcpSocket::disconnected, this, &MjpegSocketHandler::onDisconnected);
    connect(socket, &QTcpSocket::bytesWritten, this, &MjpegSocketHandler::writePending);
    // Counted from the connection's start: a client that sends its request
    // a byte at a time holds its place no longer than a silent one.
    requestDeadline = new QTimer(this);
    requestDeadline->setSingleShot(true);
    connect(requestDeadline, &QTimer::timeout, this, [this] {
      endUnanswered("no request line in time");
      socket->abort(); // the last use here: the server lets this handler go
    });
    requestDeadline->start(MjpegServer::requestTimeoutMs);
  } else {
    qDebug() << "MjpegSocketHandler: failed to set socket descriptor" << descriptor;
    ::close(int(descriptor)); // the socket did not take it
    socket->deleteLater();
    socket = nullptr;
  }
}

bool MjpegSocketHandler::isConnected() const {
  return socket && socket->state() == QAbstractSocket::ConnectedState;
}

void MjpegSocketHandler::disconnectClient() {
  if (!socket)
    return;
  // A stalled client would hold a graceful close open for ever.
  if (socket->bytesToWrite() > 0)
    socket->abort();
  else
    socket->disconnectFromHost();
}

void MjpegSocketHandler::processHttpRequest() {
  if (!socket)
    return;
  if (streaming) {
    // A viewer has nothing more to say once its stream began: what it sends
    // is dropped, so it neither piles up nor counts as a second request.
    socket->readAll();
    return;
  }
  // A viewer's request line comes within its first 8 KB. Of the lines
  // before it only the first is logged: a peer's 8 KB of short lines would
  // be thousands of log lines.
  QByteArray line;
  const auto logLine = [this](const QByteArray &text) {
    qDebug().noquote() << "\x1b[96mMjpegSocketHandler(" << socket->localPort() << "):socket:" << socketDescriptor
                       << ", request:" << text << "\x1b[0m";
  };
  switch (requestReader.read(socket, &line, [&](const QByteArray &skipped, bool first) {
    if (first)
      logLine(skipped);
  })) {
  case quarlo::RequestLineReader::Result::Incomplete:
    return;
  case quarlo::RequestLineReader::Result::TooLong:
    endUnanswered("no request line in the first 8 KB");
    socket->abort(); // the last use here: the server lets this handler go
    return;
  case quarlo::RequestLineReader::Result::Request:
    logLine(line);
    break;
  }
  while (socket->canReadLine()) {
    if (socket->readLine() == "\r\n")
      break;
  }
  streaming = true;
  requestDeadline->stop();
  sendHttpHeader();
  // A client that reset the connection is gone once the header's write
  // failed: it is no viewer, and its handler is already on its way out.
  if (isConnected())
    emit handshakeDone();
}

void MjpegSocketHandler::sendHttpHeader() {
  socket->write(streamHeader());
  socket->flush();
}

void MjpegSocketHandler::logError(const char *what) const {
  qDebug().noquote() << "\x1b[91mMjpegSocketHandler(" << socket->localPort() << "):socket:"
                     << socketDescriptor << "," << what << "\x1b[0m";
}

void MjpegSocketHandler::endUnanswered(const char *why) {
  const QByteArray kind = "MjpegServer(" + QByteArray::number(socket->localPort()) + "): connections closed, " + why;
  if (refusals)
    refusals->note(socket->peerAddress(), kind);
  else
    logError(why);
}

void MjpegSocketHandler::sendFrame(QByteArray &frame) {
  if (!socket)
    return;
  if (frame.size() < 4 || static_cast<unsigned char>(frame[0]) != 0xFF ||
      static_cast<unsigned char>(frame[1]) != 0xD8) {
    logError("invalid jpegData (bad SOI)!");
    return;
  }
  const int end = pictureEnd(frame);
  if (end == 0) {
    logError("invalid jpegData (missing EOI)!");
    return;
  }
  if (end < frame.size())
    frame.truncate(end);
  // The part is built in the one buffer that stays pending or goes out.
  pending.resize(0);
  pending.reserve(frame.size() + 96);
  pending.append(kBoundary);
  pending.append("Content-Type: image/jpeg\r\nContent-Length: ");
  pending.append(QByteArray::number(frame.size()));
  pending.append("\r\n\r\n");
  pending.append(frame);
  pending.append("\r\n");
  writePending();
}

void MjpegSocketHandler::writePending() {
  // A client that does not keep up misses frames instead of queueing them.
  if (!socket || pending.isEmpty() || socket->bytesToWrite() > 0)
    return;
  socket->write(pending);
  pending.clear();
  socket->flush();
}

void MjpegSocketHandler::onDisconnected() {
  if (streaming)
    qDebug().noquote() << "\x1b[91mMjpegSocketHandler: client disconnected, socketDescriptor="
                       << socketDescriptor << "\x1b[0m";
  emit disconnected(this);
}

MjpegServer::MjpegServer(quint16 port, QObject *parent)
    : QTcpServer(parent), refusals(new quarlo::RefusalLog(this)), port(port) {
  quarlo::keepAccepting(this, "MjpegServer");
  // Without its stream server the program still runs; the log must say why
  // the streams are missing.
  if (listen(QHostAddress::LocalHost, port))
    qDebug() << "MjpegServer: listening on port" << serverPort();
  else
    qCritical("MjpegServer: Cannot listen on port %d: %s", int(port), qPrintable(errorString()));
}

void MjpegServer::incomingConnection(qintptr descriptor) {
  const QByteArray name = "MjpegServer(" + QByteArray::number(serverPort()) + ")";
  if (!quarlo::mayKeepConnection(descriptor)) {
    refusals->note(descriptor, name + ": too few free file descriptors, connections closed", QByteArray(),
                   QtWarningMsg);
    ::close(int(descriptor));
    return;
  }
  if (unanswered.size() >= maxUnanswered) {
    MjpegSocketHandler *oldest = unanswered.takeFirst();
    refusals->note(oldest->descriptor(), name + ": connections closed for newer ones, no request");
    oldest->disconnectClient();
  }
  auto *handler = new MjpegSocketHandler(descriptor, refusals, this);
  if (!handler->isConnected()) {
    handler->deleteLater();
    return;
  }
  unanswered.append(handler);
  connect(handler, &MjpegSocketHandler::handshakeDone, this, &MjpegServer::handleClientHandshake);
  connect(handler, &MjpegSocketHandler::disconnected, this, &MjpegServer::handleClientDisconnect);
}

void MjpegServer::handleClientHandshake() {
  auto *sender = qobject_cast<MjpegSocketHandler *>(QObject::sender());
  if (!sender)
    return;
  unanswered.removeOne(sender);
  if (!sender->isConnected())
    return; // it left: handleClientDisconnect has let it go
  disconnectClients();
  qDebug().noquote() << "\x1b[91mMjpegServer(" << port << "): all clients removed\x1b[0m";
  if (!clients.contains(sender)) {
    clients.append(sender);
    qDebug().noquote() << "\x1b[93mMjpegServer(" << port << "): handler added, total clients="
                       << clients.size() << "\x1b[0m";
  }
}

void MjpegServer::handleClientDisconnect(MjpegSocketHandler *handler) {
  const bool viewer = clients.removeAll(handler) > 0;
  unanswered.removeOne(handler);
  handler->deleteLater();
  if (viewer)
    qDebug().noquote() << "\x1b[93mMjpegServer(" << port << "): handler removed, total clients="
                       << clients.size() << "\x1b[0m";
}

void MjpegServer::disconnectClients() {
  // A client that leaves at once takes itself out of the list meanwhile.
  const QList<MjpegSocketHandler *> current = clients;
  for (MjpegSocketHandler *client : current) {
    qDebug().noquote() << "\x1b[91mMjpegServer(" << port << "): disconnect socket:"
                       << client->descriptor() << "\x1b[0m";
    client->disconnectClient();
  }
}

void MjpegServer::sendFrame(QByteArray frame) {
  const QList<MjpegSocketHandler *> current = clients;
  for (MjpegSocketHandler *client : current) {
    if (client->isConnected())
      client->sendFrame(frame);
  }
}
