#pragma once

// Connections that send nothing, and what a server holds for them: for the
// tests of servers in the test's own process and in a program it runs.

#include "qtwait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vuritest {

// Connections on loopback waiting in the accept queue of the listener on
// port, or -1 when it is not found.
inline int acceptQueue(quint16 port) {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray &line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // sl local remote state tx_queue:rx_queue; a listener's rx_queue is its accept queue.
    if (fields.size() > 4 && fields.at(1).endsWith(local) && fields.at(3) == "0A")
      return fields.at(4).split(':').value(1).toInt(nullptr, 16);
  }
  return -1;
}

// The descriptors of process pid (this process: "self").
inline int openFiles(const QString &pid = QStringLiteral("self")) {
  return QDir(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"))
    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
    .size();
}

// The soft open-file limit of process pid, or 0.
inline int openFileLimit(const QString &pid) {
  QFile limits(QStringLiteral("/proc/") + pid + QStringLiteral("/limits"));
  if (!limits.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : limits.readAll().split('\n'))
    if (line.startsWith("Max open files"))
      return line.mid(int(qstrlen("Max open files"))).simplified().split(' ').value(0).toInt();
  return 0;
}

// The server's ends of the connections to port among this process's descriptors.
inline int serverEnds(quint16 port) {
  int count = 0;
  DIR *dir = ::opendir("/proc/self/fd");
  while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
    const int fd = QByteArray(entry->d_name).toInt();
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    count += entry->d_name[0] != '.' && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 &&
        local.sin_family == AF_INET && ntohs(local.sin_port) == port &&
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0;
  }
  if (dir)
    ::closedir(dir);
  return count;
}

// Connections to a port on loopback that send nothing. Each is closed once
// the server has closed its end, with what it was sent kept.
class SilentFlood {
public:
  // Opens count connections; the event loop runs meanwhile, so a server
  // of this process takes them. afterBatch runs after each batch.
  SilentFlood(quint16 port, int count, const std::function<void()> &afterBatch = {}) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A listener's accept queue holds fifty; past that the system drops
    // connections or, with SYN cookies, lets a client believe in one the
    // server never sees. The flood comes in batches the queue can hold.
    constexpr int kBatch = 32;
    for (int first = 0; first < count; first += kBatch) {
      for (int i = first; i < std::min(count, first + kBatch); ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 &&
            (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || errno == EINPROGRESS))
          connections.push_back({fd, {}});
        else if (fd >= 0)
          ::close(fd);
      }
      vuritest::waitFor([&] {
        for (auto c = connections.begin() + std::min<int>(first, int(connections.size())); c != connections.end();
             ++c) {
          pollfd writable{c->fd, POLLOUT, 0};
          if (::poll(&writable, 1, 0) != 1)
            return false;
        }
        return acceptQueue(port) == 0;
      });
      if (afterBatch)
        afterBatch();
    }
  }
  ~SilentFlood() {
    for (const Connection &c : connections)
      if (c.fd >= 0)
        ::close(c.fd);
  }
  SilentFlood(const SilentFlood &) = delete;
  SilentFlood &operator=(const SilentFlood &) = delete;

  int size() const { return int(connections.size()); }
  // Connections the server has closed whose data began with reply (any
  // data, and none, when reply is empty).
  int closedWith(const QByteArray &reply = {}) {
    int count = 0;
    for (Connection &c : connections) {
      char buffer[512];
      ssize_t n = 0;
      while (c.fd >= 0 && (n = ::recv(c.fd, buffer, sizeof buffer, 0)) > 0)
        c.received.append(buffer, int(n));
      if (c.fd >= 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
        ::close(c.fd);
        c.fd = -1;
      }
      count += c.fd < 0 && c.received.startsWith(reply);
    }
    return count;
  }

private:
  struct Connection {
    int fd;
    QByteArray received;
  };
  std::vector<Connection> connections;
};

// Sends request on a new connection to port and returns what comes back
// until the server closes it (or enough has come), or until waitFor's time
// is up. Like most clients it reads what came before a reset: a server that
// refuses a connection may close it before the request arrives.
inline QByteArray exchange(quint16 port, const QByteArray &request, const QByteArray &enough = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QByteArray data;
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || errno == EINPROGRESS) {
    vuritest::waitFor([&] {
      pollfd writable{fd, POLLOUT, 0};
      return ::poll(&writable, 1, 0) == 1;
    });
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
      ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
      vuritest::waitFor([&] {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
          data.append(buffer, int(n));
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
           (!enough.isEmpty() && data.contains(enough));
      });
    }
  }
  ::close(fd);
  return data;
}

} // namespace vuritest
