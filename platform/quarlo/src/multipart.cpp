#include "multipart.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QTemporaryFile>
#include <limits>

#include "httprequest_p.h"

namespace quarlo {
namespace {

// The value of attribute name in a header like
// 'form-data; name="file"; filename="a.bin"'; found tells whether present.
QByteArray headerAttribute(const QByteArray &header, const QByteArray &name, bool *found) {
  *found = false;
  int pos = 0;
  while (pos < header.size()) {
    int end = pos;
    bool quoted = false;
    for (; end < header.size(); ++end) {
      const char c = header.at(end);
      if (c == '"')
        quoted = !quoted;
      else if (c == '\\' && quoted)
        ++end;
      else if (c == ';' && !quoted)
        break;
    }
    const QByteArray item = header.mid(pos, end - pos).trimmed();
    pos = end + 1;
    const int eq = item.indexOf('=');
    if (eq < 0 || item.left(eq).trimmed().toLower() != name)
      continue;
    QByteArray value = item.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
      value = value.mid(1, value.size() - 2);
      value.replace("\\\"", "\"").replace("\\\\", "\\");
    }
    *found = true;
    return value;
  }
  return QByteArray();
}

} // namespace

QByteArray multipartBoundary(const QByteArray &contentType) {
  if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
    return QByteArray();
  bool found = false;
  const QByteArray boundary = headerAttribute(contentType, "boundary", &found);
  // RFC 2046 limits a boundary to 70 characters.
  return boundary.size() <= 70 ? boundary : QByteArray();
}

bool parseMultipart(QFile &spool, const QByteArray &boundary, HttpRequestPrivate &request,
                    QObject *fileOwner) {
  const qint64 size = spool.size();
  if (boundary.isEmpty() || size > std::numeric_limits<int>::max())
    return false;
  if (size == 0)
    return true;
  uchar *mapped = spool.map(0, size);
  if (!mapped)
    return false;
  const bool ok = parseMultipart(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(size)),
                                 boundary, request, fileOwner);
  spool.unmap(mapped);
  return ok;
}

bool parseMultipart(const QByteArray &body, const QByteArray &boundary, HttpRequestPrivate &request,
                    QObject *fileOwner) {
  if (boundary.isEmpty())
    return false;
  if (body.isEmpty())
    return true;
  const QByteArray delimiter = "--" + boundary;
  const QByteArrayMatcher nextDelimiter("\r\n" + delimiter);

  // A preamble before the first delimiter is allowed and ignored.
  int pos = 0;
  if (!body.startsWith(delimiter)) {
    pos = nextDelimiter.indexIn(body);
    if (pos >= 0)
      pos += 2;
  }
  bool ok = false;
  while (pos >= 0) {
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--") {
      ok = true;
      break;
    }
    if (body.mid(pos, 2) != "\r\n")
      break;
    pos += 2;
    const int headerEnd = body.indexOf("\r\n\r\n", pos);
    if (headerEnd < 0)
      break;
    QByteArray disposition;
    for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
      const int colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == "content-disposition")
        disposition = line.mid(colon + 1).trimmed();
    }
    const int contentStart = headerEnd + 4;
    const int contentEnd = nextDelimiter.indexIn(body, contentStart);
    if (contentEnd < 0)
      break;
    bool hasName = false;
    bool hasFileName = false;
    const QByteArray name = headerAttribute(disposition, "name", &hasName);
    const QByteArray fileName = headerAttribute(disposition, "filename", &hasFileName);
    const char *content = body.constData() + contentStart;
    const int contentSize = contentEnd - contentStart;
    if (hasName && hasFileName && !fileOwner) {
      request.parameters.insert(name, fileName);
    } else if (hasName && hasFileName) {
      auto *file = new QTemporaryFile(fileOwner);
      if (!file->open() || file->write(content, contentSize) != contentSize || !file->flush() ||
          !file->seek(0)) {
        delete file;
        break;
      }
      delete request.uploads.value(name);
      request.uploads.insert(name, file);
      request.parameters.insert(name, fileName);
    } else if (hasName) {
      request.parameters.insert(name, QByteArray(content, contentSize));
    }
    pos = contentEnd + 2;
  }
  return ok;
}

} // namespace quarlo
