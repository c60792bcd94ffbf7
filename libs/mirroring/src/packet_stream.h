// Cuts whole packets out of a TCP byte stream. Bytes before a magic are
// dropped, a packet whose body holds another magic is dropped and reading
// resumes at that magic, and a length field above the channel's cap counts as
// damage, so a peer can never make us allocate more than the cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmo {

class PacketStream {
public:
    using Deliver = std::function<void(const uint8_t *packet, size_t size)>;

    PacketStream(const char *tag, size_t maxPacket) : tag_(tag), maxPacket_(maxPacket) {}

    // Takes the bytes of one read; every whole packet goes to deliver, in
    // order, before feed returns. The packet bytes live only during the call.
    void feed(const uint8_t *data, size_t size, const Deliver &deliver);
    void flush();
    size_t keptBytes() const { return kept_.size(); }
    const std::vector<uint8_t> &kept() const { return kept_; }

private:
    const char *tag_;
    size_t maxPacket_;
    std::vector<uint8_t> kept_;
    size_t scanned_ = 0; // body bytes of the kept packet known to hold no magic
};

} // namespace velmo
