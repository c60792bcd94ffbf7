#pragma once

// Header-only, so that the libraries that must not link the platform layer
// (the audit core, the firmware updater, the calibration service) keep the
// same rule.

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace vuri::sys {

// The user's own files (settings, logs, stores under the documents folder)
// are read and written only when they are regular files. Anything else in
// their place (a named pipe, a device, a socket, a folder) counts as an
// unreadable file: it is never opened in a way that could block, and never
// replaced. A missing file stays missing, as before.

// True when nothing is at path or it is a regular file (links followed).
inline bool isRegularOrAbsent(const QString &path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

// For QSettings on a user's file: path when it is a regular file or
// missing; otherwise a path that can neither exist nor be created, so the
// settings read as empty and their writes fail, leaving what is at path.
inline QString regularFileOrNowhere(const QString &path) {
  return isRegularOrAbsent(path) ? path : QStringLiteral("/dev/null/unusable");
}

// The file in which QSettings(organization, application) keeps the user's
// settings here, for QSettings(regularFileOrNowhere(...), NativeFormat).
inline QString userSettingsFile(const QString &organization, const QString &application) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
         organization + QLatin1Char('/') + application + QStringLiteral(".conf");
}

// Opens file (its name set) as QFile::open does, but only when a regular
// file or nothing is at its path, so the open never waits on a named pipe
// or a device. The file keeps its name for later use.
inline bool openRegularFile(QFile &file, QIODevice::OpenMode mode) {
  return isRegularOrAbsent(file.fileName()) && file.open(mode);
}

} // namespace vuri::sys
