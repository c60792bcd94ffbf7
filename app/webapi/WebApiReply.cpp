#include "WebApiReply.h"

#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "ZudAgent.h"

void writeJsonReply(quarlo::HttpResponse &response, const QString &json) {
  response.setHeader("Content-Type", "application/json");
  response.write(json.toUtf8(), true);
}

namespace {

void answerRefusedAction(quarlo::HttpRequest &request, quarlo::HttpResponse &response,
                         const char *handler, int status, const QString &reason) {
  response.setStatus(status);
  writeJsonReply(response, ZudAgent::makeJsonReply(reason, false, QStringLiteral("Handler"),
                                                   QString::fromLatin1(handler), QStringLiteral("Action"),
                                                   QString::fromUtf8(request.getParameter("action"))));
}

} // namespace

void answerUnknownAction(quarlo::HttpRequest &request, quarlo::HttpResponse &response,
                         const char *handler) {
  answerRefusedAction(request, response, handler, 400, QStringLiteral("UNKNOWN_ACTION"));
}
