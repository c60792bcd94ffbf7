#include <quarlo/websocketopening.h>

#include <QByteArrayList>
#include <QHash>
#include <algorithm>

namespace quarlo {
namespace {

const QByteArray kBadRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const QByteArray kWrongVersion = "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
                                 "Connection: close\r\nContent-Length: 0\r\n\r\n";
const QByteArray kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

Screening refuse(const QByteArray &reply) { return {Screening::Verdict::Refuse, reply}; }

// Control bytes other than the line ends and tabs, or a line feed without
// its carriage return, belong in no request head.
bool malformed(const QByteArray &head) {
  for (int i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c == '\n' ? (i == 0 || head[i - 1] != '\r') : ((c < 0x20 && c != '\r' && c != '\t') || c == 0x7f))
      return true;
  }
  return false;
}

bool isTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         QByteArray::fromRawData("!#$%&'*+-.^_`|~", 15).contains(c);
}

bool isToken(const QByteArray &text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Whether a comma-separated header value lists option (any case).
bool listsOption(const QByteArray &value, const char *option) {
  const QByteArrayList items = value.split(',');
  return std::any_of(items.begin(), items.end(),
                     [option](const QByteArray &item) { return item.trimmed().toLower() == option; });
}

QByteArrayList splitLines(const QByteArray &head) {
  QByteArrayList lines;
  for (int from = 0;;) {
    const int end = head.indexOf("\r\n", from);
    lines.append(head.mid(from, end < 0 ? -1 : end - from));
    if (end < 0)
      return lines;
    from = end + 2;
  }
}

} // namespace

Screening screenWebSocketOpening(const QByteArray &received) {
  static const QByteArray method = "GET ";
  const int headEnd = received.indexOf("\r\n\r\n");
  const QByteArray head = headEnd < 0 ? received : received.left(headEnd);
  if (!method.startsWith(head.left(method.size())) || malformed(head))
    return refuse(kBadRequest);
  if (head.size() > maxWebSocketOpeningBytes || head.count("\r\n") > maxWebSocketOpeningHeaderLines)
    return refuse(kTooLarge);
  if (headEnd < 0)
    return {Screening::Verdict::NeedMore, {}};

  const QByteArrayList lines = splitLines(head);
  const QByteArrayList requestLine = lines.first().split(' ');
  if (requestLine.size() != 3 || requestLine[1].isEmpty() || requestLine[2] != "HTTP/1.1")
    return refuse(kBadRequest);
  QHash<QByteArray, QByteArray> fields; // by lower-case name; repeats joined as a list
  QHash<QByteArray, int> repeats;
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray &line = lines[i];
    const int colon = line.indexOf(':');
    const QByteArray name = line.left(colon).toLower();
    if (colon < 0 || !isToken(name)) // a folded line, too, starts with no name
      return refuse(kBadRequest);
    const QByteArray value = line.mid(colon + 1).trimmed();
    QByteArray &field = fields[name];
    field = ++repeats[name] == 1 ? value : field + ", " + value;
  }

  // The key is a single base64 value of 16 random bytes.
  const QByteArray key = fields.value("sec-websocket-key");
  const bool keyValid = repeats.value("sec-websocket-key") == 1 &&
                        QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors).decoded.size() == 16;
  // Upgrade names websocket alone, as clients send it; the server behind
  // need not pick it out of a list.
  if (fields.value("host").isEmpty() || fields.value("upgrade").toLower() != "websocket" ||
      !listsOption(fields.value("connection"), "upgrade") || !keyValid)
    return refuse(kBadRequest);
  if (fields.value("sec-websocket-version") != "13")
    return refuse(kWrongVersion);
  return {Screening::Verdict::Admit, {}};
}

} // namespace quarlo
