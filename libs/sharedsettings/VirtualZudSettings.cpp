#include "VirtualZudSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "PropertyList.h"

QString userVirtualZudSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/Vuri_Voda/VirtualZudSettings.plist");
}

QString sharedVirtualZudSettingsPath() {
  // The shared preferences folder of the suite, kept in the user's data
  // location on this platform.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Vuri/SharedPreferences/VuriRazoza/VirtualZudSettings.plist");
}

QVariantMap loadUserVirtualZudSettings() {
  return vuri::sys::plist::load(userVirtualZudSettingsPath());
}

bool saveUserVirtualZudSettings(const QVariantMap &settings) {
  const QString path = userVirtualZudSettingsPath();
  // A missing file is written anew; one that exists must have been readable.
  bool readable = true;
  if (QFileInfo::exists(path))
    vuri::sys::plist::load(path, &readable);
  return readable && QDir().mkpath(QFileInfo(path).absolutePath()) && vuri::sys::plist::save(path, settings);
}
