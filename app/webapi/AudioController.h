#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/audio" actions of the web API, built for one request.
class AudioController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  AudioController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
};
