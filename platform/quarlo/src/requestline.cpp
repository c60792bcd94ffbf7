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

RequestLineReader::Result RequestLineReader::read(QIODevice *device, QByteArray *requestLine,
                                                  const SkippedLine &skipped) {
  for (;;) {
    // The room left for a line, its CR LF set aside.
    const int room = maxBytes - heard - 2;
    const qint64 buffered = device->bytesAvailable();
    QByteArray line;
    switch (room < 0 ? RequestLine::TooLong : takeRequestLine(device, &line, room)) {
    case RequestLine::Incomplete:
      return Result::Incomplete;
    case RequestLine::TooLong:
      return Result::TooLong;
    case RequestLine::Taken:
      break;
    }
    const bool first = heard == 0;
    heard += int(buffered - device->bytesAvailable());
    line = line.trimmed();
    if (line.split(' ').size() >= 2) {
      *requestLine = line;
      return Result::Request;
    }
    if (skipped)
      skipped(line, first);
  }
}

} // namespace quarlo
