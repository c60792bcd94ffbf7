#pragma once

#include <QCache>
#include <QMutex>
#include <QString>

#include <quarlo/httprequesthandler.h>

class QSettings;

namespace quarlo {

// Serves files below the document root "path". Paths that would leave the
// root (a ".." segment, a NUL byte, a symbolic link that points outside) are
// refused with 403; a missing file gets 404; directories are never listed
// (a directory serves its "index.html"). Small files are kept in a cache.
class StaticFileController : public HttpRequestHandler {
  Q_OBJECT
  Q_DISABLE_COPY(StaticFileController)
public:
  // settings is positioned on the docroot group; read here, not kept.
  explicit StaticFileController(const QSettings *settings, QObject *parent = nullptr);
  ~StaticFileController() override;

  void service(HttpRequest &request, HttpResponse &response) override;

  QString documentRoot() const { return docroot; }

private:
  struct CacheEntry {
    QByteArray document;
    QByteArray contentType;
    qint64 created;
  };

  QByteArray contentTypeOf(const QString &fileName) const;

  QString docroot;
  QByteArray encoding;
  int maxAge;
  qint64 maxCachedFileSize;
  qint64 cacheTime;
  QMutex cacheMutex;
  QCache<QString, CacheEntry> cache;
};

} // namespace quarlo
