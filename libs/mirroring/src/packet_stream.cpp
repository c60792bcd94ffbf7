#include "packet_stream.h"

#include "log.h"
#include "wire.h"

#include <algorithm>

namespace velmo {

void PacketStream::feed(const uint8_t *data, size_t size, const Deliver &deliver)
{
    if (!data || size == 0)
        return;
    kept_.insert(kept_.end(), data, data + size);
    const size_t len = kept_.size();
    size_t pos = 0;
    while (len - pos >= 4) {
        const uint8_t *buf = kept_.data();
        if (!hasMagicAt(buf + pos)) {
            const long magic = findMagic(buf, pos, len);
            VLOG("%s pkt loss at 1: s32idx_offset(%ld)", tag_, magic);
            scanned_ = 0;
            if (magic < 0) {
                pos = len - 3; // these may begin a magic
                break;
            }
            pos = size_t(magic);
        }
        if (len - pos < VELMO_PKT_HDR_SIZE)
            break;
        const size_t packet = VELMO_PKT_HDR_SIZE + size_t(getBe32(buf + pos + 12));
        if (packet > maxPacket_) {
            VERR("%s pkt length(%zu) above %zu - dropped", tag_, packet, maxPacket_);
            pos += 1;
            scanned_ = 0;
            continue;
        }
        const size_t end = std::min(len, pos + packet);
        const long inner = findMagic(buf, pos + std::max<size_t>(4, scanned_), end);
        if (inner >= 0) {
            VLOG("%s pkt loss", tag_);
            pos = size_t(inner);
            scanned_ = 0;
            continue;
        }
        if (len - pos < packet) {
            // A magic may straddle the end of what we have; look there again.
            scanned_ = std::max<size_t>(4, end - pos >= 7 ? end - pos - 3 : 4);
            break;
        }
        deliver(buf + pos, packet);
        pos += packet;
        scanned_ = 0;
    }
    kept_.erase(kept_.begin(), kept_.begin() + long(pos));
}

void PacketStream::flush()
{
    kept_.clear();
    kept_.shrink_to_fit();
    scanned_ = 0;
}

} // namespace velmo
