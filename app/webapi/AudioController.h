#pragma once

#include <quarlo/httprequesthandler.h>

// Handler of the "/audio" actions of the web API, built for one request:
// the speaker volume and mute and the microphone mute of the agent's
// current camera, and the speakerphone's audio dump.
class AudioController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  AudioController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &) override {}
};
