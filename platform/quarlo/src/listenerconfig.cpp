#include "listenerconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace quarlo {

QString resolveSettingsPath(const QSettings &settings, const QString &path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path))
    return path;
  const QString base = settings.fileName().isEmpty()
                           ? QDir::currentPath()
                           : QFileInfo(settings.fileName()).absolutePath();
  return QDir::cleanPath(base + QLatin1Char('/') + path);
}

ListenerConfig ListenerConfig::read(const QSettings &settings, int listenerIndex) {
  ListenerConfig c;
  c.listenerIndex = listenerIndex;
  const bool tls = listenerIndex == 1;
  const QString hostKey = tls ? QStringLiteral("httpsHost") : QStringLiteral("httpHost");
  c.host = settings.contains(hostKey) ? settings.value(hostKey).toString()
                                      : settings.value(QStringLiteral("host")).toString();
  c.port = settings.value(tls ? QStringLiteral("httpsPort") : QStringLiteral("httpPort"), 0).toInt();
  if (tls) {
    c.sslKeyFile = resolveSettingsPath(settings, settings.value(QStringLiteral("sslKeyFile")).toString());
    c.sslCertFile = resolveSettingsPath(settings, settings.value(QStringLiteral("sslCertFile")).toString());
  }
  c.readTimeout = settings.value(QStringLiteral("readTimeout"), c.readTimeout).toInt();
  c.maxRequestSize = settings.value(QStringLiteral("maxRequestSize"), c.maxRequestSize).toLongLong();
  c.maxMultiPartSize = settings.value(QStringLiteral("maxMultiPartSize"), c.maxMultiPartSize).toLongLong();
  c.minThreads = qMax(0, settings.value(QStringLiteral("minThreads"), c.minThreads).toInt());
  c.maxThreads = qMax(1, settings.value(QStringLiteral("maxThreads"), c.maxThreads).toInt());
  c.cleanupInterval = qMax(1, settings.value(QStringLiteral("cleanupInterval"), c.cleanupInterval).toInt());
  return c;
}

} // namespace quarlo
