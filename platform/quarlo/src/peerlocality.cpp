#include <quarlo/peerlocality.h>

#include <QHostAddress>
#include <QMutex>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quarlo {
namespace {

QMutex standInMutex;
QList<QHostAddress> standIns; // loopback addresses that play other machines

} // namespace

bool isLocalPeer(const QHostAddress &peer) {
  bool v4 = false;
  const quint32 address = peer.toIPv4Address(&v4); // also an IPv4-mapped IPv6 address
  if (v4 ? (address >> 24) != 127 : peer != QHostAddress(QHostAddress::LocalHostIPv6))
    return false;
  QMutexLocker lock(&standInMutex);
  return standIns.isEmpty() || !standIns.contains(v4 ? QHostAddress(address) : peer);
}

bool isLocalPeer(qintptr fd) {
  const QHostAddress peer = peerAddress(fd);
  return !peer.isNull() && isLocalPeer(peer);
}

QHostAddress peerAddress(qintptr fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &size) != 0)
    return QHostAddress();
  const QHostAddress address(reinterpret_cast<const sockaddr *>(&peer));
  bool v4 = false;
  const quint32 ip4 = address.toIPv4Address(&v4);
  return v4 ? QHostAddress(ip4) : address;
}

void treatAsOtherMachines(const QList<QHostAddress> &addresses) {
  QMutexLocker lock(&standInMutex);
  standIns = addresses;
}

} // namespace quarlo
