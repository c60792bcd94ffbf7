#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/misc" actions of the web API, built for one request.
class MiscController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  MiscController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
};
