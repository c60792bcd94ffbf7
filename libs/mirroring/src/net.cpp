#include "net.h"

#include "log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace velmo {
namespace {

void setTimeout(int fd, int option, int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void setBlocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

bool toAddress(const char *ipv4, unsigned port, sockaddr_in *addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(uint16_t(port));
    return ipv4 && inet_pton(AF_INET, ipv4, &addr->sin_addr) == 1;
}

in_addr interfaceAddress(const char *localIpv4)
{
    in_addr a{};
    a.s_addr = htonl(INADDR_ANY);
    if (localIpv4 && *localIpv4)
        inet_pton(AF_INET, localIpv4, &a);
    return a;
}

int failAndClose(int fd)
{
    if (fd >= 0)
        close(fd);
    return -1;
}

// The library's own wall clock, kept internal so that it never stands in for
// the C library's gettimeofday in the programs that load us.
int gettimeofday(VelmoTimeVal *t)
{
    timespec ts{};
    if (!t || clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    t->sec = ts.tv_sec;
    t->usec = ts.tv_nsec / 1000;
    return 0;
}

} // namespace

int SocketTcpConnectFd(unsigned port, int sendBuf, int sendTimeout, int recvBuf, int recvTimeout,
                       int connectTimeout, bool blockingAfterConnect, const char *ipv4)
{
    sockaddr_in addr;
    if (port < 1 || port > 65535 || !ipv4 || !*ipv4 || !toAddress(ipv4, port, &addr)) {
        VERR("tcp connect: bad address %s:%u", ipv4 ? ipv4 : "(null)", port);
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VERR("socket error(%d,%s)", errno, strerror(errno));
        return -1;
    }
    if (recvBuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBuf, sizeof recvBuf);
    if (sendBuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuf, sizeof sendBuf);
    if (recvTimeout > 0)
        setTimeout(fd, SO_RCVTIMEO, recvTimeout);
    const sockaddr *sa = reinterpret_cast<const sockaddr *>(&addr);
    if (connectTimeout <= 0 && blockingAfterConnect) {
        if (connect(fd, sa, sizeof addr) != 0) {
            VERR("connect (Tcp) error(%d) - FIXME", errno);
            return failAndClose(fd);
        }
    } else {
        setBlocking(fd, false);
        if (connect(fd, sa, sizeof addr) != 0) {
            if (errno != EINPROGRESS || connectTimeout <= 0) {
                VERR("connect (Tcp) error(%d) - FIXME", errno);
                return failAndClose(fd);
            }
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, connectTimeout * 1000) <= 0) {
                VERR("connect (Tcp) error timeout (%d)", connectTimeout);
                return failAndClose(fd);
            }
            int err = 0;
            socklen_t errLen = sizeof err;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) {
                VERR("connect (Tcp) error(%d): getsockopt(SO_ERROR) error(%s) - FIXME", err,
                     strerror(err));
                return failAndClose(fd);
            }
        }
        if (blockingAfterConnect)
            setBlocking(fd, true);
    }
    if (sendTimeout > 0)
        setTimeout(fd, SO_SNDTIMEO, sendTimeout);
    VLOG("Create sock fd %d success", fd);
    return fd;
}

int SocketTcpSend(int fd, const void *data, size_t len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0) {
        VERR("TCP send error return(%d,%d,%s)!", fd, errno, strerror(errno));
        return int(n);
    }
    if (size_t(n) == len)
        return 0;
    VERR("TCP send error(%d,%d,%s)!", fd, int(n), "short send");
    // The rest goes out as the peer makes room; a peer that takes nothing
    // within the socket's send time-out fails the send instead of hanging it.
    size_t sent = size_t(n);
    while (sent < len) {
        n = send(fd, p + sent, len - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            VERR("TCP re-send error(%d,%d,%s)!", fd, errno, strerror(errno));
            return -1;
        }
    }
    return 0;
}

long SocketTcpSendOnece(int fd, const void *data, size_t len)
{
    const ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0)
        VERR("TCP send error return(%d,%d,%s)!", fd, errno, strerror(errno));
    return size_t(n) == len ? 0 : long(n);
}

long SocketTcpRecv(int fd, void *buf, size_t size)
{
    if (!buf || fd < 0 || size == 0)
        return -1;
    const ssize_t n = recv(fd, buf, size, 0);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        VLOG("tcp recv sockfd(%d) error detected(%s)", fd, strerror(errno));
        return 0;
    }
    if (n == 0)
        VLOG("tcp recv sockfd(%d) closed by peer(%s)!", fd, strerror(errno));
    else
        VERR("tcp recv sockfd(%d) recv error(%d,%s)!", fd, errno, strerror(errno));
    return -1;
}

