#include "testenv.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <net/if.h>
#include <netinet/in.h>
#include <ifaddrs.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace vuritest {
namespace {
std::string g_home;
// Standard error as the test process got it: the program under test may
// point its own at a log file in the private HOME.
int g_stderr = -1;

// Plain reads: a process may end while its files are read (ESRCH), which
// leaves what was read so far.
std::string readProcFile(pid_t pid, const char *name) {
  std::string text;
  const int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    text.append(buffer, size_t(std::max<ssize_t>(n, 0)));
  close(fd);
  return text;
}

// The fields of /proc/<pid>/stat after the command name ("S ppid ..."),
// empty when the process is gone.
std::string statFields(pid_t pid) {
  const std::string stat = readProcFile(pid, "stat");
  const size_t name = stat.rfind(") ");
  return name == std::string::npos ? std::string() : stat.substr(name + 2);
}

// A process that ended but was not reaped yet keeps its /proc entry: it
// counts as gone.
bool isGone(pid_t pid) {
  const std::string fields = statFields(pid);
  return fields.empty() || fields[0] == 'Z' || fields[0] == 'X';
}

bool hasPrivateHome(pid_t pid) {
  const std::string vars = readProcFile(pid, "environ");
  for (size_t at = 0; at < vars.size();) {
    const size_t end = std::min(vars.find('\0', at), vars.size());
    if (vars.compare(at, 5, "HOME=") == 0) {
      const std::string home = vars.substr(at + 5, end - at - 5);
      return home == g_home || home.compare(0, g_home.size() + 1, g_home + "/") == 0;
    }
    at = end + 1;
  }
  return false;
}

// The embedded browser's helper processes (zygotes, renderers) go with the
// browser that started them (this process, or a program ended here) and
// can be between parents while it tears them down.
bool isBrowserHelper(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() ==
         "QtWebEngineProcess";
}

std::vector<pid_t> privateHomeProcesses() {
  std::vector<pid_t> found;
  if (g_home.empty())
    return found;
  // Processes come and go while the folder is read: no step may throw.
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = pid_t(std::stol(name));
    if (pid != getpid() && !isGone(pid) && hasPrivateHome(pid) && !isBrowserHelper(pid))
      found.push_back(pid);
  }
  return found;
}

std::string describe(pid_t pid) {
  std::string command = readProcFile(pid, "cmdline");
  for (char &c : command)
    if (c == '\0')
      c = ' ';
  while (!command.empty() && command.back() == ' ')
    command.pop_back();
  return std::to_string(pid) + " " + command;
}

// Sends sig to pid only while it is a process with the private HOME: a pid
// listed a while ago may have been given to another process since, and
// tests run as root. Through a pidfd the check and the signal reach the same
// process: if it ends after the check, the signal goes nowhere, even when a
// stranger takes the pid at once.
bool signalPrivateHomeProcess(pid_t pid, int sig) {
#ifdef SYS_pidfd_open
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    const bool sent = !isGone(pid) && hasPrivateHome(pid) &&
                      syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
    close(pidfd);
    return sent;
  }
  if (errno != ENOSYS && errno != EPERM)
    return false; // gone
#endif
  // A kernel without pidfds: check right before the signal.
  return !isGone(pid) && hasPrivateHome(pid) && kill(pid, sig) == 0;
}

// Waits up to timeout for the processes to be gone (or to be others' by now,
// no longer with the private HOME); true when they are.
bool waitGone(const std::vector<pid_t> &pids, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool allGone = true;
    for (pid_t pid : pids)
      allGone = allGone && (isGone(pid) || !hasPrivateHome(pid));
    if (allGone || std::chrono::steady_clock::now() >= deadline)
      return allGone;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

} // namespace

