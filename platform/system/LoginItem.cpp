#include "LoginItem.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include "RegularFile.h"

namespace vuri::sys {
namespace {

QString autostartDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart");
}

// Quotes an Exec value as the desktop-entry format asks, so a path with
// blanks stays one argument.
QString quotedExec(const QString &executable) {
  QString escaped = executable;
  for (const QString &special : {QStringLiteral("\\"), QStringLiteral("\""),
                                 QStringLiteral("`"), QStringLiteral("$")})
    escaped.replace(special, QStringLiteral("\\") + special);
  return QStringLiteral("\"%1\"").arg(escaped);
}

QString execOf(const QString &desktopFile) {
  QFile file(desktopFile);
  if (!openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text))
    return {};
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1String("Exec=")))
      return line.mid(5);
  }
  return {};
}

QStringList entriesStarting(const QString &executable) {
  QStringList found;
  const QDir dir(autostartDir());
  for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
    const QString exec = execOf(dir.filePath(name));
    if (exec == quotedExec(executable) || exec == executable)
      found.append(dir.filePath(name));
  }
  return found;
}

} // namespace

bool setLoginItem(const QString &entryName, const QString &executable, bool on) {
  if (!on) {
    bool allRemoved = true;
    for (const QString &path : entriesStarting(executable))
      allRemoved = QFile::remove(path) && allRemoved;
    return allRemoved;
  }
  if (entryName.isEmpty() || entryName.contains(QLatin1Char('/')) || !QDir().mkpath(autostartDir()))
    return false;
  const QString path = autostartDir() + QLatin1Char('/') + entryName + QStringLiteral(".desktop");
  // Something other than a file in the entry's place is not replaced.
  if (!isRegularOrAbsent(path))
    return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
    return false;
  file.write("[Desktop Entry]\nType=Application\nName=");
  file.write(entryName.toUtf8());
  file.write("\nExec=");
  file.write(quotedExec(executable).toUtf8());
  // The item is visible at login, not hidden.
  file.write("\nHidden=false\nX-GNOME-Autostart-enabled=true\n");
  return file.commit();
}

bool hasLoginItem(const QString &executable) { return !entriesStarting(executable).isEmpty(); }

} // namespace vuri::sys
