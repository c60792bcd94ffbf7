#pragma once

#include <QTcpServer>

class QSettings;

namespace quarlo {

class HttpConnectionHandlerPool;
class HttpRequestHandler;

// Accepts connections and hands them to a pool of connection handlers.
// Listener index 0 serves plain HTTP on "httpPort" (address "httpHost", else
// "host"); index 1 serves TLS on "httpsPort" (address "httpsHost", else
// "host") when its certificate files load, plain HTTP otherwise. An empty
// address means any address, an absent port a port the system chooses.
// The listener starts listening in its constructor.
class HttpListener : public QTcpServer {
  Q_OBJECT
  Q_DISABLE_COPY(HttpListener)
public:
  // settings is positioned on the listener group; it is read here and not
  // kept. requestHandler is not owned and must outlive the listener.
  HttpListener(const QSettings *settings, HttpRequestHandler *requestHandler,
               QObject *parent = nullptr, int listenerIndex = 0);
  ~HttpListener() override;

  // Binds again after close(); false when the port cannot be bound.
  bool listen();
  void close();

  int listenerIndex() const { return index; }
  HttpConnectionHandlerPool *pool() const { return handlerPool; }

protected:
  void incomingConnection(qintptr socketDescriptor) override;

private:
  const int index;
  QHostAddress address;
  HttpConnectionHandlerPool *handlerPool = nullptr;
};

} // namespace quarlo
