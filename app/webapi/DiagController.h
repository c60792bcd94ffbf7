#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/diag" actions of the web API, built for one request.
class DiagController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  DiagController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
};
