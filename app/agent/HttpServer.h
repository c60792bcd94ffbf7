#pragma once

#include <QObject>
#include <QString>
#include <QThread>

namespace quarlo {
class HttpListener;
class StaticFileController;
} // namespace quarlo

class PtzThread;
class RequestMapper;

// The program's local web server, built from "httpSettings.ini": listener 0
// (plain HTTP on httpPort) and listener 1 (TLS on httpsPort when its
// certificate files load), both routed through one RequestMapper.
class HttpServer : public QObject {
  Q_OBJECT
public:
  // Reads configFile, or the file findConfigFile() names; the listeners
  // listen before the constructor returns.
  explicit HttpServer(PtzThread *ptzThread, const QString &configFile = QString());
  ~HttpServer() override;

  // The settings file beside the program; ends the program when missing.
  static QString findConfigFile();
  // The static-file handler of the server built last.
  static quarlo::StaticFileController *staticFiles();

  // Port listener 0 or 1 listens on, 0 when it does not listen.
  quint16 port(int listenerIndex) const;
  RequestMapper *mapper() const { return requestMapper; }

public slots:
  void onReceiveVideo(QString cameraId, int stream, char *data, int size, int force);
  void onReceiveImage(QString cameraId, int buffer, int presetId, char *data, int size);

private:
  RequestMapper *requestMapper = nullptr;
  // The listeners take connections on a thread of their own, so that a busy
  // event loop (the web engine starting, a window being built) does not hold
  // up requests, which the connection handlers serve on their threads.
  QThread acceptThread;
  QObject *acceptor = nullptr; // lives in acceptThread
  quarlo::HttpListener *listeners[2] = {};
};
