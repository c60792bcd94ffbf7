#pragma once

#include <QByteArray>
#include <QString>
#include <quarlo/httprequesthandler.h>

class PtzThread;

// Handler of the "/ptz" actions of the web API, built for one request with
// the preset image of the requested buffer.
class PtzController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  // image is null when the buffer holds no image.
  PtzController(PtzThread *ptzThread, int presetId, int bufferId, const QByteArray *image,
                const QString &cameraId);
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;

  // Longest press of a move before the repeat thread stops it.
  static constexpr int kStraightMoveMs = 20000;
  static constexpr int kZoomOrDiagonalMs = 15000;

private:
  bool pressOrRelease(const QByteArray &action);

  PtzThread *ptzThread;
  int presetId;
  int bufferId;
  const QByteArray *image;
  QString cameraId;
};
