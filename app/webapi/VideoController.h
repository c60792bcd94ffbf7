#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <quarlo/httprequesthandler.h>

// Handler of the "/video" actions of the web API, built for one request
// with the stored snapshot of its stream.
class VideoController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  // snapshot is null when no frame is stored; frameWanted is set again once
  // a snapshot has been answered, so the next frame is stored.
  VideoController(const QString &cameraId, int streamIndex, const QByteArray *snapshot,
                  std::atomic<bool> *frameWanted);
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;

private:
  QString cameraId;
  int streamIndex;
  const QByteArray *snapshot;
  std::atomic<bool> *frameWanted;
};
