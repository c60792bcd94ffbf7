#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/setting" actions of the web API, built for one request.
class SettingController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  SettingController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
};
