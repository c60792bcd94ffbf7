#pragma once

#include <QObject>
#include <QString>

namespace quarlo {

class HttpRequest;
class HttpResponse;

// Base of every request handler. The connection handler calls service() once
// for each complete request, on its own thread; a handler may block there
// (run a nested event loop, sleep) while it waits for an answer.
class HttpRequestHandler : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(HttpRequestHandler)
public:
  explicit HttpRequestHandler(QObject *parent = nullptr);
  ~HttpRequestHandler() override;

  // Answers one request. The default answers 501.
  virtual void service(HttpRequest &request, HttpResponse &response);

  // A notice from the connection layer, such as "FW Update Start" once a
  // multipart body has arrived. Ignored by default.
  virtual void serviceNotice(const QString &notice);

  // Judges a request from its head (method, target, query parameters,
  // headers, cookies, peer) once the head has arrived and a body follows,
  // before any of the body is read or stored. False refuses it: what the
  // handler wrote into response is the answer, the body is never read and
  // the connection is closed. Runs on the connection handler's thread.
  // The default admits every request.
  virtual bool admitHead(HttpRequest &request, HttpResponse &response);
};

} // namespace quarlo
