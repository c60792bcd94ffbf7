#include "IfIniSettings.h"

#include <QFile>
#include <QSettings>

#include "AppLog.h"
#include "RegularFile.h"

QString IfIniSettings::filePath(const QString &fileName) {
  return appDataFolder() + fileName + QStringLiteral(".ini");
}

void IfIniSettings::setValue(const QString &fileName, const QString &group, const QString &key,
                             const QVariant &value) {
  // Something other than a file in its place is neither read nor replaced.
  if (!vuri::sys::isRegularOrAbsent(filePath(fileName)))
    return;
  QSettings settings(filePath(fileName), QSettings::IniFormat);
  settings.setValue(group + QLatin1Char('/') + key, value);
}

QVariant IfIniSettings::value(const QString &fileName, const QString &group, const QString &key,
                              const QVariant &defaultValue) const {
  if (!vuri::sys::isRegularOrAbsent(filePath(fileName)))
    return defaultValue;
  const QSettings settings(filePath(fileName), QSettings::IniFormat);
  return settings.value(group + QLatin1Char('/') + key, defaultValue);
}

bool IfIniSettings::exists(const QString &fileName) const { return QFile::exists(filePath(fileName)); }
