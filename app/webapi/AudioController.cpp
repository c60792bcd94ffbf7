#include "AudioController.h"

#include "WebApiReply.h"

void AudioController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  answerNotImplemented(request, response, "audio");
}
