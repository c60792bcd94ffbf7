#pragma once

#include <QCache>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTextCodec>

#include <quarlo/template.h>

class QSettings;

namespace quarlo {

// Loads templates "<name>[-<locale>]<suffix>" from the folder "path" and
// keeps them for "cacheTime" ms, at most "cacheSize" characters in all.
class TemplateCache : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(TemplateCache)
public:
  // settings is positioned on the templates group; read here, not kept.
  explicit TemplateCache(const QSettings *settings, QObject *parent = nullptr);
  ~TemplateCache() override;

  // locales is a list like an "Accept-Language" header ("de-DE,de;q=0.8");
  // the first locale with a file wins, then the file without locale. An
  // empty template when none exists or the name would leave the folder.
  Template getTemplate(const QString &templateName, const QString &locales = QString());

private:
  struct Entry {
    QString text;
    qint64 created;
  };
  QString readFile(const QString &fileName) const;

  QString templatePath;
  QString suffix;
  QTextCodec *codec;
  qint64 cacheTime;
  QMutex mutex;
  QCache<QString, Entry> cache;
};

} // namespace quarlo
