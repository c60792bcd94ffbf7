#include <quarlo/staticfilecontroller.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "listenerconfig.h"
#include "safepath.h"

namespace quarlo {
namespace {

constexpr qint64 kBlockSize = 65536;

} // namespace

StaticFileController::StaticFileController(const QSettings *settings, QObject *parent)
    : HttpRequestHandler(parent),
      encoding(settings->value(QStringLiteral("encoding"), QStringLiteral("UTF-8")).toByteArray()),
      maxAge(settings->value(QStringLiteral("maxAge"), 60000).toInt()),
      maxCachedFileSize(settings->value(QStringLiteral("maxCachedFileSize"), 65536).toLongLong()),
      cacheTime(settings->value(QStringLiteral("cacheTime"), 60000).toLongLong()) {
  cache.setMaxCost(settings->value(QStringLiteral("cacheSize"), 1000000).toInt());
  const QString path = resolveSettingsPath(*settings, settings->value(QStringLiteral("path"), QStringLiteral(".")).toString());
  docroot = QFileInfo(path).canonicalFilePath();
  if (docroot.isEmpty())
    qWarning("StaticFileController: document root %s does not exist", qPrintable(path));
  else
    qDebug("[agent]StaticFileController: docroot=%s, encoding=%s, maxAge=%i", qPrintable(docroot),
           encoding.constData(), maxAge);
}

StaticFileController::~StaticFileController() = default;

QByteArray StaticFileController::contentTypeOf(const QString &fileName) const {
  static const struct {
    const char *suffix;
    const char *type;
    bool text;
  } kTypes[] = {
      {".png", "image/png", false},          {".jpg", "image/jpeg", false},
      {".gif", "image/gif", false},          {".pdf", "application/pdf", false},
      {".txt", "text/plain", true},          {".html", "text/html", true},
      {".htm", "text/html", true},           {".css", "text/css", false},
      {".js", "text/javascript", false},     {".svg", "image/svg+xml", false},
      {".woff", "font/woff", false},         {".woff2", "font/woff2", false},
      {".ttf", "application/x-font-ttf", false}, {".eot", "application/vnd.ms-fontobject", false},
      {".otf", "application/font-otf", false}, {".json", "application/json", false},
      {".xml", "text/xml", false},           {".zip", "application/zip", false},
  };
  for (const auto &entry : kTypes) {
    if (fileName.endsWith(QLatin1String(entry.suffix), Qt::CaseSensitive))
      return entry.text ? QByteArray(entry.type) + "; charset=" + encoding : QByteArray(entry.type);
  }
  qDebug("[agent]StaticFileController: unknown MIME type for filename '%s'", qPrintable(fileName));
  return QByteArray();
}

void StaticFileController::service(HttpRequest &request, HttpResponse &response) {
  const QByteArray path = request.getPath();
  // Checked on the bytes: a NUL would cut the text conversion short.
  bool forbidden = path.contains('\0');
  QString relative = QString::fromUtf8(path);
  if (relative.isEmpty() || relative.endsWith(QLatin1Char('/')))
    relative += QStringLiteral("index.html");
  QString file = forbidden ? QString() : resolveUnderRoot(docroot, relative, &forbidden);
  if (!file.isEmpty() && QFileInfo(file).isDir()) {
    relative += QStringLiteral("/index.html");
    file = resolveUnderRoot(docroot, relative, &forbidden);
  }
  if (forbidden) {
    qWarning("StaticFileController: refused %s", request.getPath().toPercentEncoding("/").constData());
    response.setStatus(403, "forbidden");
    response.write("403 forbidden", true);
    return;
  }
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    response.setStatus(404, "not found");
    response.write("404 not found", true);
    return;
  }

  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  {
    QMutexLocker lock(&cacheMutex);
    const CacheEntry *entry = cache.object(relative);
    if (entry && (cacheTime < 1 || now - entry->created < cacheTime)) {
      const QByteArray document = entry->document;
      const QByteArray type = entry->contentType;
      lock.unlock();
      if (!type.isEmpty())
        response.setHeader("Content-Type", type);
      response.setHeader("Cache-Control", "max-age=" + QByteArray::number(maxAge / 1000));
      response.write(document, true);
      return;
    }
  }

  QFile source(file);
  if (!source.open(QIODevice::ReadOnly)) {
    response.setStatus(403, "forbidden");
    response.write("403 forbidden", true);
    return;
  }
  const QByteArray type = contentTypeOf(relative.section(QLatin1Char('/'), -1));
  if (!type.isEmpty())
    response.setHeader("Content-Type", type);
  response.setHeader("Cache-Control", "max-age=" + QByteArray::number(maxAge / 1000));
  if (source.size() <= maxCachedFileSize) {
    const QByteArray document = source.readAll();
    {
      QMutexLocker lock(&cacheMutex);
      cache.insert(relative, new CacheEntry{document, type, now}, document.size());
    }
    response.write(document, true);
    return;
  }
  response.setHeader("Content-Length", QByteArray::number(source.size()));
  while (!source.atEnd() && response.isConnected()) {
    const QByteArray block = source.read(kBlockSize);
    if (block.isEmpty())
      break;
    response.write(block, source.atEnd());
  }
}

} // namespace quarlo
