#include "AppVersion.h"

#include <QCoreApplication>
#include <QSettings>

QString appVersionTag() {
  const QSettings version(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/Version.ini"),
                          QSettings::IniFormat);
  return version.value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL")).toString();
}
