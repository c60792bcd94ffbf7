#pragma once

#include <QObject>
#include <QString>
#include <QWebSocket>

class QNetworkAccessManager;
class QNetworkReply;

// The client of one network camera that a link drives: logs in to its web
// API, keeps the access token, opens its WebSocket with it, learns its
// system name and recalls presets. The address may carry a port
// ("host:port") for the web API.
class CameraConnectionManager : public QObject {
  Q_OBJECT
public:
  CameraConnectionManager(QString ip, QString account, QString password, QObject *parent = nullptr);

  // The WebSocket port; 9187 unless set.
  void setWebSocketPort(int port) { webSocketPort = port; }
  // The camera's system name once known.
  QString optionText() const { return option; }
  bool hasToken() const { return !token.isEmpty(); }

public slots:
  void LoginCamera();
  void SetPreset(int PresetNumber);
  void GetOptionString(QString OptionName);
  void ConncetWebsocket();
  void RequestReply(QNetworkReply *reply);
  void onConnectedWebsocket();
  void onDisconnectedWebsocket();
  void onMessageWebsocket(QString Msg);
  QString GetCameraIP();

private:
  void post(const QString &path, const QByteArray &body, bool authorised);

  QString cameraIp;
  QString account;
  QString password;
  QNetworkAccessManager *network;
  QWebSocket webSocket;
  QString token;
  QString option;
  int webSocketPort = 9187;
};
