#pragma once

#include <QObject>

class QTimer;

namespace vuri::sys {

// Whether the machine has a usable network: an interface other than loopback
// that is up, running and holds an address. Checked every two seconds;
// reachabilityChanged follows every change.
class Reachability : public QObject {
  Q_OBJECT
public:
  explicit Reachability(QObject *parent = nullptr);
  bool isReachable() const { return reachable; }

  // The current answer, read from the interfaces now.
  static bool checkNow();

signals:
  void reachabilityChanged(bool reachable);

private:
  void poll();

  QTimer *timer;
  bool reachable;
};

} // namespace vuri::sys
