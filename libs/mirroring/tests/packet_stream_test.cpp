// Reassembly of packets from a TCP byte stream cut at arbitrary places.
#include "packet_stream.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes packet(uint32_t seq, size_t payload, uint8_t fill)
{
    Bytes p = velmo::buildPacket(0, seq, 2, 0, payload);
    for (size_t i = 0; i < payload; ++i)
        p[32 + i] = uint8_t(fill + i);
    return p;
}

void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

struct Stream {
    Bytes bytes;
    std::vector<Bytes> expected; // the packets a sound receiver delivers, in order
};

// Garbage, good packets, a damaged packet (a magic inside its body) and
// garbage that itself holds a magic with a long length field.
Stream mixedStream()
{
    Stream s;
    std::mt19937 rng(42);
    auto garbage = [&](size_t n) {
        for (size_t i = 0; i < n; ++i)
            s.bytes.push_back(uint8_t(rng() % 0x60 + 0x01)); // never 0x00: no magic by chance
    };
    auto good = [&](uint32_t seq, size_t payload) {
        Bytes p = packet(seq, payload, uint8_t(0x10 + seq));
        append(s.bytes, p);
        s.expected.push_back(p);
    };
    garbage(5);
    good(1, 0);
    good(2, 40);
    garbage(7);
    good(3, 3);
    // Damaged: the sender's packet is cut short and the next packet starts
    // inside its declared extent.
    Bytes damaged = packet(99, 60, 0x20);
    damaged.resize(50);
    append(s.bytes, damaged);
    good(4, 12);
    // An embedded magic in garbage whose length field reaches into the next packet.
    Bytes fake = velmo::buildPacket(0, 77, 2, 0, 4096);
    fake.resize(32);
    append(s.bytes, fake);
    garbage(9);
    good(5, 100);
    good(6, 1);
    garbage(2);
    return s;
}

std::vector<Bytes> feedInPieces(const Bytes &stream, const std::vector<size_t> &cuts)
{
    velmo::PacketStream receiver("test", 64 * 1024);
    std::vector<Bytes> got;
    size_t from = 0;
    auto feed = [&](size_t to) {
        receiver.feed(stream.data() + from, to - from, [&](const uint8_t *p, size_t n) {
            got.emplace_back(p, p + n);
        });
        from = to;
    };
    for (size_t cut : cuts)
        if (cut > from)
            feed(cut);
    if (from < stream.size())
        feed(stream.size());
    return got;
}

TEST(PacketStream, EverySplitDeliversEachGoodPacketExactlyOnce)
{
    const Stream s = mixedStream();
    for (size_t cut = 0; cut <= s.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(feedInPieces(s.bytes, {cut}), s.expected);
    }
    // Two cuts at every pair of nearby offsets, and one byte per read.
    for (size_t a = 0; a < s.bytes.size(); a += 7)
        for (size_t b = a; b < std::min(s.bytes.size(), a + 40); ++b)
            ASSERT_EQ(feedInPieces(s.bytes, {a, b}), s.expected) << a << "," << b;
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < s.bytes.size(); ++i)
        everyByte.push_back(i);
    EXPECT_EQ(feedInPieces(s.bytes, everyByte), s.expected);
}

TEST(PacketStream, KeepsOnlyWhatMayBeginAMagic)
{
    velmo::PacketStream receiver("test", 64 * 1024);
    const Bytes garbage = {1, 2, 3, 4, 5, 6, 7, 0x00, 0x66};
    receiver.feed(garbage.data(), garbage.size(), [](const uint8_t *, size_t) { FAIL(); });
    EXPECT_EQ(receiver.keptBytes(), 3u);
    // The magic that began in the last read completes the packet.
    const Bytes p = packet(1, 4, 0);
    int delivered = 0;
    receiver.feed(p.data() + 2, p.size() - 2, [&](const uint8_t *data, size_t n) {
        EXPECT_EQ(Bytes(data, data + n), p);
        ++delivered;
    });
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(receiver.keptBytes(), 0u);
}

TEST(PacketStream, ALengthAboveTheCapIsDroppedNotAllocated)
{
    velmo::PacketStream receiver("test", 1024);
    Bytes stream = velmo::buildPacket(0, 1, 2, 0, 0);
    velmo::putBe32(stream.data() + 12, 0x7FFFFFF0); // a header that claims 2 GiB
    const Bytes good = packet(2, 10, 0);
    append(stream, good);
    std::vector<Bytes> got;
    receiver.feed(stream.data(), stream.size(),
                  [&](const uint8_t *d, size_t n) { got.emplace_back(d, d + n); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], good);
    EXPECT_LT(receiver.keptBytes(), 4u);
}

} // namespace
