#include "UserAgents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>

#include "ProcessRunner.h"
#include "RegularFile.h"

namespace vuri::sys {
namespace {

QString recordPath(const QString &label) {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
  if (!plainName.match(label).hasMatch())
    return {};
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty())
    runtime = QDir::tempPath();
  return runtime + QStringLiteral("/vuri/agents/") + label + QStringLiteral(".pid");
}

struct Record {
  qint64 pid = 0;
  QString program;
};

Record readRecord(const QString &path) {
  Record record;
  QFile file(path);
  if (!openRegularFile(file, QIODevice::ReadOnly | QIODevice::Text))
    return record;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (lines.size() >= 2) {
    record.pid = lines.at(0).toLongLong();
    record.program = lines.at(1);
  }
  return record;
}

// The process still runs the recorded program (its executable resolves to the
// same file), so a process id reused by another program is never signalled.
bool runsProgram(const Record &record) {
  if (record.pid <= 0 || record.program.isEmpty())
    return false;
  const QString exe =
      QFileInfo(QStringLiteral("/proc/%1/exe").arg(record.pid)).canonicalFilePath();
  return !exe.isEmpty() && exe == QFileInfo(record.program).canonicalFilePath();
}

} // namespace

bool UserAgents::load(const QString &label, const QString &program, const QStringList &arguments) {
  const QString path = recordPath(label);
  if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
    return false;
  const QString executable =
      program.contains(QLatin1Char('/')) ? program : findExecutable(program);
  qint64 pid = 0;
  if (executable.isEmpty() || !startDetached(executable, arguments, QString(), &pid))
    return false;
  QFile file(path);
  if (!openRegularFile(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    return false;
  file.write(QStringLiteral("%1\n%2\n").arg(pid).arg(executable).toUtf8());
  return true;
}

bool UserAgents::unload(const QString &label) {
  const QString path = recordPath(label);
  if (path.isEmpty())
    return false;
  const Record record = readRecord(path);
  QFile::remove(path);
  return runsProgram(record) && ::kill(pid_t(record.pid), SIGTERM) == 0;
}

bool UserAgents::isLoaded(const QString &label) {
  const QString path = recordPath(label);
  return !path.isEmpty() && runsProgram(readRecord(path));
}

} // namespace vuri::sys
