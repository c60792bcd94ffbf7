#include "SettingController.h"

#include "WebApiReply.h"

void SettingController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  answerNotImplemented(request, response, "setting");
}
