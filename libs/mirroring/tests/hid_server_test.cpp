// The HID channel's sending side (a receiver built on the library) over a
// socket pair: packet layout, sequence numbers, and a failed send.
#include "wire.h"

#include <velmo/velmo.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<int> disconnected;

TEST(HidSenderSide, SendsToTheSessionOfAControlIndexAndEndsItWhenTheSendFails)
{
    ExpVelmoHidMsgDisconnectCBFuncSet([](int c) { disconnected.push_back(c); });
    ASSERT_EQ(ExpVelmoHidServerStart(), 0);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(VelmoHidSessionInit(0, fds[0], "10.0.0.7", 2), 0);

    const std::string records(22, 'r');
    for (uint32_t seq = 0; seq < 2; ++seq) {
        ASSERT_EQ(ExpVelmoHidSendHidData(2, 2, 1, 2, records.data(), records.size()), 0);
        std::vector<uint8_t> pkt(64 + records.size());
        ASSERT_EQ(recv(fds[1], pkt.data(), pkt.size(), MSG_WAITALL), ssize_t(pkt.size()));
        VelmoPktHdr hdr{};
        ASSERT_EQ(VelmoPktHdrExtract(&hdr, pkt.data(), 32), 0);
        EXPECT_EQ(VelmoPktHdrMagicNumberCheck(pkt.data(), 32), 0);
        EXPECT_EQ(hdr.packetType, 2);
        EXPECT_EQ(hdr.sequence, seq);
        EXPECT_EQ(hdr.payloadLength, 32 + records.size()) << "no key: the payload travels plain";
        EXPECT_EQ(std::vector<uint8_t>(pkt.begin() + 32, pkt.begin() + 38),
                  (std::vector<uint8_t>{2, 1, 0, 0, 0, 2}));
        EXPECT_EQ(std::string(pkt.begin() + 64, pkt.end()), records);
    }
    EXPECT_EQ(ExpVelmoHidSendHidData(3, 2, 1, 1, records.data(), records.size()), -1)
        << "control session 3 has no HID session";

    close(fds[1]);
    EXPECT_LT(ExpVelmoHidSendHidData(2, 2, 1, 2, records.data(), records.size()), 0);
    EXPECT_EQ(disconnected, std::vector<int>{2});
    EXPECT_EQ(ExpVelmoHidSendHidData(2, 2, 1, 2, records.data(), records.size()), -1)
        << "the failed send ended the session";
    EXPECT_EQ(ExpVelmoHidServerStop(), 0);
}

} // namespace
