#pragma once

#include <QByteArray>

namespace quarlo {

// One cookie as sent in a "Set-Cookie" header.
class HttpCookie {
public:
  HttpCookie() = default;
  // maxAge in seconds; a negative value makes a session cookie.
  HttpCookie(const QByteArray &name, const QByteArray &value, int maxAge,
             const QByteArray &path = "/", const QByteArray &comment = QByteArray(),
             const QByteArray &domain = QByteArray(), bool secure = false,
             bool httpOnly = false, const QByteArray &sameSite = QByteArray());

  // The value of a "Set-Cookie" header.
  QByteArray toByteArray() const;

  QByteArray getName() const { return name; }
  QByteArray getValue() const { return value; }
  int getMaxAge() const { return maxAge; }
  QByteArray getPath() const { return path; }
  QByteArray getDomain() const { return domain; }

private:
  QByteArray name;
  QByteArray value;
  QByteArray path;
  QByteArray comment;
  QByteArray domain;
  QByteArray sameSite;
  int maxAge = -1;
  bool secure = false;
  bool httpOnly = false;
};

} // namespace quarlo
