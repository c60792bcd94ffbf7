#pragma once

#include <QByteArray>
#include <functional>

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

// Reads a connection's input up to its request line, for a stream server
// that reads its requests by hand: lines before it that are no request
// line (fewer than two words) are read and dropped, and what may come up to
// the request line's end is bounded in all, every line and its end counted,
// however the peer cuts its bytes into lines. One reader per connection.
class RequestLineReader {
public:
  enum class Result {
    Incomplete, // no request line yet, the bound not reached
    TooLong,    // the bound is reached without one: end the connection
    Request,    // the request line is read
  };
  // Sees each line read before the request line, trimmed; first: it is
  // the connection's first line.
  using SkippedLine = std::function<void(const QByteArray &line, bool first)>;

  explicit RequestLineReader(int maxBytesBeforeRequest = maxRequestLineBytes) : maxBytes(maxBytesBeforeRequest) {}

  // Reads what device holds; on Request, requestLine is the request line,
  // trimmed, and what follows it stays unread.
  Result read(QIODevice *device, QByteArray *requestLine, const SkippedLine &skipped = SkippedLine());

  // Of the lines read so far, their ends counted.
  int heardBytes() const { return heard; }

private:
  const int maxBytes;
  int heard = 0;
};

} // namespace quarlo
