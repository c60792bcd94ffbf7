#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMultiMap>

#include <quarlo/httprequest.h>

class QTemporaryFile;

namespace quarlo {

struct HttpRequestPrivate {
  QHostAddress peer;
  QByteArray method;
  QByteArray path;
  QByteArray rawPath;
  QByteArray version;
  QMultiMap<QByteArray, QByteArray> headers; // lower-case names
  QMultiMap<QByteArray, QByteArray> parameters;
  QByteArray body;
  QMap<QByteArray, QByteArray> cookies;
  QMap<QByteArray, QTemporaryFile *> uploads; // children of the request

  static HttpRequestPrivate &of(HttpRequest &request) { return *request.d; }
};

// Percent-decoding of a query or form component ('+' is a blank).
QByteArray decodeFormComponent(QByteArray text);
// Adds the "name=value&..." pairs of text to parameters.
void parseUrlEncoded(const QByteArray &text, QMultiMap<QByteArray, QByteArray> &parameters);

} // namespace quarlo
