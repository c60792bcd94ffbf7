#include "PackageArchive.h"

#include <QDir>
#include "ChildProcess.h"
#include <QStringList>

namespace packagearchive {

namespace {

// Packages are tens of megabytes; a stuck archiver must not hang its caller.
constexpr int kListLimitMs = 120000;
constexpr int kExtractLimitMs = 300000;

bool run(QProcess &process, const QString &program, const QStringList &arguments, int limitMs) {
  process.start(program, arguments);
  return process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool leavesFolder(const QString &entry) {
  return entry.startsWith(QLatin1Char('/')) || entry.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

} // namespace

bool extractInto(Format format, const QString &archive, const QString &folder, QString *why) {
  auto fail = [why](const QString &reason) {
    if (why)
      *why = reason;
    return false;
  };
  const bool tar = format == Format::Bzip2Tar;
  vuri::sys::ChildProcess list;
  if (!run(list, tar ? QStringLiteral("tar") : QStringLiteral("unzip"),
           tar ? QStringList{QStringLiteral("-tjf"), archive} : QStringList{QStringLiteral("-Z1"), archive},
           kListLimitMs))
    return fail(QStringLiteral("not an archive: ") + archive);
  const QStringList entries =
      QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString &entry : entries) {
    if (leavesFolder(entry))
      return fail(QStringLiteral("entry refused: ") + entry);
  }
  if (!QDir().mkpath(folder))
    return fail(QStringLiteral("cannot create ") + folder);
  vuri::sys::ChildProcess extract;
  const QStringList arguments =
      tar ? QStringList{QStringLiteral("-xjf"), archive, QStringLiteral("--no-same-owner"), QStringLiteral("-C"), folder}
          : QStringList{QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"), folder};
  if (!run(extract, tar ? QStringLiteral("tar") : QStringLiteral("unzip"), arguments, kExtractLimitMs))
    return fail(QStringLiteral("extraction failed: ") + archive);
  return true;
}

} // namespace packagearchive
