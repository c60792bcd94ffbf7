#include "ProcessRunner.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vuri::sys {

ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs) {
  ProcessResult result;
  ChildProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(timeoutMs))
    return result;
  result.started = true;
  if (process.waitForFinished(timeoutMs)) {
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = result.finished ? process.exitCode() : -1;
  } else {
    process.kill();
    process.waitForFinished(100);
  }
  result.output = process.readAllStandardOutput();
  return result;
}

namespace {

ssize_t readFully(int fd, void *buffer, size_t size) {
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

} // namespace

bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingDirectory, qint64 *pid) {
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
  if (readFully(pidPipe[0], &childPid, sizeof childPid) != ssize_t(sizeof childPid))
    childPid = -1;
  ::close(pidPipe[0]);
  // The pipe closes at a successful exec; an error number arrives otherwise.
  int error = 0;
  const bool execFailed = readFully(startedPipe[0], &error, sizeof error) != 0;
  ::close(startedPipe[0]);
  if (childPid <= 0 || execFailed)
    return false;
  if (pid)
    *pid = childPid;
  return true;
}

QString findExecutable(const QString &name) { return QStandardPaths::findExecutable(name); }

QString desktopOpener() {
  const QString chosen = qEnvironmentVariable("RAZOZA_URL_OPENER");
  return chosen.isEmpty() ? QStringLiteral("xdg-open") : chosen;
}

} // namespace vuri::sys
