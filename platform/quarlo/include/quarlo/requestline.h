#pragma once

#include <QByteArray>

class QIODevice;

namespace quarlo {

// The longest request line a server that reads its requests by hand takes;
// real clients send far shorter ones.
constexpr int maxRequestLineBytes = 8 * 1024;

// What the start of a connection's input holds for such a server.
enum class RequestLine {
  Incomplete, // no line end yet, and not too long so far
  TooLong,    // longer than the bound, whether its end has come or not
  Taken,      // read, without its line end
};

// Takes the first line of device's input once it has ended. A line longer
// than maxBytes (its line end not counted) is TooLong however it arrives, in
// pieces or whole with its end, and stays unread; judging it never copies
// more than maxBytes + 2 bytes.
RequestLine takeRequestLine(QIODevice *device, QByteArray *line, int maxBytes = maxRequestLineBytes);

} // namespace quarlo
