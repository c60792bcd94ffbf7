#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

#include "IfIniSettings.h"

namespace quarlo {
class ConnectionGate;
class RefusalLog;
}
class HttpServer;
class IfIpDeviceScanner;
class PtzThread;
class QTimer;
class QWebSocket;
class QWebSocketServer;
class Scanner;
class UpdateChecks;
class Updater;
class WebSocketClient;
class ZudAgent;

// The server side of the main program: it starts the PTZ repeat thread, the
// central-management links, the pairing scanner, the local web server, the
// update checkers, the network device scanner and the search-page
// WebSocket, gives them the installation id and wires them to the agent.
// The main window owns it for the life of the process.
class Agent : public QObject {
  Q_OBJECT
public:
  Agent();
  ~Agent() override;

  HttpServer *server() const { return httpServer.get(); }
  WebSocketClient *managerClient() const { return managerLink.get(); }
  WebSocketClient *pairingClient() const { return pairLink.get(); }
  Scanner *pairingScanner() const { return scanner.get(); }
  IfIpDeviceScanner *networkDeviceScanner() const { return ipDeviceScanner.get(); }

  // The only page origins the search-page WebSocket accepts.
  static bool isSearchPageOrigin(const QString &origin);
  // The longest frame and message the search-page WebSocket takes: the page
  // sends words ("ping", "ShowHMSetting"); a connection that sends more is
  // closed with 1009 ("too big") instead of having it gathered.
  static constexpr quint64 searchPageMessageBytes = 64 * 1024;
  // What a search-page connection's socket takes in ahead of the WebSocket;
  // past it, TCP holds the peer back. Room for one whole frame.
  static constexpr qint64 searchPageReadBufferBytes = 2 * searchPageMessageBytes;
  // The pairing file beside the program.
  static QString pairingFilePath();

signals:
  // Asks the main window to show the web window again.
  void restoreAction();

public slots:
  void onFirstInfoCompleted();
  void onConnectWebSocketByInvite(QString address, int port, QString info, int socketType);
  void onCheckTimer();
  void onCheckUpdate();
  void onCheckZEZUpdate();
  void onCheckKeepAlive();
  void onWebSocketConnected(QHostAddress address);
  void onWebSocketDisconnected();
  void onReconnectAfterUpdate();
  void onStartScanIpDevice(QString filter);
  void onStopScanIpDevice();
  void onConnectToHalmanager(QString pairInfo);
  void onWriteHalmPairInfo(QString ip, int port);
  void onNewWSServerConnection();
  void onSendMessageThroughWS(QString text);
  void processTextMessage(QString text);

private:
  QString loadInstallationId();
  QString pairingAccessCode() const;
  void connectSignals();
  void connectPairLink(const QString &pairInfo);
  void readPairingFile(const QString &installationId);
  void checkAppUpdate();
  void checkFirmwareUpdate();
  void checkZezPackage();

  std::unique_ptr<PtzThread> ptzThread;
  ZudAgent *zudAgent;
  std::unique_ptr<WebSocketClient> managerLink;
  std::unique_ptr<WebSocketClient> pairLink;
  std::unique_ptr<Scanner> scanner;
  QTimer *checkTimer = nullptr;
  std::unique_ptr<Updater> appUpdater;
  std::unique_ptr<Updater> packageUpdater;
  // The add-on check runs on the update checks' thread and, for a web
  // request, on that request's handler: one at a time.
  std::mutex packageCheck;
  std::unique_ptr<UpdateChecks> updateChecks;
  std::unique_ptr<HttpServer> httpServer;
  std::unique_ptr<IfIpDeviceScanner> ipDeviceScanner;
  IfIniSettings settings;
  // Accepts the search page's connections for searchUiServer, a few at a
  // time: one that sends nothing, or its handshake a byte at a time, holds
  // its place until the handshake time-out; one past them gets a 503.
  quarlo::ConnectionGate *searchUiGate;
  // Pages of other origins turned away, logged in summary: any page the
  // user's browser shows may open sockets to this port.
  quarlo::RefusalLog *searchUiRefusals;
  QWebSocketServer *searchUiServer;
  QWebSocket *searchUiClient = nullptr;
  int tickCount = 0;
  bool managerConnected = false;
  QString managerIp;
  int managerPort = -1;
  bool restoreRequested = false;
};
