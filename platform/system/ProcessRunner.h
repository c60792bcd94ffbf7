#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ChildProcess.h"

namespace vuri::sys {

// Child processes, always started with an argument list (never a shell text
// built from data); the detached start and the desktop opener are in
// ChildProcess.h. Every child receives only its standard input, output and
// error: the program's own descriptors (and those of the libraries it hosts,
// the embedded browser's sockets among them) are closed at the exec, so a
// child that outlives the program keeps nothing of it alive.

struct ProcessResult {
  bool started = false;   // the program could be started
  bool finished = false;  // it ended within the time limit
  int exitCode = -1;      // its exit code when it finished normally
  QByteArray output;      // what it wrote to standard output
};

// Runs a program and waits up to timeoutMs for it to end; one that did not
// end in time is killed and given 100 ms more.
ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs);

// The full path of a program on the standard executable path, empty when absent.
QString findExecutable(const QString &name);

} // namespace vuri::sys
