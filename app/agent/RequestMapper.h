#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <quarlo/httprequesthandler.h>

class PtzThread;

// The single request handler of the local web server: routes each request
// by its path to a web API handler or to the static files, and keeps the
// latest snapshot of the two video streams and ten preset images.
class RequestMapper : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  RequestMapper(QObject *parent, PtzThread *ptzThread);
  ~RequestMapper() override;

  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &notice) override;
  // Refuses from its head, before any body is read or stored, a request
  // (with a body or not) that the access check would refuse whatever its
  // body holds, so the refusal is logged in summary; admits a
  // firmware upload's body as an upload, every other body as a form.
  Body admitHead(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;

  // Stores a frame of stream 0 or 1 when the stream waits for one or when
  // force is set; data is copied.
  void setStreamFrame(const QString &cameraId, int stream, const char *data, int size, int force);
  // Stores a preset image of buffer 0 to 9; data is copied.
  void setPresetImage(const QString &cameraId, int buffer, int presetId, const char *data, int size);

  static constexpr int kStreams = 2;
  static constexpr int kPresetBuffers = 10;

private:
  struct Buffer {
    QByteArray bytes;
    bool present = false; // an empty stored frame counts as present
  };

  void servePtz(quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  void serveVideo(quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  QString currentCameraId() const;
  void setCameraId(const QString &id);

  QMutex streamLock;
  QMutex presetLock;
  std::atomic<bool> streamFrameWanted[kStreams];
  PtzThread *ptzThread;
  mutable QMutex cameraIdLock;
  QString cameraId;
  Buffer streamFrame[kStreams];
  Buffer presetImage[kPresetBuffers];
  int presetImageId[kPresetBuffers] = {};
};
