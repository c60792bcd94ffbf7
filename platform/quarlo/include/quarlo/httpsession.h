#pragma once

#include <QByteArray>
#include <QMap>
#include <QSharedPointer>
#include <QVariant>

namespace quarlo {

struct HttpSessionData;

// A session: a value handle to data shared by every copy, safe to use from
// several connection threads. A default-constructed session is null.
class HttpSession {
public:
  HttpSession() = default;
  // A new session with a fresh random id.
  static HttpSession create();

  bool isNull() const { return !data; }
  QByteArray getId() const;

  void set(const QByteArray &key, const QVariant &value);
  void remove(const QByteArray &key);
  QVariant get(const QByteArray &key) const;
  bool contains(const QByteArray &key) const;
  QMap<QByteArray, QVariant> getAll() const;

  // Milliseconds since the epoch of the last use through the store.
  qint64 getLastAccess() const;
  void setLastAccess();

private:
  QSharedPointer<HttpSessionData> data;
};

} // namespace quarlo
