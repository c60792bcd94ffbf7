#include "wire.h"

#include "log.h"

#include <cstring>

namespace velmo {

long findMagic(const uint8_t *buf, size_t from, size_t to)
{
    if (!buf)
        return -1;
    for (size_t i = from; i + 4 <= to; ++i) {
        const void *hit = std::memchr(buf + i, kMagic[0], to - 3 - i);
        if (!hit)
            return -1;
        i = size_t(static_cast<const uint8_t *>(hit) - buf);
        if (hasMagicAt(buf + i))
            return long(i);
    }
    return -1;
}

std::vector<uint8_t> buildPacket(uint8_t version, uint32_t sequence, uint16_t type,
                                 uint8_t replyFlag, size_t bodySize)
{
    std::vector<uint8_t> pkt(VELMO_PKT_HDR_SIZE + bodySize, 0);
    VelmoPktHdr hdr{};
    hdr.version = version;
    hdr.sequence = sequence;
    hdr.packetType = type;
    hdr.replyFlag = replyFlag;
    hdr.payloadLength = uint32_t(bodySize);
    VelmoPktHdrPack(VELMO_PKT_HDR_SIZE, pkt.data(), uint32_t(pkt.size()), &hdr);
    return pkt;
}

} // namespace velmo

using namespace velmo;

int32_t VelmoPktHdrPack(uint32_t required, uint8_t *out, uint32_t outSize, const VelmoPktHdr *hdr)
{
    if (!out || !hdr || outSize < required || outSize < VELMO_PKT_HDR_SIZE) {
        VERR("hdr pack error");
        return -1;
    }
    std::memcpy(out, kMagic, 4);
    out[4] = hdr->version;
    putBe32(out + 5, hdr->sequence);
    putBe16(out + 9, hdr->packetType);
    out[11] = hdr->replyFlag;
    putBe32(out + 12, hdr->payloadLength);
    return 0;
}

int32_t VelmoPktHdrExtract(VelmoPktHdr *hdr, const uint8_t *in, uint32_t inLen)
{
    if (!hdr || !in || inLen < VELMO_PKT_HDR_SIZE)
        return -1;
    std::memcpy(hdr->magic, in, 4);
    hdr->version = in[4];
    hdr->sequence = getBe32(in + 5);
    hdr->packetType = getBe16(in + 9);
    hdr->replyFlag = in[11];
    hdr->payloadLength = getBe32(in + 12);
    return 0;
}

int32_t VelmoPktSubHdrPack(uint32_t required, uint8_t *out, uint32_t outSize, int32_t subType,
                           const VelmoPktSubHdr *sub)
{
    if (!out || !sub || outSize < required || outSize < VELMO_PKT_SUB_HDR_SIZE) {
        VERR("sub hdr pack error");
        return -1;
    }
    switch (subType) {
    case VELMO_SUB_HDR_VIDEO:
        out[0] = sub->video.format;
        out[1] = sub->video.frameType;
        putBe32(out + 2, sub->video.width);
        putBe32(out + 6, sub->video.height);
        putBe32(out + 10, sub->video.pts);
        return 0;
    case VELMO_SUB_HDR_AUDIO:
        out[0] = sub->audio.format;
        putBe32(out + 1, sub->audio.sampleRate);
        putBe32(out + 5, sub->audio.bitRate);
        out[9] = sub->audio.channels;
        putBe32(out + 10, sub->audio.extra);
        return 0;
    case VELMO_SUB_HDR_HID:
        out[0] = sub->hid.kind;
        out[1] = sub->hid.hidType;
        putBe32(out + 2, sub->hid.count);
        return 0;
    default:
        return -1;
    }
}

int32_t VelmoPktSubHdrExtract(VelmoPktSubHdr *sub, const uint8_t *in, uint32_t inLen,
                              int32_t subType)
{
    if (!sub || !in || inLen < VELMO_PKT_SUB_HDR_SIZE)
        return -1;
    switch (subType) {
    case VELMO_SUB_HDR_VIDEO:
        sub->video = {in[0], in[1], getBe32(in + 2), getBe32(in + 6), getBe32(in + 10)};
        return 0;
    case VELMO_SUB_HDR_AUDIO:
        sub->audio = {in[0], getBe32(in + 1), getBe32(in + 5), in[9], getBe32(in + 10)};
        return 0;
    case VELMO_SUB_HDR_HID:
        sub->hid = {in[0], in[1], getBe32(in + 2)};
        return 0;
    default:
        return -1;
    }
}

int32_t VelmoPktHdrMagicNumberCheck(const uint8_t *buf, uint32_t len)
{
    return buf && len >= 4 && hasMagicAt(buf) ? 0 : 1;
}

int32_t VelmoPktHdrMagicNumberSearch(const uint8_t *buf, uint32_t len)
{
    return int32_t(findMagic(buf, 0, len));
}
