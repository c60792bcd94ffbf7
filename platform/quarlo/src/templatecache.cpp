#include <quarlo/templatecache.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "listenerconfig.h"
#include "safepath.h"

namespace quarlo {

TemplateCache::TemplateCache(const QSettings *settings, QObject *parent)
    : QObject(parent),
      suffix(settings->value(QStringLiteral("suffix"), QStringLiteral(".tpl")).toString()),
      cacheTime(settings->value(QStringLiteral("cacheTime"), 60000).toLongLong()) {
  const QString path = resolveSettingsPath(*settings, settings->value(QStringLiteral("path"), QStringLiteral(".")).toString());
  templatePath = QFileInfo(path).canonicalFilePath();
  const QByteArray encoding = settings->value(QStringLiteral("encoding")).toByteArray();
  codec = encoding.isEmpty() ? nullptr : QTextCodec::codecForName(encoding);
  if (!codec)
    codec = QTextCodec::codecForName("UTF-8");
  cache.setMaxCost(settings->value(QStringLiteral("cacheSize"), 1000000).toInt());
}

TemplateCache::~TemplateCache() = default;

QString TemplateCache::readFile(const QString &relative) const {
  bool forbidden = false;
  const QString file = resolveUnderRoot(templatePath, relative, &forbidden);
  if (forbidden)
    qWarning("TemplateCache: refused template %s", qPrintable(relative));
  QFile source(file);
  if (file.isEmpty() || !source.open(QIODevice::ReadOnly))
    return QString();
  return codec->toUnicode(source.readAll());
}

Template TemplateCache::getTemplate(const QString &templateName, const QString &locales) {
  QStringList candidates;
  for (const QString &item : locales.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString locale = item.section(QLatin1Char(';'), 0, 0).trimmed();
    if (!locale.isEmpty())
      candidates << templateName + QLatin1Char('-') + locale + suffix;
  }
  candidates << templateName + suffix;

  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  QMutexLocker lock(&mutex);
  for (const QString &name : qAsConst(candidates)) {
    const Entry *entry = cache.object(name);
    if (entry && (cacheTime < 1 || now - entry->created < cacheTime))
      return Template(entry->text, name);
    const QString text = readFile(name);
    if (text.isNull())
      continue;
    cache.insert(name, new Entry{text, now}, text.size());
    return Template(text, name);
  }
  qCritical("TemplateCache: cannot find template %s", qPrintable(templateName));
  return Template(QString(), templateName);
}

} // namespace quarlo