int SocketUdpBindFd(unsigned port, int recvBuf, int recvTimeout, bool broadcast,
                    const char *groupIpv4, const char *localIpv4)
{
    VLOG("udp port:%u", port);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        VERR("udp SO_REUSEADDR error(%d)", errno);
    if (broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return failAndClose(fd);
    if (recvBuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBuf, sizeof recvBuf);
    if (recvTimeout > 0)
        setTimeout(fd, SO_RCVTIMEO, recvTimeout);
    sockaddr_in addr;
    toAddress("0.0.0.0", port, &addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        VERR("udp bind port %u error(%d,%s)", port, errno, strerror(errno));
        return failAndClose(fd);
    }
    if (groupIpv4 && *groupIpv4 && SocketUdpAddIfToMulticastGroup(fd, groupIpv4, localIpv4) != 0)
        return failAndClose(fd);
    return fd;
}

int SocketUdpCreateMulticastFd(unsigned port, const char *groupIpv4, const char *localIpv4)
{
    if (port == 0 || !groupIpv4 || !*groupIpv4) {
        VERR("multicast ipaddr error");
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const in_addr itf = interfaceAddress(localIpv4);
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &itf, sizeof itf) != 0) {
        VERR("IP_MULTICAST_IF %s error(%d,%s)", localIpv4 ? localIpv4 : "", errno, strerror(errno));
        return failAndClose(fd);
    }
    return fd;
}

int SocketUdpAddIfToMulticastGroup(int fd, const char *groupIpv4, const char *localIpv4)
{
    if (fd < 0)
        return -1;
    if (!groupIpv4 || !*groupIpv4)
        return 0;
    ip_mreq req{};
    inet_pton(AF_INET, groupIpv4, &req.imr_multiaddr);
    req.imr_interface = interfaceAddress(localIpv4);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) != 0) {
        VERR("join multicast group error(%d), FIXME!", errno);
        return -1;
    }
    return 0;
}

int SocketUdpSendto(int fd, const void *data, size_t len, const sockaddr *address,
                    unsigned addressLen)
{
    const ssize_t n = sendto(fd, data, len, MSG_NOSIGNAL, address, addressLen);
    if (n < 0 || size_t(n) != len) {
        char text[INET_ADDRSTRLEN] = "";
        if (address && address->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text,
                      sizeof text);
        VERR("udp sendto:%s sendto error(%d,%s)!", text, errno, strerror(errno));
        return -1;
    }
    return 0;
}

long SocketUdpRecvfrom(int fd, void *buf, size_t size, sockaddr *address, unsigned *addressLen)
{
    socklen_t len = addressLen ? *addressLen : 0;
    const ssize_t n = recvfrom(fd, buf, size, 0, address, addressLen ? &len : nullptr);
    if (addressLen)
        *addressLen = len;
    if (n <= 0)
        VERR("udp recvfrom error(%d,%s)", errno, strerror(errno));
    return n;
}

void SocketClose(int fd)
{
    if (fd >= 0)
        close(fd);
}

long socketUnsentBytes(int fd)
{
    int unsent = 0;
    // SIOCOUTQNSD counts only what has not been sent yet; SIOCOUTQ would also
    // count bytes in flight and report a healthy peer as slow.
    if (fd < 0 || ioctl(fd, SIOCOUTQNSD, &unsent) != 0)
        return 0;
    return unsent;
}

int waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, fd >= 0 ? 1 : 0, timeoutMs);
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    return n > 0 ? 1 : 0;
}

int HelperTimeUpdate(VelmoTimeVal *t)
{
    if (!t)
        return -1;
    if (gettimeofday(t) != 0) {
        VERR("gettimeofday error(%d) - FIXME", errno);
        return -1;
    }
    return 0;
}

int HelperTimeDiff(const VelmoTimeVal *a, const VelmoTimeVal *b, VelmoTimeVal *out)
{
    if (!a || !b || !out)
        return -1;
    const int64_t ua = a->sec * 1000000 + a->usec;
    const int64_t ub = b->sec * 1000000 + b->usec;
    const int64_t d = ua > ub ? ua - ub : ub - ua;
    out->sec = d / 1000000;
    out->usec = d % 1000000;
    return 0;
}

} // namespace velmo
