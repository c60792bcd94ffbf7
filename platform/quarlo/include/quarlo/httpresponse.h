#pragma once

#include <QByteArray>
#include <memory>

#include <quarlo/httpcookie.h>

namespace quarlo {

struct ConnectionHandlerPrivate;
struct HttpResponsePrivate;

// The answer to one request, written to the connection as the handler goes.
// The first write() sends the status line and the headers. A body written in
// one last part gets a Content-Length; a body written in several parts is
// sent chunked (HTTP/1.1) or ended by closing the connection (HTTP/1.0).
// When service() returns without the last part, the connection handler ends
// the response: a handler that wrote nothing answers an empty 200.
class HttpResponse {
  Q_DISABLE_COPY(HttpResponse)
public:
  ~HttpResponse();

  // Replaces an earlier value of the same name (compared case-insensitively).
  void setHeader(const QByteArray &name, const QByteArray &value);
  void setHeader(const QByteArray &name, int value);
  QByteArray getHeader(const QByteArray &name) const;

  // An empty description takes the standard reason text of the code.
  void setStatus(int statusCode, const QByteArray &description = QByteArray());
  int getStatusCode() const;

  void setCookie(const HttpCookie &cookie);

  // Sends 303 to url and ends the response.
  void redirect(const QByteArray &url);

  // Copies data out before it returns, so the caller may free it at once.
  void write(const QByteArray &data, bool lastPart = false);
  bool hasSentLastPart() const;

  // Holds back everything written and sends it delayMs later. The handler's
  // thread and its place in the pool are free meanwhile: a plain connection
  // waits on the listener's thread (a TLS one, or one with a request already
  // behind this one, on its handler's event loop). Call before the first
  // write, for a short answer written whole before service() returns; a
  // client that does not take the answer then is cut.
  void sendAfter(int delayMs);

  // False once the client has gone.
  bool isConnected() const;

  // Marks the answer as a refusal of a peer that may not make the request;
  // word is the refusal as the answer tells it ("NOT_LOGIN"). Such requests
  // are logged in summary per peer (the first whole, with word; the others
  // counted), so that a flood of them cannot push the rest out of the log.
  void markRefusal(const QByteArray &word);

private:
  friend struct ConnectionHandlerPrivate;
  explicit HttpResponse(std::unique_ptr<HttpResponsePrivate> d);
  std::unique_ptr<HttpResponsePrivate> d;
};

} // namespace quarlo
