#include "MiscController.h"

#include "WebApiReply.h"

void MiscController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  answerNotImplemented(request, response, "misc");
}
