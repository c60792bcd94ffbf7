#include <quarlo/httprequesthandler.h>

#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

namespace quarlo {

HttpRequestHandler::HttpRequestHandler(QObject *parent) : QObject(parent) {}

HttpRequestHandler::~HttpRequestHandler() = default;

void HttpRequestHandler::service(HttpRequest &request, HttpResponse &response) {
  qCritical("HttpRequestHandler: no handler for %s %s", request.getMethod().constData(),
            request.getPath().constData());
  response.setStatus(501, "not implemented");
  response.write("501 not implemented", true);
}

void HttpRequestHandler::serviceNotice(const QString &) {}

HttpRequestHandler::Body HttpRequestHandler::admitHead(HttpRequest &, HttpResponse &) { return Body::Form; }

} // namespace quarlo
