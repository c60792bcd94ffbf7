// Socket helpers: failures come back as results, never as signals or hangs.
#include "net.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "testenv.h"

namespace {

TEST(Sockets, SendingToAGonePeerFailsWithoutASignal)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    close(fds[1]);
    const std::vector<char> data(4096, 'x');
    // With SIGPIPE at its default action a plain send would end this process.
    EXPECT_EQ(velmo::SocketTcpSend(fds[0], data.data(), data.size()), -1);
    EXPECT_LT(velmo::SocketTcpSendOnece(fds[0], data.data(), data.size()), 0);
    char buf[16];
    EXPECT_EQ(velmo::SocketTcpRecv(fds[0], buf, sizeof buf), -1);
    close(fds[0]);
}

TEST(Sockets, ConnectRefusesBadAddressesAndAbsentListeners)
{
    EXPECT_EQ(velmo::SocketTcpConnectFd(unsigned(vuritest::reservePort()), 0, 1, 0, 1, 2, true, "127.0.0.1"), -1);
    EXPECT_EQ(velmo::SocketTcpConnectFd(0, 0, 1, 0, 1, 2, true, "127.0.0.1"), -1);
    EXPECT_EQ(velmo::SocketTcpConnectFd(5860, 0, 1, 0, 1, 2, true, "no.such.address"), -1);
    EXPECT_EQ(velmo::SocketTcpConnectFd(5860, 0, 1, 0, 1, 2, true, ""), -1);
}

TEST(Sockets, TimeDifferenceBorrowsMicroseconds)
{
    const velmo::VelmoTimeVal a{10, 200};
    const velmo::VelmoTimeVal b{8, 900000};
    velmo::VelmoTimeVal d{};
    ASSERT_EQ(velmo::HelperTimeDiff(&a, &b, &d), 0);
    EXPECT_EQ(d.sec, 1);
    EXPECT_EQ(d.usec, 100200);
    ASSERT_EQ(velmo::HelperTimeDiff(&b, &a, &d), 0);
    EXPECT_EQ(d.sec, 1);
    EXPECT_EQ(d.usec, 100200);
    EXPECT_EQ(velmo::HelperTimeDiff(&a, nullptr, &d), -1);
}

} // namespace
