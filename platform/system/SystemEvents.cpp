#include "SystemEvents.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>

namespace vuri::sys {

SystemEvents *SystemEvents::instance() {
  static SystemEvents *events = new SystemEvents;
  return events;
}

SystemEvents::SystemEvents() {
  if (QCoreApplication::instance())
    moveToThread(QCoreApplication::instance()->thread());
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    // D-Bus signal matching needs the string form of the slot.
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                this, SLOT(onPrepareForSleep(bool)));
  }
}

void SystemEvents::raiseWillSleep() { emit willSleep(); }
void SystemEvents::raiseDidWake() { emit didWake(); }
void SystemEvents::raiseReopen() { emit reopenRequested(); }

void SystemEvents::onPrepareForSleep(bool sleeping) {
  if (sleeping)
    emit willSleep();
  else
    emit didWake();
}

QStringList runningProcessNames() {
  QStringList names;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    entry.toInt(&isPid);
    if (!isPid)
      continue;
    QFile comm(proc.filePath(entry) + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
      names.append(QString::fromUtf8(comm.readAll()).trimmed());
  }
  return names;
}

} // namespace vuri::sys
