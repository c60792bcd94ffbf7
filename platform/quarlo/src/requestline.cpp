#include <quarlo/requestline.h>

#include <QIODevice>

namespace quarlo {

RequestLine takeRequestLine(QIODevice *device, QByteArray *line, int maxBytes) {
  const QByteArray start = device->peek(maxBytes + 2);
  const int end = start.indexOf('\n');
  // The line's length so far; a carriage return at its end may start the
  // line end, and counts only once more follows.
  const int upTo = end < 0 ? start.size() : end;
  const int length = upTo > 0 && start.at(upTo - 1) == '\r' ? upTo - 1 : upTo;
  if (length > maxBytes)
    return RequestLine::TooLong;
  if (end < 0)
    return RequestLine::Incomplete;
  *line = device->read(end + 1);
  line->truncate(length);
  return RequestLine::Taken;
}

} // namespace quarlo
