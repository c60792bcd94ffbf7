#include "RestartMarker.h"

#include <QDir>
#include <QFile>

#include "AppLog.h"
#include "RegularFile.h"

QString restartMarkerPath() { return appDataFolder() + QStringLiteral("razoza_reboot"); }

bool writeRestartMarker() {
  QDir().mkpath(appDataFolder());
  QFile marker(restartMarkerPath());
  const bool ok = vuri::sys::openRegularFile(marker, QIODevice::WriteOnly | QIODevice::Truncate);
  marker.close();
  return ok;
}
