// The end-of-test check (it ends what runs with the test's HOME, and nothing
// that does not have it any more) and the ports reserved for a test.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testenv.h"

extern char **environ;

namespace {

// A child of this test with its HOME, on a script; stdin is a pipe that
// stays silent while the child runs. The script writes a line to fd 3 once
// it is ready (its traps set).
struct Child {
  explicit Child(const std::string &script) {
    if (pipe(silence) != 0)
      return;
    if (pipe(ready) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, silence[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const char *argv[] = {"bash", "-c", script.c_str(), nullptr};
    if (posix_spawnp(&pid, "bash", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(silence[0]);
    close(ready[1]);
  }
  ~Child() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(silence[1]);
    close(ready[0]);
  }
  // Waits until the script says it is ready; false when it ended first.
  bool waitReady() const {
    pollfd fd{ready[0], POLLIN, 0};
    char byte = 0;
    return poll(&fd, 1, 30000) == 1 && read(ready[0], &byte, 1) == 1;
  }
  // True while it runs (it is not reaped, so an ended child stays a zombie
  // and its pid cannot pass to another process).
  bool running() const {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  // Waits until it has ended. Its environment is gone a moment before its
  // exit is complete, and the end-of-test check counts it gone from then.
  bool waitEnded() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !running();
  }
  // Waits until its /proc entry shows this HOME.
  bool waitHome(const std::string &home) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string vars;
      if (FILE *f = fopen(("/proc/" + std::to_string(pid) + "/environ").c_str(), "r")) {
        for (int c; (c = fgetc(f)) != EOF;)
          vars += char(c);
        fclose(f);
      }
      const std::string entry = "HOME=" + home + '\0';
      if (vars.compare(0, entry.size(), entry) == 0 || vars.find('\0' + entry) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  pid_t pid = -1;
  int silence[2] = {-1, -1};
  int ready[2] = {-1, -1};
  bool reaped = false;
};

} // namespace

TEST(EndOfTest, EndsWhatHasTheHomeAndNothingThatLeftIt) {
  // Ends as asked.
  Child plain("echo >&3; read -r");
  // Answers SIGTERM by becoming a process of another HOME (as a stranger
  // that took a listed pid would be): it must not get the SIGKILL that
  // follows for what does not end. A SIGTERM before its trap is set would
  // simply end it, so the test waits until it says the trap is in place.
  Child leaver("trap 'export HOME=/; exec sleep 600' TERM; echo >&3; read -r");
  ASSERT_GT(plain.pid, 0);
  ASSERT_GT(leaver.pid, 0);
  ASSERT_TRUE(plain.waitReady());
  ASSERT_TRUE(leaver.waitReady());
  ASSERT_TRUE(plain.waitHome(vuritest::privateHome()));
  ASSERT_TRUE(leaver.waitHome(vuritest::privateHome()));

  const std::vector<std::string> ended = vuritest::endPrivateHomeProcesses();
  EXPECT_EQ(ended.size(), 2u);
  EXPECT_TRUE(plain.waitEnded());
  EXPECT_TRUE(leaver.waitHome("/"));
  EXPECT_TRUE(leaver.running()) << "a process without the test's HOME was killed";
}

TEST(ReservedPort, StaysOutOfTheKernelsRangeAndIsHandedOutOnce) {
  int low = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  const int first = vuritest::reservePort();
  const int second = vuritest::reservePort();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  for (int port : {first, second}) {
    EXPECT_LT(port, low);
    // A program handed the port can listen on it.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << port;
    close(listener);
  }
}
