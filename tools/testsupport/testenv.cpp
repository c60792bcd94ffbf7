#include "testenv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <net/if.h>
#include <ifaddrs.h>
#include <signal.h>

namespace vuritest {
namespace {
std::string g_home;
}

std::string makePrivateHome() {
  // A test must never be ended by a peer closing its socket.
  signal(SIGPIPE, SIG_IGN);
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

} // namespace vuritest
