#include <quarlo/httpresponse.h>

#include <QTcpSocket>
#include <ostream> // needed by the beast header below
#include <boost/beast/http/status.hpp>

#include "httpresponse_p.h"

namespace quarlo {
namespace {

// Above this many unsent bytes a writer waits, so a large body streams
// instead of piling up in memory.
constexpr qint64 kMaxPendingBytes = 1 << 20;

QByteArray standardReason(int code) {
  const auto text = boost::beast::http::obsolete_reason(boost::beast::http::status(code));
  if (text.empty() || text.front() == '<')
    return "Unknown";
  return QByteArray(text.data(), int(text.size()));
}

} // namespace

int HttpResponsePrivate::headerIndex(const QByteArray &name) const {
  for (int i = 0; i < headers.size(); ++i)
    if (qstricmp(headers.at(i).first.constData(), name.constData()) == 0)
      return i;
  return -1;
}

void HttpResponsePrivate::send(const QByteArray &data) {
  if (sendDelayMs > 0) {
    held += data;
    return;
  }
  if (!socket || socket->state() != QAbstractSocket::ConnectedState)
    return;
  socket->write(data);
  while (socket->bytesToWrite() > kMaxPendingBytes &&
         socket->state() == QAbstractSocket::ConnectedState) {
    if (!socket->waitForBytesWritten(writeTimeout)) {
      socket->abort(); // a client that reads nothing for so long is gone
      return;
    }
  }
}

void HttpResponsePrivate::sendHeaders(bool lastPart, int firstPartSize) {
  const int connection = headerIndex("Connection");
  if (connection >= 0 && headers.at(connection).second.trimmed().toLower() == "close")
    closeAfter = true;
  if (headerIndex("Content-Length") < 0) {
    if (lastPart) {
      headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(firstPartSize)));
    } else if (http11) {
      chunked = true;
      headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    } else {
      closeAfter = true; // an HTTP/1.0 body of unknown length ends with the connection
    }
  }
  if (connection < 0 && closeAfter)
    headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
  else if (connection < 0 && !http11)
    headers.append(qMakePair(QByteArray("Connection"), QByteArray("keep-alive")));

  QByteArray head;
  head.reserve(256);
  head += "HTTP/1.1 " + QByteArray::number(status) + ' ' +
          (reason.isEmpty() ? standardReason(status) : reason) + "\r\n";
  for (const auto &header : qAsConst(headers))
    head += header.first + ": " + header.second + "\r\n";
  for (const HttpCookie &cookie : qAsConst(cookies))
    head += "Set-Cookie: " + cookie.toByteArray() + "\r\n";
  head += "\r\n";
  sentHeaders = true;
  send(head);
}

HttpResponse::HttpResponse(std::unique_ptr<HttpResponsePrivate> d) : d(std::move(d)) {}

HttpResponse::~HttpResponse() = default;

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value) {
  if (d->sentHeaders) {
    qWarning("HttpResponse: header %s set after the headers were sent", name.constData());
    return;
  }
  const int i = d->headerIndex(name);
  if (i >= 0)
    d->headers[i].second = value;
  else
    d->headers.append(qMakePair(name, value));
}

void HttpResponse::setHeader(const QByteArray &name, int value) {
  setHeader(name, QByteArray::number(value));
}

QByteArray HttpResponse::getHeader(const QByteArray &name) const {
  const int i = d->headerIndex(name);
  return i >= 0 ? d->headers.at(i).second : QByteArray();
}

void HttpResponse::setStatus(int statusCode, const QByteArray &description) {
  d->status = statusCode;
  // Line breaks would end the status line early.
  d->reason = QByteArray(description).replace('\r', ' ').replace('\n', ' ');
}

int HttpResponse::getStatusCode() const { return d->status; }

void HttpResponse::setCookie(const HttpCookie &cookie) {
  for (int i = 0; i < d->cookies.size(); ++i) {
    if (d->cookies.at(i).getName() == cookie.getName()) {
      d->cookies[i] = cookie;
      return;
    }
  }
  d->cookies.append(cookie);
}

void HttpResponse::redirect(const QByteArray &url) {
  setStatus(303, "See Other");
  setHeader("Location", url);
  write("Redirect", true);
}

void HttpResponse::write(const QByteArray &data, bool lastPart) {
  if (d->sentLastPart) {
    qWarning("HttpResponse: write after the last part");
    return;
  }
  if (!d->sentHeaders)
    d->sendHeaders(lastPart, data.size());
  if (!data.isEmpty() && !d->headRequest) {
    if (d->chunked)
      d->send(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    else
      d->send(data);
  }
  if (lastPart) {
    if (d->chunked && !d->headRequest)
      d->send("0\r\n\r\n");
    d->sentLastPart = true;
  }
}

bool HttpResponse::hasSentLastPart() const { return d->sentLastPart; }

void HttpResponse::markRefusal(const QByteArray &word) { d->refusal = word; }

void HttpResponse::sendAfter(int delayMs) {
  if (d->sentHeaders) {
    qWarning("HttpResponse: sendAfter() after the headers were sent");
    return;
  }
  d->sendDelayMs = qMax(0, delayMs);
}

bool HttpResponse::isConnected() const {
  return d->socket && d->socket->state() == QAbstractSocket::ConnectedState;
}

} // namespace quarlo