std::string makePrivateHome() {
  // A test must never be ended by a peer closing its socket.
  signal(SIGPIPE, SIG_IGN);
  g_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  std::string base = std::filesystem::temp_directory_path() / "vuri-test-XXXXXX";
  if (!mkdtemp(base.data()))
    std::abort();
  g_home = base;
  setenv("HOME", g_home.c_str(), 1);
  for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    std::string dir = g_home + "/." + var;
    std::filesystem::create_directories(dir);
    setenv(var, dir.c_str(), 1);
  }
  std::string runtime = g_home + "/.runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::filesystem::create_directories(g_home + "/Documents");
  // Temporary files (recordings, unpacked packages) go with the home.
  std::filesystem::create_directories(g_home + "/tmp");
  setenv("TMPDIR", (g_home + "/tmp").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The embedded browser's sandbox refuses to start as root, as CI runs.
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  return g_home;
}

void removePrivateHome() {
  if (g_home.empty() || std::getenv("VURI_KEEP_TEST_HOME"))
    return;
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
}

const std::string &privateHome() { return g_home; }

std::vector<std::string> endPrivateHomeProcesses() {
  std::vector<std::string> ended;
  // A process being ended may still start another one: look again until
  // none is left.
  for (int round = 0; round < 10; ++round) {
    const std::vector<pid_t> listed = privateHomeProcesses();
    if (listed.empty())
      break;
    std::vector<pid_t> pids;
    for (pid_t pid : listed) {
      const std::string what = describe(pid);
      if (signalPrivateHomeProcess(pid, SIGTERM)) {
        ended.push_back(what);
        pids.push_back(pid);
      }
    }
    if (!waitGone(pids, std::chrono::seconds(10))) {
      for (pid_t pid : pids)
        signalPrivateHomeProcess(pid, SIGKILL);
      waitGone(pids, std::chrono::seconds(10));
    }
  }
  return ended;
}

int finishPrivateHome(int rc) {
  // What the test already told to stop may take a moment to go.
  waitGone(privateHomeProcesses(), std::chrono::seconds(5));
  const std::vector<std::string> ended = endPrivateHomeProcesses();
  if (!ended.empty()) {
    std::string report =
        "\n*** The test left " + std::to_string(ended.size()) + " process(es) running; they were ended now:\n";
    for (const std::string &line : ended)
      report += "***   " + line + "\n";
    const int fd = g_stderr >= 0 ? g_stderr : STDERR_FILENO;
    std::fflush(stderr);
    if (write(fd, report.data(), report.size()) < 0)
      std::fputs(report.c_str(), stderr);
    if (rc == 0)
      rc = 1;
  }
  removePrivateHome();
  return rc;
}

std::string usePrivateHttpSettings() {
  const std::string path = g_home + "/httpSettings.ini";
  std::ofstream(path) << "[listener]\nhost=127.0.0.1\nhttpPort=0\n"
                         "[docroot]\npath=docroot\n"
                         "[agent]\nmjpegPort0=0\nmjpegPort1=0\nsearchUiPort=0\n";
  setenv("RAZOZA_HTTP_SETTINGS", path.c_str(), 1);
  return path;
}

bool inPrivateNetns() {
  if (const char *forced = std::getenv("VURI_TEST_NETNS"))
    return std::string(forced) == "1";
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return false;
  bool onlyLoopback = true;
  for (ifaddrs *it = list; it; it = it->ifa_next) {
    if (!(it->ifa_flags & IFF_LOOPBACK))
      onlyLoopback = false;
  }
  freeifaddrs(list);
  return onlyLoopback;
}

int reservePort() {
  // Ports below the kernel's local range: a port-0 bind never lands there.
  int low = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range)
    range >> low;
  constexpr int kFirst = 10000;
  if (low <= kFirst + 1)
    return 0;
  const int count = low - kFirst;
  // Tests start together: each begins its search somewhere else.
  const int start = int((unsigned(getpid()) * 7919u) % unsigned(count));
  for (int i = 0; i < count; ++i) {
    const int port = kFirst + (start + i) % count;
    const int claim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (claim < 0)
      return 0;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "vuri-test-port-%d", port);
    if (bind(claim, reinterpret_cast<sockaddr *>(&name), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
      close(claim); // another test holds it
      continue;
    }
    // Free now, also for a listener that reuses addresses as Qt's does.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (probe >= 0)
      close(probe);
    if (free)
      return port; // the claim stays open until the process ends
    close(claim);
  }
  return 0;
}

} // namespace vuritest
