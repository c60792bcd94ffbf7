#pragma once

#include <QObject>
#include <QThread>
#include <functional>

// The update checks wait for the maker's server (a name lookup, a
// connection probe, the lists' downloads). They run here, one after
// another, on a thread of their own, so that the GUI thread never waits for
// the server. Destroying the object quits the thread, which also ends the
// wait of a check under way.
class UpdateChecks {
public:
  UpdateChecks();
  ~UpdateChecks();
  UpdateChecks(const UpdateChecks &) = delete;
  UpdateChecks &operator=(const UpdateChecks &) = delete;

  // Runs `check` on the checks' thread, after the checks posted before it.
  void post(std::function<void()> check);

private:
  QThread thread;
  QObject *context;
};
