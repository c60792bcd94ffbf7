#include <quarlo/peerlocality.h>

#include <QHostAddress>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quarlo {

bool isLocalPeer(const QHostAddress &peer) {
  bool v4 = false;
  const quint32 address = peer.toIPv4Address(&v4); // also an IPv4-mapped IPv6 address
  if (v4)
    return (address >> 24) == 127;
  return peer == QHostAddress(QHostAddress::LocalHostIPv6);
}

bool isLocalPeer(qintptr fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &size) != 0)
    return false;
  return isLocalPeer(QHostAddress(reinterpret_cast<const sockaddr *>(&peer)));
}

} // namespace quarlo
