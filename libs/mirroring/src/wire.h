// Byte-order helpers and packet constants shared by the channels.
#pragma once

#include <velmo/velmo_modules.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo {

constexpr uint8_t kMagic[4] = {0x00, 0x66, 0xBB, 0xEE};

inline void putBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void putBe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline uint32_t getBe32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t getBe16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

inline bool hasMagicAt(const uint8_t *p)
{
    return p[0] == kMagic[0] && p[1] == kMagic[1] && p[2] == kMagic[2] && p[3] == kMagic[3];
}

// Offset of the first magic lying wholly inside [from, to) of buf, or -1.
long findMagic(const uint8_t *buf, size_t from, size_t to);

// A whole packet: zeroed header slot (with payload length = size - 32), then
// `body` (an already packed sub-header plus payload, or a control payload).
std::vector<uint8_t> buildPacket(uint8_t version, uint32_t sequence, uint16_t type,
                                 uint8_t replyFlag, size_t bodySize);

} // namespace velmo
