// The device side of the virtual-microphone QUIC link, for tests: accepts one
// client at a time on 127.0.0.1, reports every packet it receives on standard
// output, and can echo packets back (optionally split over several writes)
// and close a connection after a number of packets.
//
//   vmic_quic_peer --cert C --key K [--port N] [--echo] [--split] [--close-after N]
//
// Output lines: "PORT <n>", "CONNECTED", "PACKET <size> <hex of the 20-byte
// header>", "CLOSED <kind> <code>" (kind 0 idle, 1 by the client, 2 transport,
// 3 by this peer).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QuicEndpoint.h"

namespace {

const unsigned char kMagic[8] = {0x5A, 0x3C, 0x91, 0xE7, 0x0D, 0x68, 0xB2, 0x4F};

std::string hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

} // namespace

int main(int argc, char **argv) {
  std::string cert, key;
  int port = 0, closeAfter = -1;
  bool echo = false, split = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--cert")
      cert = next();
    else if (a == "--key")
      key = next();
    else if (a == "--port")
      port = std::stoi(next());
    else if (a == "--echo")
      echo = true;
    else if (a == "--split")
      split = true;
    else if (a == "--close-after")
      closeAfter = std::stoi(next());
  }
  QuicEndpoint peer;
  std::vector<uint8_t> stream;
  int packets = 0, connections = 0;
  QuicEndpoint::Handlers h;
  h.connected = [&] {
    ++connections;
    packets = 0;
    stream.clear();
    std::printf("CONNECTED\n");
    std::fflush(stdout);
  };
  h.received = [&](const uint8_t *data, size_t len) {
    stream.insert(stream.end(), data, data + len);
    for (;;) {
      if (stream.size() < 20)
        return;
      if (std::memcmp(stream.data(), kMagic, 8) != 0) {
        std::printf("BADMAGIC\n");
        std::fflush(stdout);
        stream.clear();
        return;
      }
      const size_t total = 20 + (stream[12] | (stream[13] << 8));
      if (stream.size() < total)
        return;
      std::vector<uint8_t> packet(stream.begin(), stream.begin() + long(total));
      stream.erase(stream.begin(), stream.begin() + long(total));
      std::printf("PACKET %zu %s\n", total, hex(packet.data(), 20).c_str());
      std::fflush(stdout);
      ++packets;
      if (echo) {
        if (split) {
          // Three writes: the client must put the packet back together.
          peer.send(std::vector<uint8_t>(packet.begin(), packet.begin() + 7));
          peer.send(std::vector<uint8_t>(packet.begin() + 7, packet.begin() + 1000));
          peer.send(std::vector<uint8_t>(packet.begin() + 1000, packet.end()));
        } else {
          peer.send(packet);
        }
      }
      if (connections == 1 && packets == closeAfter)
        peer.shutdown();
    }
  };
  h.closed = [&](QuicEndpoint::CloseKind kind, uint64_t code) {
    std::printf("CLOSED %d %llu\n", int(kind), static_cast<unsigned long long>(code));
    std::fflush(stdout);
  };
  peer.setHandlers(h);
  std::string error;
  if (!peer.listen(uint16_t(port), cert, key, "vuri-vc", &error)) {
    std::fprintf(stderr, "vmic_quic_peer: %s\n", error.c_str());
    return 1;
  }
  std::printf("PORT %u\n", unsigned(peer.localPort()));
  std::fflush(stdout);
  peer.run();
  return 0;
}
