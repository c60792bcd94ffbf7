#pragma once

// Header-only, so that libraries which must not link the platform layer (the
// firmware updater) can start their children the same way.

#include <QProcess>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vuri::sys {

// Marks every descriptor above standard error close-on-exec, so a child gets
// nothing of the program (nor of the libraries it hosts, the embedded
// browser's sockets among them) beyond its standard channels. Only
// async-signal-safe calls: made in a child between fork and exec.
inline void closeInheritedDescriptorsOnExec() noexcept {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
    return;
#endif
  // Older kernels: walk the descriptor table up to the limit.
  struct rlimit limit {};
  rlim_t last = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    last = limit.rlim_cur;
  for (rlim_t fd = 3; fd < last; ++fd) {
    const int flags = ::fcntl(int(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
      ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

// A QProcess for every child the suite waits on or talks to: used in place of
// QProcess, it hands the child nothing beyond the standard channels QProcess
// sets up on 0-2.
class ChildProcess : public QProcess {
public:
  using QProcess::QProcess;

protected:
  // QProcess's own start-up report pipe is close-on-exec already, so a failed
  // exec is still reported.
  void setupChildProcess() override { closeInheritedDescriptorsOnExec(); }
};

} // namespace vuri::sys
