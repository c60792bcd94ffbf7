#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <quarlo/httprequesthandler.h>

// Handler of the "/video" actions of the web API, built for one request
// with the stored snapshot of its stream: starts, stops, pauses and resumes
// the agent's video streams, changes the web stream's size, reads the
// people count, switches the camera feature modes and compositions, and
// answers every other action with the stream's picture.
class VideoController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  // snapshot is null when no frame is stored; frameWanted is raised once a
  // picture has been answered, so the next frame is stored.
  VideoController(const QString &cameraId, int streamIndex, const QByteArray *snapshot,
                  std::atomic<bool> *frameWanted);
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &) override {}

signals:
  // Usage analytics; no /video action sends an event.
  void sendCommand(int code, QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5,
                   QVariant v6, QVariant v7);

private:
  void answer(quarlo::HttpResponse &response, const QString &json, bool log = true);
  void answerStart(quarlo::HttpResponse &response, int result);
  // The camera feature-mode and composition actions; false for any other word.
  bool serveFeatureMode(const QByteArray &action, quarlo::HttpRequest &request,
                        quarlo::HttpResponse &response);
  void pictureReply(quarlo::HttpRequest &request, quarlo::HttpResponse &response);

  QString cameraId;
  int streamIndex;
  const QByteArray *frameData;
  std::atomic<bool> *frameRequest;
};
