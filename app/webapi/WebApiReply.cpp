#include "WebApiReply.h"

#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "ZudAgent.h"

void writeJsonReply(quarlo::HttpResponse &response, const QString &json) {
  response.setHeader("Content-Type", "application/json");
  response.write(json.toUtf8(), true);
}

void answerNotImplemented(quarlo::HttpRequest &request, quarlo::HttpResponse &response,
                          const char *handler) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (!agent->checkAccess(request, response))
    return;
  response.setStatus(501);
  writeJsonReply(response, ZudAgent::makeJsonReply(
                               QStringLiteral("NOT_IMPLEMENTED"), false, QStringLiteral("Handler"),
                               QString::fromLatin1(handler), QStringLiteral("Action"),
                               QString::fromUtf8(request.getParameter("action"))));
}
