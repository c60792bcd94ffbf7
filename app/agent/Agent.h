#pragma once

#include <QObject>
#include <QString>

class HttpServer;
class PtzThread;
class QWebSocket;
class QWebSocketServer;
class ZudAgent;

// The server side of the main program: it starts the PTZ repeat thread, the
// local web server and the search-page WebSocket, gives the agent its
// installation id and wires the agent to them. The main window owns it for
// the life of the process.
class Agent : public QObject {
  Q_OBJECT
public:
  Agent();
  ~Agent() override;

  HttpServer *server() const { return httpServer; }
  // The only page origins the search-page WebSocket accepts.
  static bool isSearchPageOrigin(const QString &origin);

signals:
  // Asks the main window to show the web window again.
  void restoreAction();

public slots:
  void onFirstInfoCompleted();
  void onWriteHalmPairInfo(QString ip, int port);
  void onNewWSServerConnection();
  void onSendMessageThroughWS(QString text);
  void processTextMessage(QString text);

private:
  QString loadInstallationId();

  PtzThread *ptzThread;
  ZudAgent *zudAgent;
  HttpServer *httpServer;
  QWebSocketServer *searchUiServer;
  QWebSocket *searchUiClient = nullptr;
  bool restoreRequested = false;
};
