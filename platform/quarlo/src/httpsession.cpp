#include <quarlo/httpsession.h>

#include <QDateTime>
#include <QMutex>
#include <QRandomGenerator>

namespace quarlo {

struct HttpSessionData {
  QByteArray id;
  qint64 lastAccess = 0;
  mutable QMutex mutex;
  QMap<QByteArray, QVariant> values;
};

HttpSession HttpSession::create() {
  // 128 random bits from the system source: a session id must not be guessable.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  HttpSession session;
  session.data.reset(new HttpSessionData);
  session.data->id = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
  session.setLastAccess();
  return session;
}

QByteArray HttpSession::getId() const { return data ? data->id : QByteArray(); }

void HttpSession::set(const QByteArray &key, const QVariant &value) {
  if (!data)
    return;
  QMutexLocker lock(&data->mutex);
  data->values.insert(key, value);
}

void HttpSession::remove(const QByteArray &key) {
  if (!data)
    return;
  QMutexLocker lock(&data->mutex);
  data->values.remove(key);
}

QVariant HttpSession::get(const QByteArray &key) const {
  if (!data)
    return QVariant();
  QMutexLocker lock(&data->mutex);
  return data->values.value(key);
}

bool HttpSession::contains(const QByteArray &key) const {
  if (!data)
    return false;
  QMutexLocker lock(&data->mutex);
  return data->values.contains(key);
}

QMap<QByteArray, QVariant> HttpSession::getAll() const {
  if (!data)
    return {};
  QMutexLocker lock(&data->mutex);
  return data->values;
}

qint64 HttpSession::getLastAccess() const {
  if (!data)
    return 0;
  QMutexLocker lock(&data->mutex);
  return data->lastAccess;
}

void HttpSession::setLastAccess() {
  if (!data)
    return;
  QMutexLocker lock(&data->mutex);
  data->lastAccess = QDateTime::currentMSecsSinceEpoch();
}

} // namespace quarlo
