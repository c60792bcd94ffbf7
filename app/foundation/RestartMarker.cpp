#include "RestartMarker.h"

#include <QDir>
#include <QFile>

#include "AppLog.h"

QString restartMarkerPath() { return appDataFolder() + QStringLiteral("razoza_reboot"); }

bool writeRestartMarker() {
  QDir().mkpath(appDataFolder());
  QFile marker(restartMarkerPath());
  const bool ok = marker.open(QIODevice::WriteOnly | QIODevice::Truncate);
  marker.close();
  return ok;
}
