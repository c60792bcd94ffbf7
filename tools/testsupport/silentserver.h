#pragma once

#include <QtGlobal>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vuritest {

// A server on loopback that never answers: its port takes connections (the
// system completes them from the listening backlog) and no byte ever comes
// back, so a client waits out its own time limits.
class SilentServer {
public:
  SilentServer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    boundPort = ntohs(address.sin_port);
  }
  ~SilentServer() {
    for (int taken : connections)
      ::close(taken);
    if (listener >= 0)
      ::close(listener);
  }
  SilentServer(const SilentServer &) = delete;
  SilentServer &operator=(const SilentServer &) = delete;

  // 0 when no port could be had.
  quint16 port() const { return boundPort; }
  // Takes a connection that has come, holding it open; false when none has.
  bool takeConnection() {
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1)
      return false;
    const int taken = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (taken < 0)
      return false;
    connections.push_back(taken);
    return true;
  }

private:
  int listener = -1;
  quint16 boundPort = 0;
  std::vector<int> connections;
};

} // namespace vuritest
