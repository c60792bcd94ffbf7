#pragma once

#include <QtGlobal>
#include <cstddef>
#include <memory>

namespace quarlo {

class HttpRequest;

struct RequestLimits {
  qint64 maxRequestSize = 16000;      // request line, headers and a plain body
  qint64 maxMultiPartSize = 1000000;  // a multipart body
};

// Reads one request from the bytes of a connection into an HttpRequest.
// A body is read only once admitted, and as admitted: a form body is held in
// memory, bounded by what maxRequestSize leaves after the head; the multipart
// body of an upload is spooled to a temporary file, and once it is complete
// the request emits ManualFWUpdate() and the parts are split into
// parameters and uploaded files. A chunked body counts its chunk lines and
// trailer with its data, and no chunk line or trailer may pass
// maxRequestSize, so that bytes waiting for a line end stay bounded too.
class RequestParser {
public:
  // HeadDone: the head is whole and a body follows; nothing of the body is
  // read (nor a spool file made) until admitBody(). FieldsTooLarge: a
  // chunked body's trailer passed its bound.
  enum class Status { NeedMore, HeadDone, Complete, TooLarge, FieldsTooLarge, BadRequest, StorageFailed };
  enum class Body { Form, Upload };

  RequestParser(HttpRequest &request, const RequestLimits &limits);
  ~RequestParser();
  RequestParser(const RequestParser &) = delete;
  RequestParser &operator=(const RequestParser &) = delete;

  // Consumes what it can of data and sets consumed. Bytes left over at
  // NeedMore must be offered again, followed by new ones; bytes left over
  // at Complete belong to the next request.
  Status feed(const char *data, std::size_t size, std::size_t &consumed);

  bool headerDone() const;
  // Lets feed() read the body announced by HeadDone, as a form or as an
  // upload. TooLarge when its Content-Length passes what it is admitted
  // for (nothing of it is read then), NeedMore otherwise.
  Status admitBody(Body body);
  // The client waits for "100 Continue" before it sends the body.
  bool expectsContinue() const;
  // Valid once the header is done.
  bool keepAlive() const;
  bool isHead() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl;
};

} // namespace quarlo
