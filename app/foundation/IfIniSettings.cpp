#include "IfIniSettings.h"

#include <QFile>
#include <QSettings>

#include "AppLog.h"

QString IfIniSettings::filePath(const QString &fileName) {
  return appDataFolder() + fileName + QStringLiteral(".ini");
}

void IfIniSettings::setValue(const QString &fileName, const QString &group, const QString &key,
                             const QVariant &value) {
  QSettings settings(filePath(fileName), QSettings::IniFormat);
  settings.setValue(group + QLatin1Char('/') + key, value);
}

QVariant IfIniSettings::value(const QString &fileName, const QString &group, const QString &key,
                              const QVariant &defaultValue) const {
  const QSettings settings(filePath(fileName), QSettings::IniFormat);
  return settings.value(group + QLatin1Char('/') + key, defaultValue);
}

bool IfIniSettings::exists(const QString &fileName) const { return QFile::exists(filePath(fileName)); }
