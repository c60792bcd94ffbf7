#pragma once

#include <QString>

class QSettings;

namespace quarlo {

// The listener group of the settings, read once so that handler threads
// never touch the QSettings object.
struct ListenerConfig {
  int listenerIndex = 0;
  QString host;
  int port = 0;
  QString sslKeyFile;  // absolute, or empty
  QString sslCertFile; // absolute, or empty
  int readTimeout = 10000;
  qint64 maxRequestSize = 16000;
  qint64 maxMultiPartSize = 1000000;
  int minThreads = 1;
  int maxThreads = 100;
  int cleanupInterval = 1000;

  static ListenerConfig read(const QSettings &settings, int listenerIndex);
};

// A path from the settings, taken relative to the settings file's folder.
QString resolveSettingsPath(const QSettings &settings, const QString &path);

} // namespace quarlo
