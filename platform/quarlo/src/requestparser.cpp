#include "requestparser.h"

#include <QTemporaryFile>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <climits>
#include <limits>

#include "httprequest_p.h"
#include "multipart.h"

namespace quarlo {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

namespace {

QByteArray bytes(string_view s) { return QByteArray(s.data(), int(s.size())); }

// The error of our own, told apart from the parser's by its category.
enum class OwnError { storageFailed = 1 };

class OwnErrorCategory : public boost::system::error_category {
public:
  const char *name() const noexcept override { return "quarlo"; }
  std::string message(int ev) const override {
    return ev == int(OwnError::storageFailed) ? "cannot store body" : "unknown";
  }
};

const OwnErrorCategory &ownCategory() {
  static const OwnErrorCategory category;
  return category;
}

error_code makeError(OwnError e) { return error_code(int(e), ownCategory()); }

std::uint32_t headerLimit(qint64 maxRequestSize) {
  return std::uint32_t(qBound<qint64>(1, maxRequestSize, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t bodyLimit(qint64 limit) { return std::uint64_t(qMax<qint64>(0, limit)); }

// Whether the bytes a chunked body waits on are its trailer: the line of
// the last chunk is whole (after the line end of the chunk before it), and
// the parser waits for the end of the fields behind it.
bool waitsOnTrailer(const char *data, std::size_t size) {
  const QByteArray pending = QByteArray::fromRawData(data, int(qMin<std::size_t>(size, INT_MAX)));
  return pending.indexOf("\r\n", pending.startsWith("\r\n") ? 2 : 0) >= 0;
}

} // namespace

class RequestParser::Impl final : public http::basic_parser<true> {
public:
  Impl(HttpRequest &request, const RequestLimits &limits)
      : request(request), d(HttpRequestPrivate::of(request)), limits(limits) {
    header_limit(headerLimit(limits.maxRequestSize));
    body_limit(bodyLimit(limits.maxRequestSize));
    // The parser stops after the head, so that a body is read only once the
    // request has been admitted.
    eager(false);
  }

  HttpRequest &request;
  HttpRequestPrivate &d;
  const RequestLimits limits;
  QByteArray boundary;
  QTemporaryFile *spool = nullptr;
  bool urlEncoded = false;
  bool continueExpected = false;
  bool headRequest = false;
  bool bodyAdmitted = false;
  bool upload = false;   // a multipart body admitted as an upload: spooled
  qint64 headerSize = 0; // as received, give or take optional blanks
  qint64 bodyRoom = 0;   // what the admitted body may take
  qint64 bodyBytes = 0;  // of a chunked body: data and framing taken so far

private:
  void on_request_impl(http::verb method, string_view methodText, string_view target,
                       int version, error_code &) override {
    headRequest = method == http::verb::head;
    headerSize = qint64(methodText.size() + target.size()) + 12; // blanks, "HTTP/1.x", CRLF
    d.method = bytes(methodText);
    d.rawPath = bytes(target);
    d.version = version == 10 ? "HTTP/1.0" : "HTTP/1.1";
    const int query = d.rawPath.indexOf('?');
    d.path = QByteArray::fromPercentEncoding(query < 0 ? d.rawPath : d.rawPath.left(query));
    if (query >= 0)
      parseUrlEncoded(d.rawPath.mid(query + 1), d.parameters);
  }

  void on_response_impl(int, string_view, int, error_code &) override {}

  void on_field_impl(http::field field, string_view name, string_view value, error_code &) override {
    if (bodyAdmitted)
      return; // a chunked body's trailer adds nothing to the request
    const QByteArray v = bytes(value);
    headerSize += qint64(name.size() + value.size()) + 4; // ": ", CRLF
    d.headers.insert(bytes(name).toLower(), v);
    switch (field) {
    case http::field::content_type:
      boundary = multipartBoundary(v);
      urlEncoded = v.trimmed().toLower().startsWith("application/x-www-form-urlencoded");
      // The most it may be admitted for; admitBody() narrows it.
      body_limit(bodyLimit(boundary.isEmpty() ? limits.maxRequestSize : limits.maxMultiPartSize));
      break;
    case http::field::expect:
      continueExpected = v.trimmed().toLower() == "100-continue";
      break;
    case http::field::cookie:
      for (const QByteArray &item : v.split(';')) {
        const int eq = item.indexOf('=');
        if (eq > 0)
          d.cookies.insert(item.left(eq).trimmed(), item.mid(eq + 1).trimmed());
      }
      break;
    default:
      break;
    }
  }

  void on_header_impl(error_code &) override {}

  void on_body_init_impl(boost::optional<std::uint64_t> const &length, error_code &) override {
    if (!upload && length)
      d.body.reserve(int(qMin<std::uint64_t>(*length, std::uint64_t(bodyRoom))));
  }

  std::size_t on_body_impl(string_view body, error_code &ec) override {
    if (upload && !spool) {
      // Made with the first byte of data: framing alone stores nothing.
      spool = new QTemporaryFile(&request);
      if (!spool->open()) {
        ec = makeError(OwnError::storageFailed);
        return 0;
      }
    }
    if (spool) {
      if (spool->write(body.data(), qint64(body.size())) != qint64(body.size()))
        ec = makeError(OwnError::storageFailed);
    } else {
      d.body.append(body.data(), int(body.size()));
    }
    return body.size();
  }

  void on_chunk_header_impl(std::uint64_t, string_view, error_code &) override {}

  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code &ec) override {
    return on_body_impl(body, ec);
  }

  void on_finish_impl(error_code &ec) override {
    if (spool) {
      if (!spool->flush()) {
        ec = makeError(OwnError::storageFailed);
        return;
      }
      emit request.ManualFWUpdate();
      parseMultipart(*spool, boundary, d, &request);
      delete spool;
      spool = nullptr;
    } else if (!boundary.isEmpty()) {
      // A form: its fields are read, its files are not kept.
      parseMultipart(d.body, boundary, d, nullptr);
      d.body.clear();
    } else if (urlEncoded) {
      parseUrlEncoded(d.body, d.parameters);
    }
  }
};

RequestParser::RequestParser(HttpRequest &request, const RequestLimits &limits)
    : impl(new Impl(request, limits)) {}

RequestParser::~RequestParser() = default;

RequestParser::Status RequestParser::feed(const char *data, std::size_t size, std::size_t &consumed) {
  if (impl->is_header_done() && !impl->is_done() && !impl->bodyAdmitted) {
    consumed = 0;
    return Status::HeadDone;
  }
  const bool inBody = impl->bodyAdmitted;
  error_code ec;
  consumed = impl->put(boost::asio::const_buffer(data, size), ec);
  if (inBody && impl->chunked()) {
    // Chunk lines and trailers are bytes of the body as its data are.
    impl->bodyBytes += qint64(consumed);
    if (impl->bodyBytes > impl->bodyRoom)
      return Status::TooLarge;
  }
  if (!ec && impl->is_done())
    return Status::Complete;
  if (!ec && impl->is_header_done() && !impl->bodyAdmitted)
    return Status::HeadDone;
  if (!ec)
    return Status::NeedMore;
  if (ec == http::error::need_more) {
    // What waits for a line end of a chunked body is kept whole until it
    // comes: a chunk line or a trailer is bounded as a head is.
    if (inBody && size - consumed >= headerLimit(impl->limits.maxRequestSize))
      return waitsOnTrailer(data + consumed, size - consumed) ? Status::FieldsTooLarge : Status::TooLarge;
    return Status::NeedMore;
  }
  if (ec == http::error::header_limit || ec == http::error::body_limit)
    return Status::TooLarge;
  if (ec == makeError(OwnError::storageFailed))
    return Status::StorageFailed;
  return Status::BadRequest;
}

bool RequestParser::headerDone() const { return impl->is_header_done(); }

RequestParser::Status RequestParser::admitBody(Body body) {
  impl->bodyAdmitted = true;
  impl->upload = body == Body::Upload && !impl->boundary.isEmpty();
  // Anything but an upload counts its head and its body together.
  impl->bodyRoom = impl->upload ? qMax<qint64>(0, impl->limits.maxMultiPartSize)
                                : qMax<qint64>(0, impl->limits.maxRequestSize - impl->headerSize - 2);
  impl->body_limit(std::uint64_t(impl->bodyRoom));
  const boost::optional<std::uint64_t> length = impl->content_length();
  if (length && *length > std::uint64_t(impl->bodyRoom))
    return Status::TooLarge;
  impl->eager(true);
  return Status::NeedMore;
}
bool RequestParser::expectsContinue() const { return impl->continueExpected; }
bool RequestParser::keepAlive() const { return impl->keep_alive(); }
bool RequestParser::isHead() const { return impl->headRequest; }

} // namespace quarlo
