#include "HidOptionJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstring>

namespace HidOptionJson {

namespace {

// A JSON string literal of the text, quotes included, as the JSON writer
// escapes it.
QString jsonString(const QString &text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// An array of integers in its compact form; empty when the text is not one.
QString integerArray(const QString &value) {
  const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
  if (!document.isArray())
    return {};
  for (const QJsonValue &element : document.array()) {
    const double number = element.toDouble(0.5);
    if (!element.isDouble() || number != static_cast<double>(static_cast<qint64>(number)))
      return {};
  }
  return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QByteArray fitted(const QString &text) {
  const QByteArray bytes = text.toLatin1();
  return bytes.size() <= kMaxRequest ? bytes : QByteArray();
}

QString request(const QString &name, const QString &data) {
  QString text = QStringLiteral("{\"optName\":") + jsonString(name);
  if (!data.isNull())
    text += QStringLiteral(",\"optData\":") + data;
  return text + QLatin1Char('}');
}

bool reportsError(const QByteArray &value) {
  return value.toUpper().contains("ERROR");
}

}  // namespace

bool isInteger(const QString &value) {
  static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
  return integer.match(value).hasMatch();
}

QByteArray stringWrite(const QString &name, const QString &value) {
  return fitted(request(name, jsonString(value)));
}

QByteArray bareWrite(const QString &name, const QString &value) {
  if (isInteger(value))
    return fitted(request(name, value));
  const QString array = integerArray(value);
  return array.isEmpty() ? QByteArray() : fitted(request(name, array));
}

QByteArray read(const QString &name) { return fitted(request(name, QString())); }

QByteArray replyText(const unsigned char *reply, int size) {
  if (!reply || size <= 1)
    return {};
  const char *text = reinterpret_cast<const char *>(reply) + 1;
  return QByteArray(text, static_cast<int>(strnlen(text, static_cast<size_t>(size - 1))));
}

bool writeAccepted(const QByteArray &text) {
  QByteArray value = text;
  value.replace('}', "");
  const int colon = value.indexOf(':');
  if (colon < 0)
    return false;
  const int next = value.indexOf(':', colon + 1);
  value = next < 0 ? value.mid(colon + 1) : value.mid(colon + 1, next - colon - 1);
  return !reportsError(value);
}

bool intValue(const QByteArray &text, int *value) {
  QByteArray head = text.left(text.indexOf('}') < 0 ? text.size() : text.indexOf('}'));
  const int colon = head.indexOf(':');
  if (colon < 0)
    return false;
  const int next = head.indexOf(':', colon + 1);
  head = next < 0 ? head.mid(colon + 1) : head.mid(colon + 1, next - colon - 1);
  if (reportsError(head))
    return false;
  bool ok = false;
  const int number = head.trimmed().toInt(&ok, 10);
  if (!ok)
    return false;
  *value = number;
  return true;
}

bool textValue(const QByteArray &text, QString *value) {
  QByteArray body = text;
  body.replace('}', "");
  return wholeValue(body, value);
}

bool wholeValue(const QByteArray &text, QString *value) {
  const int colon = text.indexOf(':');
  if (colon < 0)
    return false;
  const QByteArray field = text.mid(colon + 1);
  if (reportsError(field))
    return false;
  *value = QString::fromLatin1(field);
  return true;
}

}  // namespace HidOptionJson
