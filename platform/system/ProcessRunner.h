#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vuri::sys {

// Child processes, always started with an argument list (never a shell text
// built from data).

struct ProcessResult {
  bool started = false;   // the program could be started
  bool finished = false;  // it ended within the time limit
  int exitCode = -1;      // its exit code when it finished normally
  QByteArray output;      // what it wrote to standard output
};

// Runs a program and waits up to timeoutMs for it to end; one that did not
// end in time is killed and given 100 ms more.
ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs);

// Starts a program that outlives the caller. pid receives its process id.
bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingDirectory = QString(), qint64 *pid = nullptr);

// The program that opens a document, an address or an installer package the
// way the desktop does: RAZOZA_URL_OPENER when set, else xdg-open.
QString desktopOpener();

// The full path of a program on the standard executable path, empty when absent.
QString findExecutable(const QString &name);

} // namespace vuri::sys
