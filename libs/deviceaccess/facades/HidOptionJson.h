#pragma once

#include <QByteArray>
#include <QString>

// Named device options as short JSON texts on the HID custom-command channel:
// the host writes report 8 with a command code and the request text, the
// device answers report 9 whose first byte echoes the code and whose text
// ("{"<name>":<value>}") follows.
namespace HidOptionJson {

enum Code : unsigned char {
  WriteOption = 0xF0,
  ReadInt = 0xF1,
  ReadText = 0xF2,
  WriteIntArray = 0xF3,
  ReadIntArray = 0xF4,
};

// The request and reply buffers of one exchange.
constexpr int kBufferSize = 508;
// The longest request text: the buffer less its terminating zero.
constexpr int kMaxRequest = kBufferSize - 1;

// {"optName":<name>,"optData":<value as a JSON string>}. Name and value are
// escaped by the JSON writer, so no value can change the request's shape.
// Empty when the text would not fit the request buffer.
QByteArray stringWrite(const QString &name, const QString &value);
// {"optName":<name>,"optData":<value>} with the value bare: accepted only for
// an integer ("-12") or an array of integers ("[1,2,3]"); empty otherwise.
QByteArray bareWrite(const QString &name, const QString &value);
// {"optName":<name>}.
QByteArray read(const QString &name);

bool isInteger(const QString &value);

// The reply text: from byte 1 of the reply buffer up to its first zero byte,
// never past the buffer.
QByteArray replyText(const unsigned char *reply, int size);

// A reply carries a failure when its value holds "ERROR" (any letter case).
// The value of a write's reply: "}" removed, the field after the first ":".
// False when the reply has no value or reports an error.
bool writeAccepted(const QByteArray &text);
// An integer reply ("{"name":12}"). False without ":", on "ERROR" or when the
// value is no number.
bool intValue(const QByteArray &text, int *value);
// A text or array reply: everything after the first ":" with every "}"
// removed, quotes and brackets kept. False without ":" or on "ERROR".
bool textValue(const QByteArray &text, QString *value);
// Everything after the first ":" exactly as the device sent it, closing braces
// included: a value that is itself JSON (the speakerphone's talker report)
// stays parseable. False without ":" or on "ERROR".
bool wholeValue(const QByteArray &text, QString *value);

}  // namespace HidOptionJson
