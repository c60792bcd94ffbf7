#pragma once

#include <QByteArray>

namespace quarlo {

// What a gate makes of the bytes a new connection has sent so far.
struct Screening {
  enum class Verdict {
    NeedMore, // too little to judge yet
    Admit,    // hand the connection on, everything it sent unread
    Refuse,   // send reply, then close
  };
  Verdict verdict;
  QByteArray reply;
};

// The longest request head a WebSocket opening handshake may have, and its
// most header lines; real clients send well under both.
constexpr int maxWebSocketOpeningBytes = 8 * 1024;
constexpr int maxWebSocketOpeningHeaderLines = 64;

// Judges the start of what a client sent to a WebSocket server by the
// opening handshake's rules: GET, HTTP/1.1, Host, "Upgrade: websocket", a
// Connection naming Upgrade and a Sec-WebSocket-Key of 16 bytes admit it; a
// Sec-WebSocket-Version other than 13 earns "426 Upgrade Required" naming
// 13, a head past the bounds above "431 Request Header Fields Too Large",
// any other fault "400 Bad Request", each with "Connection: close". Bytes
// no request can start with are refused at once, without waiting for the
// head's end.
Screening screenWebSocketOpening(const QByteArray &received);

} // namespace quarlo
