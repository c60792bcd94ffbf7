#include <quarlo/descriptorreserve.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/resource.h>

namespace quarlo {
namespace {

// A count of the open descriptors reads a directory of them, which costs
// about half a millisecond at a thousand; it is reused for a while, with
// every connection kept since added to it.
constexpr qint64 kRecountMs = 1000;
// What a kept connection is taken to cost until the next count: its own
// descriptor and the wake-up descriptor of the thread that may be started
// to serve it.
constexpr int kPerConnection = 2;
// How long a server whose accept() failed waits before it tries again.
constexpr int kAcceptRetryMs = 250;

// Open descriptors of the process, or -1 when that cannot be told (no
// /proc); 0 when not even the count's own descriptor could be had.
int countOpenDescriptors() {
  DIR *dir = ::opendir("/proc/self/fd");
  if (!dir)
    return errno == EMFILE || errno == ENFILE ? 0 : -1;
  int count = 0;
  while (const dirent *entry = ::readdir(dir))
    count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count - 1; // the directory's own
}

struct Census {
  QMutex mutex;
  QElapsedTimer since; // invalid: never counted
  int counted = 0;
  int keptSince = 0; // connections kept since the count
};

Census &census() {
  static Census instance;
  return instance;
}

} // namespace

bool mayKeepConnection(qintptr fd, int reserve) {
  rlimit limit{};
  // Read at each connection: the limit may be changed while the program runs.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return true;
  const qint64 ceiling = qint64(limit.rlim_cur) - reserve;
  // A new descriptor is the lowest free one: every one below fd is open.
  if (fd >= ceiling)
    return false;
  Census &c = census();
  QMutexLocker lock(&c.mutex);
  if (!c.since.isValid() || c.since.elapsed() > kRecountMs ||
      c.counted + kPerConnection * (c.keptSince + 1) > ceiling) {
    const int open = countOpenDescriptors();
    if (open == 0)
      return false;
    if (open < 0)
      return true; // no way to tell beyond the descriptor's own number
    c.counted = open; // fd among them
    c.keptSince = 0;
    c.since.start();
    return open <= ceiling;
  }
  ++c.keptSince;
  return true;
}

void keepAccepting(QTcpServer *server, const char *name) {
  auto failing = std::make_shared<bool>(false);
  QObject::connect(server, &QTcpServer::acceptError, server,
                   [server, name, failing](QAbstractSocket::SocketError) {
                     if (!*failing)
                       qWarning("%s: cannot accept a connection (%s); trying again", name,
                                qPrintable(server->errorString()));
                     *failing = true;
                     QTimer::singleShot(kAcceptRetryMs, server, [server] { server->resumeAccepting(); });
                   });
  QObject::connect(server, &QTcpServer::newConnection, server, [failing] { *failing = false; });
}

} // namespace quarlo
