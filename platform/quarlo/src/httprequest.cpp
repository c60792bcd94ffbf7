#include <quarlo/httprequest.h>

#include <QTemporaryFile>

#include "httprequest_p.h"

namespace quarlo {

QByteArray decodeFormComponent(QByteArray text) {
  text.replace('+', ' ');
  return QByteArray::fromPercentEncoding(text);
}

void parseUrlEncoded(const QByteArray &text, QMultiMap<QByteArray, QByteArray> &parameters) {
  for (const QByteArray &pair : text.split('&')) {
    if (pair.isEmpty())
      continue;
    const int eq = pair.indexOf('=');
    const QByteArray name = decodeFormComponent(eq < 0 ? pair : pair.left(eq));
    if (name.isEmpty())
      continue;
    parameters.insert(name, eq < 0 ? QByteArray() : decodeFormComponent(pair.mid(eq + 1)));
  }
}

HttpRequest::HttpRequest(const QHostAddress &peerAddress, QObject *parent)
    : QObject(parent), d(new HttpRequestPrivate) {
  bool isV4 = false;
  const quint32 v4 = peerAddress.toIPv4Address(&isV4);
  d->peer = isV4 ? QHostAddress(v4) : peerAddress;
}

HttpRequest::~HttpRequest() = default;

QByteArray HttpRequest::getMethod() const { return d->method; }
QByteArray HttpRequest::getPath() const { return d->path; }
QByteArray HttpRequest::getRawPath() const { return d->rawPath; }
QByteArray HttpRequest::getVersion() const { return d->version; }

QByteArray HttpRequest::getHeader(const QByteArray &name) const {
  return d->headers.value(name.toLower());
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray &name) const {
  return d->headers.values(name.toLower());
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getHeaderMap() const { return d->headers; }

QByteArray HttpRequest::getParameter(const QByteArray &name) const {
  return d->parameters.value(name);
}

QList<QByteArray> HttpRequest::getParameters(const QByteArray &name) const {
  return d->parameters.values(name);
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getParameterMap() const { return d->parameters; }

QByteArray HttpRequest::getBody() const { return d->body; }

QTemporaryFile *HttpRequest::getUploadedFile(const QByteArray &fieldName) const {
  return d->uploads.value(fieldName);
}

QByteArray HttpRequest::getCookie(const QByteArray &name) const { return d->cookies.value(name); }

QMap<QByteArray, QByteArray> HttpRequest::getCookieMap() const { return d->cookies; }

QHostAddress HttpRequest::getPeerAddress() const { return d->peer; }

} // namespace quarlo
