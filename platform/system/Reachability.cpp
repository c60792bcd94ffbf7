#include "Reachability.h"

#include <QNetworkInterface>
#include <QTimer>

namespace vuri::sys {

Reachability::Reachability(QObject *parent)
    : QObject(parent), timer(new QTimer(this)), reachable(checkNow()) {
  connect(timer, &QTimer::timeout, this, &Reachability::poll);
  timer->start(2000);
}

bool Reachability::checkNow() {
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface &iface : interfaces) {
    const auto flags = iface.flags();
    if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
        !flags.testFlag(QNetworkInterface::IsRunning))
      continue;
    if (!iface.addressEntries().isEmpty())
      return true;
  }
  return false;
}

void Reachability::poll() {
  const bool now = checkNow();
  if (now == reachable)
    return;
  reachable = now;
  emit reachabilityChanged(now);
}

} // namespace vuri::sys
