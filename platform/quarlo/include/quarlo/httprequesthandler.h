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

  // A notice from the connection layer, such as "FW Update Start" once the
  // multipart body of an upload has arrived. Ignored by default.
  virtual void serviceNotice(const QString &notice);

  // What a request whose head has come may send as its body.
  enum class Body {
    // Refused from its head: what the handler wrote into the response is the
    // answer and service() is not called; a body is never read and its
    // connection is closed.
    Refused,
    // At most what maxRequestSize leaves after the head, held in memory; a
    // multipart one is split into parameters there, and its file parts are
    // not kept (getUploadedFile gives nullptr).
    Form,
    // A multipart body of up to maxMultiPartSize, spooled to a temporary
    // file and split into parameters and uploaded files; any other body is
    // bounded as a Form.
    Upload,
  };

  // Judges a request from its head (method, target, query parameters,
  // headers, cookies, peer) once the head has arrived, before any body is
  // read or stored and before its request line is logged; a request without
  // a body is judged too (what it is admitted as is moot). Runs on the
  // connection handler's thread. The default reads every body as a Form:
  // only a request judged an upload may make the server store a large body.
  virtual Body admitHead(HttpRequest &request, HttpResponse &response);
};

} // namespace quarlo
