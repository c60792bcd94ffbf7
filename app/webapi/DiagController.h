#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/diag" actions of the web API, built for one request:
// the troubleshooting and device log archives and the connection picture as
// downloads, the count of attached audio devices, the record-and-play audio
// test and the Bluetooth pairing and link of the current camera.
class DiagController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  DiagController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &) override {}
};
