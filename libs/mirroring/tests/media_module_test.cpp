// The media channels' module functions: the session table a receiver fills
// by hand, and the stream receiver cutting packets out of a socket.
#include <velmo/velmo_modules.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> hidRecords;

void onHid(int, uint8_t kind, uint8_t, uint32_t count, const char *data, uint32_t len)
{
    hidRecords.push_back(std::to_string(kind) + ":" + std::to_string(count) + ":" + std::string(data, len));
}

std::vector<uint8_t> hidPacket(const std::string &payload)
{
    std::vector<uint8_t> pkt(64 + payload.size(), 0);
    VelmoPktHdr hdr{{0x00, 0x66, 0xBB, 0xEE}, 0, 7, VELMO_SUB_HDR_HID, 0, uint32_t(32 + payload.size())};
    VelmoPktHdrPack(32, pkt.data(), 32, &hdr);
    VelmoPktSubHdr sub{};
    sub.hid = {2, 1, 1};
    VelmoPktSubHdrPack(32, pkt.data() + 32, 32, VELMO_SUB_HDR_HID, &sub);
    std::memcpy(pkt.data() + 64, payload.data(), payload.size());
    return pkt;
}

TEST(MediaModule, SessionTableByHand)
{
    ASSERT_EQ(VelmoVideoSessionInittAll(), 0);
    EXPECT_EQ(VelmoVideoSessionGetUsedSessionCount(), 0);
    EXPECT_EQ(VelmoVideoSessionGetUnusedSessionIndex(), 0);
    EXPECT_EQ(VelmoVideoSessionIPV4GetByIndex(0), nullptr) << "a free slot has no address";
    EXPECT_EQ(VelmoVideoSessionIPV4SetByIndex(0, "10.0.0.2"), -1);

    ASSERT_EQ(VelmoVideoSessionSetInUsedByIndex(0), 0);
    EXPECT_EQ(VelmoVideoSessionGetUsedSessionCount(), 1);
    EXPECT_EQ(VelmoVideoSessionGetUnusedSessionIndex(), 1);
    EXPECT_EQ(VelmoVideoSessionIPV4SetByIndex(0, "10.0.0.2.overlong.text"), 0);
    EXPECT_STREQ(VelmoVideoSessionIPV4GetByIndex(0), "10.0.0.2.overlo") << "at most 15 characters";
    EXPECT_EQ(VelmoVideoSessionControlSessionIndexSetByIndex(0, -2), -1);
    EXPECT_EQ(VelmoVideoSessionControlSessionIndexSetByIndex(0, 3), 0);
    EXPECT_EQ(VelmoVideoSessionVideoSessionIndexGetByControlSessionIndex(3), 0);
    EXPECT_EQ(VelmoVideoSessionVideoSessionIndexGetByControlSessionIndex(4), -1);
    EXPECT_EQ(VelmoVideoSessionKeyEnableGetByIndex(0), 0);
    EXPECT_EQ(VelmoVideoSessionKeyEnableSetByIndex(0, 1), 0);
    EXPECT_EQ(VelmoVideoSessionKeyEnableGetByIndex(0), 1);
    EXPECT_EQ(VelmoVideoSessionPktSeqIncreaseGetByIndex(0), 0u);
    EXPECT_EQ(VelmoVideoSessionPktSeqIncreaseGetByIndex(0), 1u);
    EXPECT_EQ(VelmoVideoSessionSetInUsedByIndex(4), -1);
    EXPECT_EQ(VelmoVideoSessionPktEnqueue(), 0);
    EXPECT_EQ(VelmoVideoSessionPktDequeue(), -1);

    ASSERT_EQ(VelmoVideoSessionDestroytAll(), 0);
    EXPECT_EQ(VelmoVideoSessionGetUsedSessionCount(), 0);
}

TEST(MediaModule, CarryOverBufferKeepsAndResynchronises)
{
    VelmoDataBuf k{};
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(VelmoAudioSessionRecvRemain(&k, nullptr, 5, 1), -1);
    ASSERT_EQ(VelmoAudioSessionRecvRemain(&k, bytes, 5, 1), 0);
    ASSERT_EQ(VelmoAudioSessionRecvRemain(&k, bytes, 5, 1), 0);
    EXPECT_EQ(k.length, 10u);
    ASSERT_EQ(VelmoAudioSessionRecvRemain(&k, bytes, 2, 0), 0);
    EXPECT_EQ(k.length, 2u) << "replacing drops what was kept";

    // Without a magic only the last three bytes stay: they may begin one.
    const uint8_t noise[] = {9, 9, 9, 9, 0x00, 0x66, 0xBB};
    EXPECT_EQ(VelmoAudioSessionRecvRemainAndDataMagicProc(&k, noise, sizeof noise, 0, 0), 0);
    ASSERT_EQ(k.length, 3u);
    EXPECT_EQ(k.data[0], 0x00);
    EXPECT_EQ(k.data[2], 0xBB);
    EXPECT_EQ(VelmoAudioSessionRecvRemainFlush(&k), 0);
    EXPECT_EQ(k.length, 0u);
    VelmoDataBufDestroy(&k);
    EXPECT_EQ(k.data, nullptr);
    EXPECT_EQ(k.capacity, 0u);
}

// A receiver fills the HID table by hand and reads its socket: packets split
// over reads and packets after noise still reach the data callback whole.
TEST(MediaModule, HidReceiverDeliversWholePackets)
{
    ASSERT_EQ(VelmoHidCBFuncSet(1, 2, reinterpret_cast<void (*)(void)>(onHid)), 0);
    ASSERT_EQ(VelmoHidStart(1, "127.0.0.1"), -1) << "nothing listens: the client role stays off";
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(VelmoHidSessionSetInUsedByIndex(1), 0);
    ASSERT_EQ(VelmoHidSessionControlSessionIndexSetByIndex(1, 2), 0);
    VelmoDataBuf *k = VelmoHidSessionDataRemainGetByIndex(1);
    ASSERT_NE(k, nullptr);

    std::vector<uint8_t> stream = {0x11, 0x22}; // noise before the first magic
    for (const char *text : {"first record", "second record"}) {
        const std::vector<uint8_t> p = hidPacket(text);
        stream.insert(stream.end(), p.begin(), p.end());
    }
    const size_t cut = 40; // inside the first packet's sub-header
    ASSERT_EQ(write(fds[1], stream.data(), cut), ssize_t(cut));
    EXPECT_EQ(VelmoHidSessionSocketRecvFunc(1, fds[0], k), int(cut));
    EXPECT_TRUE(hidRecords.empty());
    EXPECT_GT(k->length, 0u) << "the start of the packet is kept";
    ASSERT_EQ(write(fds[1], stream.data() + cut, stream.size() - cut), ssize_t(stream.size() - cut));
    EXPECT_EQ(VelmoHidSessionSocketRecvFunc(1, fds[0], k), int(stream.size() - cut));
    EXPECT_EQ(hidRecords, (std::vector<std::string>{"2:1:first record", "2:1:second record"}));
    EXPECT_EQ(k->length, 0u);

    close(fds[1]);
    EXPECT_EQ(VelmoHidSessionSocketRecvFunc(1, fds[0], k), -1) << "closed by the peer";
    close(fds[0]);
    EXPECT_EQ(VelmoHidSessionDestroytAll(), 0);
}

} // namespace
