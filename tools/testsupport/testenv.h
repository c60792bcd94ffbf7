#pragma once

#include <string>
#include <vector>

namespace vuritest {

// Points HOME and the XDG folders at a fresh temporary folder, removed again
// by removePrivateHome(). Returns the folder.
std::string makePrivateHome();
void removePrivateHome();

// The private HOME of this test process ("" before makePrivateHome()).
const std::string &privateHome();

// Ends every other process whose HOME is the private HOME or a folder inside
// it, whoever started it (the test, the program under test, a service the
// registry started on demand): SIGTERM, then SIGKILL for one that does not
// go within 10 s, each signal only to a process that has that HOME right
// before it (a pid may pass to another process meanwhile). Returns "pid
// command line" of each one ended.
std::vector<std::string> endPrivateHomeProcesses();

// Ends them as it goes out of scope, for a test whose program under test
// starts services that outlive it (as the system's service management keeps
// them). Made first in the test, it acts after the test's process objects.
struct EndsPrivateHomeProcesses {
  ~EndsPrivateHomeProcesses() { endPrivateHomeProcesses(); }
};

// The end of a test process: processes still running with its HOME after a
// short grace for those already ending are ended and named on standard error,
// and the run fails (a test ends what it, or the program it drives, started).
// Returns the exit code to use.
int finishPrivateHome(int rc);

// Writes a web-server settings file into the private HOME whose listeners and
// stream servers take ports that the system chooses, on loopback, and points
// the main program's agent at it (RAZOZA_HTTP_SETTINGS, inherited by child
// processes), so tests that build the whole program never hold its fixed
// ports. Returns the file's path.
std::string usePrivateHttpSettings();

// True when the process runs in the private network namespace of the test
// command (only loopback exists), where the fixed ports of the system are free
// and broadcast or multicast cannot leave the machine.
bool inPrivateNetns();

// A loopback TCP port that stays free for this test process: for a program
// the test starts to listen on, or for finding nobody there. A port picked by
// binding port 0 and closing again can be taken by any other test before the
// program binds it; this one lies outside the range the kernel hands out for
// port 0, and an abstract socket named after it keeps the other tests of this
// network namespace off it until this process ends. 0 when none is left.
int reservePort();

} // namespace vuritest

// Skips the current test unless it runs inside the private network namespace.
#define VURI_REQUIRE_NETNS()                                                      \
  do {                                                                            \
    if (!vuritest::inPrivateNetns())                                              \
      GTEST_SKIP() << "needs the private network namespace of the test command";  \
  } while (0)
