// Golden bytes of the packet header and the three media sub-headers.
#include "wire.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(uint8_t(b));
    return out;
}

TEST(PacketHeader, PacksTheGoldenBytesAndExtractsThemBack)
{
    VelmoPktHdr hdr{};
    hdr.magic[0] = 0x12; // ignored: the packer always writes the magic
    hdr.version = 0;
    hdr.sequence = 7;
    hdr.packetType = 2;
    hdr.replyFlag = 1;
    hdr.payloadLength = 5;
    std::vector<uint8_t> slot(32, 0);
    ASSERT_EQ(VelmoPktHdrPack(32, slot.data(), 32, &hdr), 0);
    std::vector<uint8_t> expected =
        bytes({0x00, 0x66, 0xBB, 0xEE, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x05});
    expected.resize(32, 0);
    EXPECT_EQ(slot, expected);

    VelmoPktHdr back{};
    ASSERT_EQ(VelmoPktHdrExtract(&back, slot.data(), 32), 0);
    EXPECT_EQ(back.sequence, 7u);
    EXPECT_EQ(back.packetType, 2);
    EXPECT_EQ(back.replyFlag, 1);
    EXPECT_EQ(back.payloadLength, 5u);

    EXPECT_EQ(VelmoPktHdrPack(32, slot.data(), 31, &hdr), -1);
    EXPECT_EQ(VelmoPktHdrExtract(&back, slot.data(), 31), -1);
    // A wrong magic is the receiver's business: extraction hands it over as is.
    slot[1] = 0x67;
    ASSERT_EQ(VelmoPktHdrExtract(&back, slot.data(), 32), 0);
    EXPECT_EQ(back.magic[1], 0x67);
    EXPECT_EQ(VelmoPktHdrMagicNumberCheck(slot.data(), 32), 1);
}

struct SubHeaderCase {
    int type;
    VelmoPktSubHdr sub;
    std::vector<uint8_t> golden; // the used bytes; the rest of the slot is zero
};

TEST(PacketSubHeader, EachTypeHasItsGoldenLayout)
{
    VelmoPktSubHdr video{};
    video.video = {1, 2, 1920, 1080, 0x01020304};
    VelmoPktSubHdr audio{};
    audio.audio = {1, 44100, 64000, 2, 0};
    VelmoPktSubHdr hid{};
    hid.hid = {2, 1, 3};
    const SubHeaderCase cases[] = {
        {VELMO_SUB_HDR_VIDEO, video,
         bytes({1, 2, 0, 0, 0x07, 0x80, 0, 0, 0x04, 0x38, 1, 2, 3, 4})},
        {VELMO_SUB_HDR_AUDIO, audio,
         bytes({1, 0x00, 0x00, 0xAC, 0x44, 0x00, 0x00, 0xFA, 0x00, 2, 0, 0, 0, 0})},
        {VELMO_SUB_HDR_HID, hid, bytes({2, 1, 0, 0, 0, 3})},
    };
    for (const SubHeaderCase &c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> slot(32, 0);
        ASSERT_EQ(VelmoPktSubHdrPack(32, slot.data(), 32, c.type, &c.sub), 0);
        std::vector<uint8_t> expected = c.golden;
        expected.resize(32, 0);
        EXPECT_EQ(slot, expected);
        VelmoPktSubHdr back{};
        ASSERT_EQ(VelmoPktSubHdrExtract(&back, slot.data(), 32, c.type), 0);
        std::vector<uint8_t> again(32, 0);
        VelmoPktSubHdrPack(32, again.data(), 32, c.type, &back);
        EXPECT_EQ(again, expected);
    }
    std::vector<uint8_t> slot(32, 0);
    EXPECT_EQ(VelmoPktSubHdrPack(32, slot.data(), 32, 3, &hid), -1);
    EXPECT_EQ(VelmoPktSubHdrExtract(&hid, slot.data(), 31, VELMO_SUB_HDR_HID), -1);
}

TEST(PacketMagic, SearchFindsOnlyWholeMagics)
{
    const struct {
        std::vector<uint8_t> buf;
        int expected;
    } cases[] = {
        {bytes({0x00, 0x66, 0xBB, 0xEE}), 0},
        {bytes({0x00, 0x00, 0x66, 0xBB, 0xEE, 0x01}), 1},
        {bytes({0x01, 0x02, 0x00, 0x66, 0xBB}), -1}, // cut at the end
        {bytes({0x00, 0x66, 0xBB}), -1},
        {bytes({0xEE, 0x00, 0x66, 0xBB, 0xEF, 0x00, 0x66, 0xBB, 0xEE}), 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VelmoPktHdrMagicNumberSearch(c.buf.data(), uint32_t(c.buf.size())), c.expected);
    EXPECT_EQ(VelmoPktHdrMagicNumberSearch(nullptr, 8), -1);
}

} // namespace
