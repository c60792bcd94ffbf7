#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <quarlo/httpcookie.h>

class QTcpSocket;

namespace quarlo {

struct HttpResponsePrivate {
  // The connection handler keeps it while the request is served: a client
  // that leaves meanwhile only leaves it unconnected.
  QTcpSocket *socket = nullptr;
  bool http11 = true;
  bool headRequest = false;
  bool closeAfter = false; // the connection ends after this response
  int writeTimeout = 10000;

  int status = 200;
  QByteArray reason;
  QList<QPair<QByteArray, QByteArray>> headers;
  QList<HttpCookie> cookies;
  bool sentHeaders = false;
  bool sentLastPart = false;
  bool chunked = false;
  int sendDelayMs = 0; // > 0: what is written is held in `held` and sent later
  QByteArray held;
  QByteArray refusal; // markRefusal's word

  int headerIndex(const QByteArray &name) const;
  void sendHeaders(bool lastPart, int firstPartSize);
  void send(const QByteArray &data);
};

} // namespace quarlo
