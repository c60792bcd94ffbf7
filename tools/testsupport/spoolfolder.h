#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

// A temporary folder that stands for the process's TMPDIR while it lives,
// so a test can count the files a server spools there: open descriptors
// into it, named or not (O_TMPFILE leaves no name to list).
class SpoolFolder {
public:
  SpoolFolder() : oldTemp(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir.path().toLocal8Bit()); }
  ~SpoolFolder() {
    if (oldTemp.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTemp);
  }
  SpoolFolder(const SpoolFolder &) = delete;
  SpoolFolder &operator=(const SpoolFolder &) = delete;

  QString path() const { return dir.path(); }

  // The files of this process open in the folder now.
  int openFiles() const {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return int(std::count_if(entries.cbegin(), entries.cend(), [&](const QString &fd) {
      return QFile::symLinkTarget(fds.filePath(fd)).startsWith(dir.path() + QLatin1Char('/'));
    }));
  }

private:
  QTemporaryDir dir;
  const QByteArray oldTemp;
};
