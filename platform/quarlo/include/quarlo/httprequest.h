#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <memory>

class QTemporaryFile;

namespace quarlo {

struct HttpRequestPrivate;

// One received request. Built by the connection handler; handlers only read
// it. Names of headers are looked up case-insensitively; parameters come from
// the query, an url-encoded body and the fields of a multipart body.
class HttpRequest : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(HttpRequest)
public:
  explicit HttpRequest(const QHostAddress &peerAddress, QObject *parent = nullptr);
  ~HttpRequest() override;

  QByteArray getMethod() const;
  // The percent-decoded path, without the query.
  QByteArray getPath() const;
  // The request target exactly as received, query included.
  QByteArray getRawPath() const;
  // "HTTP/1.0" or "HTTP/1.1".
  QByteArray getVersion() const;

  QByteArray getHeader(const QByteArray &name) const;
  QList<QByteArray> getHeaders(const QByteArray &name) const;
  // Keys are lower case.
  QMultiMap<QByteArray, QByteArray> getHeaderMap() const;

  // Empty when absent. For a file field the value is the file name.
  QByteArray getParameter(const QByteArray &name) const;
  QList<QByteArray> getParameters(const QByteArray &name) const;
  QMultiMap<QByteArray, QByteArray> getParameterMap() const;

  // The body, except for a multipart body, which is split into parameters
  // and uploaded files.
  QByteArray getBody() const;

  // The uploaded file of a multipart field, open for reading at its start;
  // nullptr when absent, or when the body was not admitted as an upload
  // (HttpRequestHandler::admitHead). Owned by the request.
  QTemporaryFile *getUploadedFile(const QByteArray &fieldName) const;

  QByteArray getCookie(const QByteArray &name) const;
  QMap<QByteArray, QByteArray> getCookieMap() const;

  // The client's address; an IPv4 peer reads as plain IPv4 ("127.0.0.1")
  // even on a dual-stack listener.
  QHostAddress getPeerAddress() const;

signals:
  // Emitted once the whole multipart body of an upload has been received,
  // before its parts are parsed and before the request is routed.
  void ManualFWUpdate();

private:
  friend struct HttpRequestPrivate;
  std::unique_ptr<HttpRequestPrivate> d;
};

} // namespace quarlo
