#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <quarlo/httpcookie.h>
#include <quarlo/httpsession.h>

class QSettings;

namespace quarlo {

class HttpRequest;
class HttpResponse;

// Sessions keyed by the cookie "cookieName" (default "sessionid"); a session
// unused for "expirationTime" ms (default 3600000) is dropped.
class HttpSessionStore : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(HttpSessionStore)
public:
  // settings is positioned on the sessions group; read here, not kept.
  explicit HttpSessionStore(const QSettings *settings, QObject *parent = nullptr);
  ~HttpSessionStore() override;

  // The session named by the request's cookie, whose cookie the response
  // then renews; else a new session with its cookie when allowCreate, else
  // a null session.
  HttpSession getSession(HttpRequest &request, HttpResponse &response, bool allowCreate = true);
  HttpSession getSession(const QByteArray &id);
  void removeSession(const HttpSession &session);
  int sessionCount() const;

private:
  void removeExpired();
  HttpCookie sessionCookie(const QByteArray &id) const;

  QByteArray cookieName;
  QByteArray cookiePath;
  QByteArray cookieComment;
  QByteArray cookieDomain;
  qint64 expirationTime;
  QTimer cleanupTimer;
  mutable QMutex mutex;
  QMap<QByteArray, HttpSession> sessions;
};

} // namespace quarlo
