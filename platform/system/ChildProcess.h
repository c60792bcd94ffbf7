#pragma once

// How the suite starts child processes. Header-only, so that the libraries
// and programs that do not link the platform layer (the firmware updater,
// the calibration service) start their children the same way.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

namespace detail {

inline ssize_t readFully(int fd, void *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, static_cast<char *>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += size_t(n);
  }
  return ssize_t(done);
}

} // namespace detail

// Starts a program that outlives the caller. pid receives its process id.
// False when the program could not be started (missing, not executable, or
// its working directory missing).
inline bool startDetached(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory = QString(), qint64 *pid = nullptr) {
  if (pid)
    *pid = -1;
  const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
  if (path.isEmpty())
    return false;

  // Everything the child needs is prepared here: between fork and exec only
  // async-signal-safe calls are allowed.
  std::vector<QByteArray> texts;
  texts.push_back(QFile::encodeName(path));
  for (const QString &argument : arguments)
    texts.push_back(argument.toLocal8Bit());
  std::vector<char *> argv;
  for (QByteArray &text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  const QByteArray directory = QFile::encodeName(workingDirectory);
  char **const environment = environ;

  int startedPipe[2];
  int pidPipe[2];
  if (::pipe2(startedPipe, O_CLOEXEC) != 0)
    return false;
  if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
    ::close(startedPipe[0]);
    ::close(startedPipe[1]);
    return false;
  }

  // Started through an intermediate child that ends at once, so the program
  // is adopted by init and never left as our zombie.
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    ::close(startedPipe[0]);
    ::close(pidPipe[0]);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pidPipe[1]);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &fallback, nullptr);
      if (directory.isEmpty() || ::chdir(directory.constData()) == 0) {
        closeInheritedDescriptorsOnExec();
        ::execve(argv[0], argv.data(), environment);
      }
      const int error = errno;
      [[maybe_unused]] const ssize_t written = ::write(startedPipe[1], &error, sizeof error);
      ::_exit(127);
    }
    const qint64 value = child;
    [[maybe_unused]] const ssize_t written = ::write(pidPipe[1], &value, sizeof value);
    ::_exit(child > 0 ? 0 : 1);
  }
  ::close(startedPipe[1]);
  ::close(pidPipe[1]);
  if (middle < 0) {
    ::close(startedPipe[0]);
    ::close(pidPipe[0]);
    return false;
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  qint64 childPid = -1;
  if (detail::readFully(pidPipe[0], &childPid, sizeof childPid) != ssize_t(sizeof childPid))
    childPid = -1;
  ::close(pidPipe[0]);
  // The pipe closes at a successful exec; an error number arrives otherwise.
  int error = 0;
  const bool execFailed = detail::readFully(startedPipe[0], &error, sizeof error) != 0;
  ::close(startedPipe[0]);
  if (childPid <= 0 || execFailed)
    return false;
  if (pid)
    *pid = childPid;
  return true;
}

// The program that opens a document, an address or an installer package the
// way the desktop does: RAZOZA_URL_OPENER when set, else xdg-open.
inline QString desktopOpener() {
  const QString chosen = qEnvironmentVariable("RAZOZA_URL_OPENER");
  return chosen.isEmpty() ? QStringLiteral("xdg-open") : chosen;
}

} // namespace vuri::sys
