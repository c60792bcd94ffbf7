#include <quarlo/httpsessionstore.h>

#include <QDateTime>
#include <QSettings>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

namespace quarlo {
namespace {

constexpr int kCleanupIntervalMs = 60000;

} // namespace

HttpSessionStore::HttpSessionStore(const QSettings *settings, QObject *parent)
    : QObject(parent),
      cookieName(settings->value(QStringLiteral("cookieName"), QStringLiteral("sessionid")).toByteArray()),
      cookiePath(settings->value(QStringLiteral("cookiePath")).toByteArray()),
      cookieComment(settings->value(QStringLiteral("cookieComment")).toByteArray()),
      cookieDomain(settings->value(QStringLiteral("cookieDomain")).toByteArray()),
      expirationTime(settings->value(QStringLiteral("expirationTime"), 3600000).toLongLong()) {
  connect(&cleanupTimer, &QTimer::timeout, this, &HttpSessionStore::removeExpired);
  cleanupTimer.start(kCleanupIntervalMs);
}

HttpSessionStore::~HttpSessionStore() = default;

HttpCookie HttpSessionStore::sessionCookie(const QByteArray &id) const {
  return HttpCookie(cookieName, id, int(expirationTime / 1000), cookiePath, cookieComment, cookieDomain);
}

HttpSession HttpSessionStore::getSession(HttpRequest &request, HttpResponse &response, bool allowCreate) {
  QMutexLocker lock(&mutex);
  const QByteArray id = request.getCookie(cookieName);
  auto it = sessions.find(id);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (it != sessions.end() && now - it->getLastAccess() <= expirationTime) {
    it->setLastAccess();
    response.setCookie(sessionCookie(id));
    return *it;
  }
  if (it != sessions.end())
    sessions.erase(it);
  if (!allowCreate)
    return HttpSession();
  const HttpSession session = HttpSession::create();
  sessions.insert(session.getId(), session);
  response.setCookie(sessionCookie(session.getId()));
  return session;
}

HttpSession HttpSessionStore::getSession(const QByteArray &id) {
  QMutexLocker lock(&mutex);
  auto it = sessions.find(id);
  if (it == sessions.end())
    return HttpSession();
  it->setLastAccess();
  return *it;
}

void HttpSessionStore::removeSession(const HttpSession &session) {
  QMutexLocker lock(&mutex);
  sessions.remove(session.getId());
}

int HttpSessionStore::sessionCount() const {
  QMutexLocker lock(&mutex);
  return sessions.size();
}

void HttpSessionStore::removeExpired() {
  QMutexLocker lock(&mutex);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (now - it->getLastAccess() > expirationTime)
      it = sessions.erase(it);
    else
      ++it;
  }
}

} // namespace quarlo
