#pragma once

#include <QObject>
#include <QThread>
#include <deque>
#include <functional>
#include <mutex>

// The update checks wait for the maker's server (a name lookup, a
// connection probe, the lists' downloads). They run here, one after
// another, on a thread of their own, so that the GUI thread never waits for
// the server. A check's wait for the server lets its thread's events run:
// the checks are kept in a queue of their own, so a check posted meanwhile
// still waits until the one under way has ended. Destroying the object
// quits the thread, which also ends the wait of a check under way.
class UpdateChecks {
public:
  UpdateChecks();
  ~UpdateChecks();
  UpdateChecks(const UpdateChecks &) = delete;
  UpdateChecks &operator=(const UpdateChecks &) = delete;

  // Runs `check` on the checks' thread, after the checks posted before it.
  void post(std::function<void()> check);

private:
  // On the checks' thread: runs the queued checks in order, unless a run
  // is already under way further down this thread's stack.
  void runQueued();

  QThread thread;
  QObject *context;
  std::mutex queueMutex;
  std::deque<std::function<void()>> queued;
  bool running = false; // touched only on the checks' thread
};
