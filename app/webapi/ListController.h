#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/list" actions of the web API, built for one request.
class ListController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  ListController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
};
