#pragma once

// Header-only, so that the libraries that must not link the platform layer
// (the audit core, the firmware updater, the calibration service) keep the
// same rule.

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cerrno>

#include <fcntl.h>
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

// Opens file (its name set) only when it is a regular file, or when it is
// missing and mode may create it; never blocks on what is at the path.
// WriteOnly without Append or ReadOnly truncates, as QFile does.
inline bool openRegularFile(QFile &file, QIODevice::OpenMode mode) {
  if (mode & QIODevice::Append)
    mode |= QIODevice::WriteOnly;
  const bool reads = mode & QIODevice::ReadOnly;
  const bool writes = mode & QIODevice::WriteOnly;
  if (!reads && !writes)
    return false;
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (writes && !(mode & QIODevice::ExistingOnly))
    flags |= O_CREAT;
  if (writes && (mode & QIODevice::NewOnly))
    flags |= O_EXCL;
  if (mode & QIODevice::Append)
    flags |= O_APPEND;
  const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags, 0666);
  if (fd < 0)
    return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // Truncated only now that it is known to be a regular file.
  const bool truncate =
      (mode & QIODevice::Truncate) || (writes && !reads && !(mode & QIODevice::Append));
  if ((truncate && ::ftruncate(fd, 0) != 0) || ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0 ||
      !file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

} // namespace vuri::sys
