#include "AgentConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include "AppLog.h"

namespace {

quint16 portSetting(const char *key, quint16 fallback) {
  const QString file = agentConfigFile();
  if (file.isEmpty())
    return fallback;
  QSettings settings(file, QSettings::IniFormat);
  bool ok = false;
  const uint port = settings.value(QStringLiteral("agent/") + QLatin1String(key)).toUInt(&ok);
  return ok && port <= 65535 ? static_cast<quint16>(port) : fallback;
}

} // namespace

QString agentConfigFile() {
  const QString override = qEnvironmentVariable("RAZOZA_HTTP_SETTINGS");
  const QString path = !override.isEmpty()
                           ? override
                           : QCoreApplication::applicationDirPath() +
                                 QStringLiteral("/../Resources/etc/httpSettings.ini");
  const QFileInfo info(path);
  return info.isFile() ? info.canonicalFilePath() : QString();
}

AgentPorts agentPorts() {
  AgentPorts ports;
  ports.mjpeg0 = portSetting("mjpegPort0", ports.mjpeg0);
  ports.mjpeg1 = portSetting("mjpegPort1", ports.mjpeg1);
  return ports;
}

quint16 searchUiPort() { return portSetting("searchUiPort", 36683); }

QString appPropertyListPath() { return appDataFolder() + QStringLiteral("Razoza.plist"); }
QString appUpdatedMarkerPath() { return appDataFolder() + QStringLiteral("RAZOZA_UPDATED_FLAG"); }
