#include <quarlo/httpconnectionhandler.h>

#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <quarlo/httpconnectionhandlerpool.h>
#include <quarlo/httprequest.h>
#include <quarlo/httprequesthandler.h>
#include <quarlo/httpresponse.h>
#include <quarlo/refusallog.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connectionpool_p.h"
#include "httprequest_p.h"
#include "httpresponse_p.h"
#include "listenerconfig.h"
#include "requestlog.h"
#include "requestparser.h"

namespace quarlo {
namespace {

// How long a connection that is being closed may still send before it is cut.
constexpr int kCloseLingerMs = 2000;

// What a socket object takes in from its peer before its owner reads it: a
// connection whose handler is not reading (its answer is held, or its
// request is being served) is held back by TCP instead of filling memory.
// A read of this size keeps a body streaming at full speed.
constexpr qint64 kReadBufferBytes = 64 * 1024;

} // namespace

struct ConnectionHandlerPrivate {
  ConnectionHandlerPrivate(HttpConnectionHandler *q, ConnectionPoolPrivate *pool,
                           const ListenerConfig &config, HttpRequestHandler *requestHandler)
      : q(q), pool(pool), config(config), requestHandler(requestHandler),
        limits{config.maxRequestSize, config.maxMultiPartSize}, readTimer(new QTimer(q)),
        headTimer(new QTimer(q)), holdTimer(new QTimer(q)) {}

  void startConnection(qintptr fd);
  // Makes the socket object for fd and starts reading (or the TLS session).
  void takeSocket(qintptr fd);
  // Watches a TLS connection that has sent nothing yet for its first byte.
  void awaitFirstByte(qintptr fd);
  qintptr stopAwaiting(); // the watched connection's descriptor
  void onReadyRead();
  void processInput();
  void beginRequest();
  // The head of a request with a body has come: the request handler admits
  // its body as a form or an upload, or refuses it from the head, and the
  // connection ends then, as it does for a body past what it is admitted for.
  bool admitHead();
  bool admitWholeRequest();
  void logLine();
  void serveRequest();
  // Sends what a handler wrote into response (now or held), then goes on
  // with the connection or closes it.
  void finishResponse(HttpResponse &response);
  HttpResponse makeResponse();
  void answerLater(const QByteArray &answer, int delayMs, bool closeAfter);
  void sendHeldAnswer();
  void afterRequest();
  void refuse(int status, const char *reason);
  // Sends lastWords and what is pending, then closes.
  void closeGracefully(const QByteArray &lastWords = QByteArray());
  void finishConnection(); // does nothing when there is no connection
  void yieldConnection();
  // Writes data and pushes it to the client at once. False when the client
  // has gone; the caller then finishes the connection.
  bool sendNow(const QByteArray &data);
  // Writes data and waits until the socket has passed on all it holds. False
  // when the client has gone or took nothing for the read time-out.
  bool writeOut(const QByteArray &data = QByteArray());
  // Lets go of the socket object; the connection lives on only in a
  // duplicate of its descriptor, if the caller made one.
  void dropSocket();
  // The connection has left this handler. A waiting one is taken on the next
  // turn of the event loop, so no code that worked on the last connection
  // finds another in its place.
  void release();
  void resetRequest();

