#include "ListController.h"

#include "WebApiReply.h"

void ListController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  answerNotImplemented(request, response, "list");
}
