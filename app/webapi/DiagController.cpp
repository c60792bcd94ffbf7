#include "DiagController.h"

#include "WebApiReply.h"

void DiagController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  answerNotImplemented(request, response, "diag");
}
