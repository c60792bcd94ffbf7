#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/update" actions of the web API, built for one request.
class UpdateController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  UpdateController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  // "FW Update Start" (a firmware upload has arrived) keeps the program
  // from quitting while the update runs; other notices are ignored.
  void serviceNotice(const QString &notice) override;
};