  HttpConnectionHandler *q;
  ConnectionPoolPrivate *pool;
  const ListenerConfig config;
  HttpRequestHandler *requestHandler;
  const RequestLimits limits;
  QThread thread;
  QTimer *readTimer;
  // A request head (and a TLS handshake before the first) must be whole
  // within the read time-out from its first byte, however its bytes trickle
  // in: a slow client holds a handler no longer than that.
  QTimer *headTimer;
  QTimer *holdTimer; // a held answer kept on this handler
  QTcpSocket *socket = nullptr;
  // A TLS connection gets its session only with its first byte: until then
  // it can be parked as a plain one can, and one that has gone costs no
  // session at all.
  qintptr silentFd = -1;
  QSocketNotifier *firstByte = nullptr;
  QByteArray input;
  // The parser refers to the request, so it is declared after it.
  std::unique_ptr<HttpRequest> request;
  std::unique_ptr<RequestParser> parser;
  // The handler's own code is at work on the connection: serving a request
  // (whose nested event loops may deliver the socket's signals), or writing
  // to or waiting on the socket (which emits them from inside the call).
  // Meanwhile a client that leaves is only marked in peerGone and what it
  // sends stays in the socket, so the work never finds its socket gone; it
  // ends the connection itself once it is done.
  bool working = false;
  bool peerGone = false; // the client left while the handler was working
  bool spoke = false;    // the client has sent something on this handler
  bool draining = false; // closing: what the client still sends is dropped
  bool continueSent = false;
  // The request line is logged once the head has been judged: a request
  // refused from its head (HttpResponse::markRefusal) is logged in summary.
  bool logged = false;
  bool judged = false; // admitHead has seen the request
  bool holding = false; // an answer waits in heldAnswer; nothing more is read meanwhile
  QByteArray heldAnswer;
  bool heldCloseAfter = false;
};

HttpConnectionHandler::HttpConnectionHandler(ConnectionPoolPrivate *pool, const ListenerConfig &config,
                                             HttpRequestHandler *requestHandler)
    : d(new ConnectionHandlerPrivate(this, pool, config, requestHandler)) {
  d->readTimer->setSingleShot(true);
  d->headTimer->setSingleShot(true);
  connect(d->headTimer, &QTimer::timeout, this, [this] {
    if (!d->working) // work on the connection ends it itself when done
      d->finishConnection();
  });
  d->holdTimer->setSingleShot(true);
  d->holdTimer->setTimerType(Qt::PreciseTimer); // a held answer never goes early
  connect(d->holdTimer, &QTimer::timeout, this, [this] { d->sendHeldAnswer(); });
  connect(d->readTimer, &QTimer::timeout, this, [this] {
    if (d->working)
      return;
    // Idle too long, or a closing client that does not go: cut it.
    d->finishConnection();
  });
  d->thread.setObjectName(QStringLiteral("HttpConnectionHandler"));
  moveToThread(&d->thread);
  d->thread.start();
}

HttpConnectionHandler::~HttpConnectionHandler() {
  if (d->thread.isRunning()) {
    QMetaObject::invokeMethod(this, [this] { shutDown(); }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
  }
}

void HttpConnectionHandler::shutDown() {
  d->readTimer->stop();
  d->headTimer->stop();
  d->holdTimer->stop();
  if (d->silentFd >= 0)
    ::close(int(d->stopAwaiting()));
  d->resetRequest();
  if (d->socket)
    d->socket->disconnect(this); // its closing must not call back into a handler that goes
  delete d->socket;
  d->socket = nullptr;
  // Back to the owner's thread, so that the owner can delete this object.
  moveToThread(d->pool->q->thread());
}

bool HttpConnectionHandler::isRunning() const { return d->thread.isRunning(); }

void HttpConnectionHandler::startConnection(qintptr socketDescriptor) {
  d->startConnection(socketDescriptor);
}

void HttpConnectionHandler::yieldIfIdle() {
  if (d->silentFd >= 0 && d->pool->hasWaitingFor(this)) {
    const qintptr fd = d->stopAwaiting();
    d->readTimer->stop();
    d->release();
    d->pool->park(fd, true);
  } else if (d->socket && !d->working && !d->holding && !d->parser && !d->draining && !d->pool->tls &&
             d->pool->hasWaitingFor(this)) {
    d->yieldConnection(); // clears the request through releaseHandler()
  } else {
    d->pool->yieldDeclined(this);
  }
}

void HttpConnectionHandler::slotManualFWUpdate() {
  d->requestHandler->serviceNotice(QStringLiteral("FW Update Start"));
}

void ConnectionHandlerPrivate::startConnection(qintptr fd) {
  peerGone = false;
  spoke = false;
  draining = false;
  input.clear();
  if (pool->tls) {
    char byte;
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      awaitFirstByte(fd);
      return;
    }
    if (n <= 0) { // gone before it said a word
      ::close(int(fd));
      release();
      return;
    }
  }
  takeSocket(fd);
}

void ConnectionHandlerPrivate::awaitFirstByte(qintptr fd) {
  silentFd = fd;
  firstByte = new QSocketNotifier(fd, QSocketNotifier::Read, q);
  QObject::connect(firstByte, &QSocketNotifier::activated, q, [this] { takeSocket(stopAwaiting()); });
  readTimer->start(config.readTimeout);
  pool->setIdle(q, true);
}

qintptr ConnectionHandlerPrivate::stopAwaiting() {
  // The notifier lets go of fd before a socket object takes it.
  firstByte->setEnabled(false);
  firstByte->deleteLater();
  firstByte = nullptr;
  const qintptr fd = silentFd;
  silentFd = -1;
  return fd;
}

void ConnectionHandlerPrivate::takeSocket(qintptr fd) {
  QSslSocket *sslSocket = pool->tls ? new QSslSocket(q) : nullptr;
  socket = sslSocket ? sslSocket : new QTcpSocket(q);
  if (!socket->setSocketDescriptor(fd)) {
    qWarning("HttpConnectionHandler: cannot take socket: %s", qPrintable(socket->errorString()));
    ::close(int(fd));
    delete socket;
    socket = nullptr;
    release();
    return;
  }
  // Answers are written whole; waiting to coalesce them only adds latency.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // For a TLS socket this bounds the decrypted bytes and the encrypted ones
  // beneath them alike.
  socket->setReadBufferSize(kReadBufferBytes);
  QObject::connect(socket, &QTcpSocket::readyRead, q, [this] { onReadyRead(); });
  QObject::connect(socket, &QTcpSocket::disconnected, q, [this] {
    if (working)
      peerGone = true;
    else
      finishConnection();
  });
  readTimer->start(config.readTimeout);
  if (sslSocket) {
    pool->setIdle(q, false); // a session cannot be parked
    headTimer->start(config.readTimeout); // the handshake is part of the first head
    sslSocket->setSslConfiguration(pool->sslConfiguration);
    sslSocket->startServerEncryption(); // may end the connection at once: the last use here
  }
}

void ConnectionHandlerPrivate::onReadyRead() {
  if (working || holding || !socket)
    return; // read once the work on the connection, or the held answer, is done
  if (draining) {
    socket->readAll();
    return;
  }
  pool->setIdle(q, false);
  spoke = true;
  input += socket->readAll();
  processInput();
}

void ConnectionHandlerPrivate::beginRequest() {
  request.reset(new HttpRequest(socket->peerAddress()));
  QObject::connect(request.get(), &HttpRequest::ManualFWUpdate, q,
                   &HttpConnectionHandler::slotManualFWUpdate);
  parser.reset(new RequestParser(*request, limits));
  continueSent = false;
  logged = false;
  judged = false;
}

void ConnectionHandlerPrivate::resetRequest() {
  headTimer->stop();
  parser.reset();
  request.reset();
}

void ConnectionHandlerPrivate::processInput() {
  while (!input.isEmpty() && socket && !draining && !holding) {
    if (!parser) {
      beginRequest();
      if (!headTimer->isActive())
        headTimer->start(config.readTimeout);
    }
    std::size_t used = 0;
    const RequestParser::Status status = parser->feed(input.constData(), std::size_t(input.size()), used);
    input.remove(0, int(used));
    if (parser->headerDone())
      headTimer->stop(); // a body is read on the idle time-out alone
    switch (status) {
    case RequestParser::Status::NeedMore:
      readTimer->start(config.readTimeout);
      return;
    case RequestParser::Status::HeadDone:
      judged = true;
      if (!admitHead())
        return;
      readTimer->start(config.readTimeout);
      if (parser->expectsContinue() && !continueSent) {
        continueSent = true;
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
      }
      break;
    case RequestParser::Status::Complete:
      // A request without a body is judged from its head here, so that
      // every refusal from the head is made, and logged, in one place.
      if (!judged && !admitWholeRequest())
        break;
      logLine();
      serveRequest();
      break;
    case RequestParser::Status::TooLarge:
      refuse(413, "Payload Too Large");
      return;
    case RequestParser::Status::FieldsTooLarge:
      refuse(431, "Request Header Fields Too Large");
      return;
    case RequestParser::Status::BadRequest:
      refuse(400, "Bad Request");
      return;
    case RequestParser::Status::StorageFailed:
      refuse(500, "Internal Server Error");
      return;
    }
  }
  if (socket && !draining && !holding && !parser)
    afterRequest();
}

HttpResponse ConnectionHandlerPrivate::makeResponse() {
  auto responseData = std::make_unique<HttpResponsePrivate>();
  responseData->socket = socket;
  responseData->http11 = HttpRequestPrivate::of(*request).version == "HTTP/1.1";
  responseData->headRequest = parser->isHead();
  responseData->closeAfter = !parser->keepAlive();
  responseData->writeTimeout = config.readTimeout;
  return HttpResponse(std::move(responseData));
}

bool ConnectionHandlerPrivate::admitHead() {
  HttpResponse response = makeResponse();
  // A refusal is the last thing on the connection: the body is never read.
  response.d->closeAfter = true;
  HttpRequestHandler::Body body;
  {
    const QScopedValueRollback<bool> work(working, true);
    body = requestHandler->admitHead(*request, response);
  }
  if (body != HttpRequestHandler::Body::Refused) {
    logLine(); // before the body, which may take long to come
    const RequestParser::Body as =
        body == HttpRequestHandler::Body::Upload ? RequestParser::Body::Upload : RequestParser::Body::Form;
    if (parser->admitBody(as) != RequestParser::Status::TooLarge)
      return true;
    // Past what it is admitted for: refused from its Content-Length, before
    // any of it is read or a "100 Continue" invites it.
    refuse(413, "Payload Too Large");
    return false;
  }
  readTimer->stop();
  input.clear();
  finishResponse(response);
  return false;
}

bool ConnectionHandlerPrivate::admitWholeRequest() {
  judged = true;
  HttpResponse response = makeResponse();
  HttpRequestHandler::Body body;
  {
    const QScopedValueRollback<bool> work(working, true);
    body = requestHandler->admitHead(*request, response);
  }
  if (body != HttpRequestHandler::Body::Refused)
    return true;
  // Nothing is left unread: the connection stays open as it would for an
  // answer from service().
  readTimer->stop();
  finishResponse(response);
  return false;
}

void ConnectionHandlerPrivate::logLine() {
  if (logged || !parser || !parser->headerDone())
    return;
  logged = true;
  const HttpRequestPrivate &r = HttpRequestPrivate::of(*request);
  logRequestLine(r.peer, r.rawPath, loggedRequestLine(r.method, r.rawPath, r.version));
}

void ConnectionHandlerPrivate::serveRequest() {
  readTimer->stop();
  HttpResponse response = makeResponse();
  {
    const QScopedValueRollback<bool> work(working, true);
    requestHandler->service(*request, response);
  }
  finishResponse(response);
}

void ConnectionHandlerPrivate::finishResponse(HttpResponse &response) {
  if (!response.d->refusal.isEmpty()) {
    const HttpRequestPrivate &r = HttpRequestPrivate::of(*request);
    noteRefusedRequest(*pool->refusals, r.peer, loggedRequestLine(r.method, r.rawPath, r.version),
                       response.d->refusal);
    logged = true;
  }
  logLine();
  {
    const QScopedValueRollback<bool> work(working, true);
    if (!response.hasSentLastPart())
      response.write(QByteArray(), true);
    // The answer goes out now rather than on the next turn of the event loop.
    if (response.d->sendDelayMs == 0 && !peerGone)
      socket->flush();
  }
  resetRequest();
  if (peerGone)
    finishConnection();
  else if (response.d->sendDelayMs > 0)
    answerLater(response.d->held, response.d->sendDelayMs, response.d->closeAfter);
  else if (response.d->closeAfter)
    closeGracefully();
  else if (socket->bytesAvailable() > 0)
    input += socket->readAll(); // pipelined while the request was served
}

void ConnectionHandlerPrivate::answerLater(const QByteArray &answer, int delayMs, bool closeAfter) {
  if (!pool->tls && input.isEmpty() && socket->bytesAvailable() == 0) {
    if (!writeOut()) {
      finishConnection();
      return;
    }
    if (socket->bytesAvailable() == 0) { // nothing came while the last answer went out
      // The listener's thread sends the answer when its time has come; this
      // handler is free for other connections meanwhile.
      const int heldFd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
      dropSocket();
      if (heldFd >= 0)
        pool->answerLater(heldFd, answer, delayMs, closeAfter);
      release();
      return;
    }
  }
  // A TLS session cannot leave its handler, and a request read behind this
  // one must wait for this answer: the answer waits here, on the event loop.
  holding = true;
  heldAnswer = answer;
  heldCloseAfter = closeAfter;
  pool->setIdle(q, false);
  holdTimer->start(delayMs);
}

void ConnectionHandlerPrivate::sendHeldAnswer() {
  holding = false;
  if (!socket)
    return;
  const bool sent = sendNow(heldAnswer);
  heldAnswer.clear();
  if (!sent) {
    finishConnection();
  } else if (heldCloseAfter) {
    closeGracefully();
  } else {
    input += socket->readAll();
    processInput(); // what came meanwhile, then the idle wait
  }
}

void ConnectionHandlerPrivate::afterRequest() {
  readTimer->start(config.readTimeout);
  if (pool->tls)
    return; // a TLS session stays with its handler
  if (pool->hasWaitingFor(q))
    yieldConnection();
  else
    pool->setIdle(q, true);
}

void ConnectionHandlerPrivate::refuse(int status, const char *reason) {
  logLine();
  const QByteArray refused = QByteArray::number(status) + ' ' + reason;
  pool->refusals->note(socket->peerAddress(), "HttpConnectionHandler: refused requests with " + refused,
                       "HttpConnectionHandler: refused a request from " + socket->peerAddress().toString().toLatin1() +
                           " with " + refused,
                       QtWarningMsg);
  closeGracefully("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

bool ConnectionHandlerPrivate::sendNow(const QByteArray &data) {
  const QScopedValueRollback<bool> work(working, true);
  socket->write(data);
  socket->flush();
  return !peerGone;
}

bool ConnectionHandlerPrivate::writeOut(const QByteArray &data) {
  const QScopedValueRollback<bool> work(working, true);
  if (!data.isEmpty())
    socket->write(data);
  while (!peerGone && socket->bytesToWrite() > 0)
    if (!socket->waitForBytesWritten(config.readTimeout))
      return false;
  return !peerGone;
}

void ConnectionHandlerPrivate::closeGracefully(const QByteArray &lastWords) {
  resetRequest();
  input.clear();
  draining = true;
  // A full read buffer would keep the socket from reading on and seeing
  // the client's close.
  socket->readAll();
  readTimer->start(qMin(config.readTimeout, kCloseLingerMs));
  if (pool->tls) {
    {
      // The session sends what is pending, then its close notice.
      const QScopedValueRollback<bool> work(working, true);
      if (!lastWords.isEmpty())
        socket->write(lastWords);
      socket->disconnectFromHost();
    }
    if (peerGone)
      finishConnection();
    return;
  }
  // Half-close and drop what still comes, so the client reads the whole
  // answer instead of a reset.
  if (!writeOut(lastWords) || ::shutdown(int(socket->socketDescriptor()), SHUT_WR) < 0)
    finishConnection();
}

void ConnectionHandlerPrivate::finishConnection() {
  if (silentFd >= 0) { // idle too long before its first byte
    readTimer->stop();
    ::close(int(stopAwaiting()));
    release();
    return;
  }
  if (!socket)
    return; // already finished
  holdTimer->stop();
  holding = false;
  heldAnswer.clear();
  resetRequest();
  input.clear();
  draining = false;
  dropSocket();
  release();
}

void ConnectionHandlerPrivate::yieldConnection() {
  if (socket->bytesAvailable() == 0 && !writeOut()) {
    finishConnection();
    return;
  }
  if (socket->bytesAvailable() > 0) {
    onReadyRead(); // a request came in, perhaps while the last answer was written out
    return;
  }
  // Keep the connection open past the socket object through a duplicate.
  const int parkedFd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
  dropSocket();
  // The waiting connection this one yields to leaves the count of those
  // that wait before this one joins it.
  release();
  if (parkedFd >= 0)
    pool->park(parkedFd, !spoke);
}

void ConnectionHandlerPrivate::dropSocket() {
  readTimer->stop();
  headTimer->stop();
  socket->disconnect(q); // its closing is no news to this handler
  socket->abort();
  socket->deleteLater();
  socket = nullptr;
}

void ConnectionHandlerPrivate::release() {
  const qintptr next = pool->releaseHandler(q);
  if (next >= 0)
    QMetaObject::invokeMethod(q, [this, next] { startConnection(next); }, Qt::QueuedConnection);
}

} // namespace quarlo
