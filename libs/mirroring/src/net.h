// IPv4 socket and time helpers shared by every channel. Failures are logged,
// and a socket made by a failing call is closed again.
#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr;

namespace velmo {

int SocketTcpConnectFd(unsigned port, int sendBuf, int sendTimeout, int recvBuf, int recvTimeout,
                       int connectTimeout, bool blockingAfterConnect, const char *ipv4);
// Sends all bytes, waiting for room up to the socket's send time-out. 0 or -1.
int SocketTcpSend(int fd, const void *data, size_t len);
// One send: 0 when everything went out, otherwise the send's result.
long SocketTcpSendOnece(int fd, const void *data, size_t len);
// Bytes read, 0 on a receive time-out, -1 when the peer closed or on an error.
long SocketTcpRecv(int fd, void *buf, size_t size);
int SocketUdpBindFd(unsigned port, int recvBuf, int recvTimeout, bool broadcast,
                    const char *groupIpv4, const char *localIpv4);
int SocketUdpCreateMulticastFd(unsigned port, const char *groupIpv4, const char *localIpv4);
int SocketUdpAddIfToMulticastGroup(int fd, const char *groupIpv4, const char *localIpv4);
int SocketUdpSendto(int fd, const void *data, size_t len, const sockaddr *address,
                    unsigned addressLen);
long SocketUdpRecvfrom(int fd, void *buf, size_t size, sockaddr *address, unsigned *addressLen);
void SocketClose(int fd);
// Bytes queued in the send buffer that the peer has not taken yet.
long socketUnsentBytes(int fd);
// Waits up to timeoutMs for fd to become readable (a negative fd just waits).
// 1 readable, 0 time-out, -1 error.
int waitReadable(int fd, int timeoutMs);

struct VelmoTimeVal {
    int64_t sec;
    int64_t usec;
};

int HelperTimeUpdate(VelmoTimeVal *t);
int HelperTimeDiff(const VelmoTimeVal *a, const VelmoTimeVal *b, VelmoTimeVal *out);

} // namespace velmo
