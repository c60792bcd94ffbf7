#pragma once

// Tests of the screen share: an Xvfb of their own as the shared desktop.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// An Xvfb of its own: the server picks a free display number and tells it.
class Xvfb {
public:
  explicit Xvfb(const char *screen = "3840x1080x24") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3); // not close-on-exec after dup2
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (!number.empty())
      display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string &display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

