#pragma once

#include <QObject>
#include <QStringList>

namespace vuri::sys {

// Events the desktop delivers to an application: system sleep and wake, and
// the "reopen" request (a click on the running application's launcher icon).
// Sleep and wake come from logind when the system bus offers it; every event
// can also be raised by hand, which is how tests and the tray drive them.
// Signals are emitted on the GUI thread.
class SystemEvents : public QObject {
  Q_OBJECT
public:
  static SystemEvents *instance();

  void raiseWillSleep();
  void raiseDidWake();
  void raiseReopen();

signals:
  void willSleep();
  void didWake();
  void reopenRequested();

private slots:
  void onPrepareForSleep(bool sleeping);

private:
  SystemEvents();
};

// The names (as the kernel keeps them, at most 15 characters) of the
// processes that run on this machine.
QStringList runningProcessNames();

} // namespace vuri::sys
