#include "UpdateController.h"

#include "WebApiReply.h"
#include "ZudAgent.h"

void UpdateController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  answerNotImplemented(request, response, "update");
}

void UpdateController::serviceNotice(const QString &notice) {
  if (notice == QLatin1String("FW Update Start"))
    ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_SET_EXIT_DISABLE, QString(), 0, 3000);
}
