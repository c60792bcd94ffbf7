// Feeds arbitrary bytes to the request parser the way a connection does:
// in short reads, several requests after each other on one connection.
#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <quarlo/httprequest.h>

#include "requestparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte sets the size of the reads and whether bodies are
  // admitted as uploads or as forms.
  const std::size_t step = 1 + data[0] % 64;
  const auto admitted = data[0] & 0x80 ? quarlo::RequestParser::Body::Upload : quarlo::RequestParser::Body::Form;
  const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
  const quarlo::RequestLimits limits{4096, 65536};

  QByteArray pending;
  std::unique_ptr<quarlo::HttpRequest> request;
  std::unique_ptr<quarlo::RequestParser> parser;
  for (int offset = 0; offset < bytes.size(); offset += int(step)) {
    pending += bytes.mid(offset, int(step));
    while (!pending.isEmpty()) {
      if (!parser) {
        request.reset(new quarlo::HttpRequest(QHostAddress::LocalHost));
        parser.reset(new quarlo::RequestParser(*request, limits));
      }
      std::size_t used = 0;
      const auto status = parser->feed(pending.constData(), std::size_t(pending.size()), used);
      pending.remove(0, int(used));
      if (status == quarlo::RequestParser::Status::HeadDone) {
        // as the connection does once the head is admitted
        if (parser->admitBody(admitted) == quarlo::RequestParser::Status::TooLarge)
          return 0;
        continue;
      }
      if (status == quarlo::RequestParser::Status::NeedMore)
        break;
      if (status != quarlo::RequestParser::Status::Complete)
        return 0; // the connection would be closed here
      // What a handler reads must be readable.
      (void)request->getParameterMap();
      (void)request->getCookieMap();
      if (QTemporaryFile *file = request->getUploadedFile("fwFile"))
        (void)file->readAll();
      parser.reset();
    }
  }
  return 0;
}
