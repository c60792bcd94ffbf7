#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <quarlo/httprequesthandler.h>

class PtzThread;

// Handler of the "/ptz" actions of the web API, built for one request with
// the preset image of the requested buffer: presets, absolute PTZ values,
// tracking targets, press-and-release moves through the PTZ repeat thread,
// preset image requests and the one-time delivery of a stored image.
class PtzController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  // image is null when the buffer holds no image.
  PtzController(PtzThread *ptzThread, int presetId, int bufferId, const QByteArray *image,
                const QString &cameraId);
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &) override {}

  // Longest press of a move before the repeat thread stops it.
  static constexpr int kStraightMoveMs = 20000;
  static constexpr int kZoomOrDiagonalMs = 15000;

signals:
  // Usage analytics: an event code and seven values (-1 where unused).
  void sendCommand(int code, QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5,
                   QVariant v6, QVariant v7);

private:
  bool pressOrRelease(const QByteArray &action, const QString &uvcId);
  void servePreset(int cmd, const QByteArray &action, quarlo::HttpRequest &request,
                   quarlo::HttpResponse &response, const QString &uvcId);
  void showImage(quarlo::HttpResponse &response);
  void report(QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5, QVariant v6);

  PtzThread *ptzThread;
  int presetId;
  int bufferId;
  const QByteArray *image;
  QString cameraId;
};
