#include "ProcessRunner.h"

#include <QStandardPaths>

namespace vuri::sys {

ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs) {
  ProcessResult result;
  ChildProcess process;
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

QString findExecutable(const QString &name) { return QStandardPaths::findExecutable(name); }

} // namespace vuri::sys
