#pragma once

#include <QObject>
#include <memory>

namespace quarlo {

struct ConnectionHandlerPrivate;
struct ConnectionPoolPrivate;
struct ListenerConfig;
class HttpRequestHandler;

// Serves the requests of one connection at a time on a thread of its own,
// so a request handler may block or run a nested event loop. Created and
// owned by HttpConnectionHandlerPool.
class HttpConnectionHandler : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(HttpConnectionHandler)
public:
  ~HttpConnectionHandler() override;

public slots:
  // Tells the request handler that a multipart upload has arrived.
  void slotManualFWUpdate();

private:
  friend struct ConnectionPoolPrivate;
  HttpConnectionHandler(ConnectionPoolPrivate *pool, const ListenerConfig &config,
                        HttpRequestHandler *requestHandler);

  // False when the system could not start the handler's thread.
  bool isRunning() const;
  // Run on the handler's own thread.
  void startConnection(qintptr socketDescriptor);
  void yieldIfIdle();
  void shutDown();

  std::unique_ptr<ConnectionHandlerPrivate> d;
};

} // namespace quarlo
