#include <quarlo/httplistener.h>

#include <QSettings>
#include <quarlo/descriptorreserve.h>
#include <quarlo/httpconnectionhandlerpool.h>

#include "connectionpool_p.h"

namespace quarlo {
namespace {

QHostAddress addressOf(const QString &host) {
  if (host.isEmpty())
    return QHostAddress::Any;
  if (host == QLatin1String("localhost"))
    return QHostAddress::LocalHost;
  return QHostAddress(host);
}

} // namespace

HttpListener::HttpListener(const QSettings *settings, HttpRequestHandler *requestHandler,
                           QObject *parent, int listenerIndex)
    : QTcpServer(parent), index(listenerIndex),
      handlerPool(new HttpConnectionHandlerPool(settings, requestHandler, listenerIndex, this)) {
  address = addressOf(handlerPool->d->config.host);
  keepAccepting(this, "HttpListener");
  listen();
}

HttpListener::~HttpListener() {
  close();
  delete handlerPool; // before the base class, while this object still exists
  handlerPool = nullptr;
}

bool HttpListener::listen() {
  const int wanted = handlerPool->d->config.port;
  if (wanted < 0 || wanted > 65535 || address.isNull()) {
    qCritical("HttpListener: Cannot bind on port %i: %s", wanted, "invalid address or port");
    return false;
  }
  if (!QTcpServer::listen(address, quint16(wanted))) {
    qCritical("HttpListener: Cannot bind on port %i: %s", wanted, qPrintable(errorString()));
    return false;
  }
  qDebug("[agent]HttpListener: Listening on port %i", int(serverPort()));
  return true;
}

void HttpListener::close() { QTcpServer::close(); }

void HttpListener::incomingConnection(qintptr socketDescriptor) {
  handlerPool->dispatchConnection(socketDescriptor);
}

} // namespace quarlo
