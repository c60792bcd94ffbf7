#include "ProcessRunner.h"

#include <QProcess>
#include <QStandardPaths>

namespace vuri::sys {

ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs) {
  ProcessResult result;
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(timeoutMs))
    return result;
  result.started = true;
  if (process.waitForFinished(timeoutMs)) {
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = result.finished ? process.exitCode() : -1;
  } else {
    process.kill();
    process.waitForFinished(100);
  }
  result.output = process.readAllStandardOutput();
  return result;
}

bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingDirectory, qint64 *pid) {
  return QProcess::startDetached(program, arguments, workingDirectory, pid);
}

QString findExecutable(const QString &name) { return QStandardPaths::findExecutable(name); }

QString desktopOpener() {
  const QString chosen = qEnvironmentVariable("RAZOZA_URL_OPENER");
  return chosen.isEmpty() ? QStringLiteral("xdg-open") : chosen;
}

} // namespace vuri::sys
