#pragma once

#include <QString>

namespace vuri::sys {

// The registration state of the program's helper services (what the system's
// service management keeps on other platforms). The state is kept per user in
// a file, so it outlives the program like the system's records do, and a test
// can set it to walk every branch (for example the user's pending approval).
class ServiceRegistry {
public:
  enum Status { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

  static Status status(const QString &label);
  static void setStatus(const QString &label, Status status);

  // Registers the service: true when it is (now) enabled. A service that waits
  // for the user's approval, or that is not found, stays as it is: false.
  static bool registerService(const QString &label);
  // Unregisters the service; false when it was not registered.
  static bool unregisterService(const QString &label);

  // On-demand start (what the system does when a client connects to a
  // registered service): starts the service's program when the service is
  // enabled and its program does not run yet. The program is the file named
  // as the label in the folder of the environment variable VURI_SERVICE_DIR,
  // else beside the running program. True when it runs afterwards.
  static bool startOnDemand(const QString &label);
  // Stops the running program of the service and starts it again (a restart
  // after an update); true when it runs afterwards.
  static bool kickstart(const QString &label);
  // Stops the program that the registry started for the label.
  static bool stop(const QString &label);
  // Whether the program that the registry started for the label still runs.
  static bool isRunning(const QString &label);
  static QString programPath(const QString &label);
};

} // namespace vuri::sys
