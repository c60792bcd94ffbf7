#pragma once

#include <QString>
#include <QStringList>

namespace vuri::sys {

// Per-user background agents: a program started under a label and found again
// by that label, through a record of its process id in the user's runtime
// folder. Loading starts the program; unloading stops it.
class UserAgents {
public:
  // Starts the program under the label; false when the label is not a plain
  // name or the program cannot be started.
  static bool load(const QString &label, const QString &program, const QStringList &arguments);
  // Stops the agent of the label: only a process that still runs the
  // recorded program (a reused process id is left alone). True when one was
  // stopped. The record is removed in every case.
  static bool unload(const QString &label);
  static bool isLoaded(const QString &label);
};

} // namespace vuri::sys
