#pragma once

#include <QHostAddress>
#include <QNetworkConfigurationManager>
#include <QObject>
#include <QString>
#include <QTimer>

class DBTool;
class QUdpSocket;

// Makes the program visible to central managers on the local network: a
// keep-alive broadcast every 30 s, answers to discovery and device-list
// requests, and invitations. An invitation is accepted only for this
// installation's id and with this installation's access code; the accepted
// one is handed on as connectWebSocket. Datagrams are ";"-separated texts;
// requests arrive on UDP 6009, answers go to port 9006 of the requester.
class Scanner : public QObject {
  Q_OBJECT
public:
  static constexpr quint16 kListenPort = 6009;
  static constexpr quint16 kAnswerPort = 9006;
  static constexpr int kKeepAliveMs = 30000;

  explicit Scanner(QObject *parent = nullptr);

  void setAccessCode(const QString &code) { accessCode = code; }
  void setUuid(const QString &id) { uuid = id; }
  QString installationId() const { return uuid; }
  // Whether an invitation carrying this code is accepted; compared in
  // constant time, an empty code accepts nothing.
  bool acceptsCode(const QString &code) const;
  // The keep-alive count of the last broadcast.
  int keepAliveNumber() const { return keepAliveCount; }
  bool isPaired() const { return paired; }

  void rebindSockets(bool closeOld);
  void sendToBroadcast(const QString &text);
  void sendToDevice(const QString &text, const QString &ip);
  static QString readAppVersion();
  static QString localMacAddress();

signals:
  void connectWebSocket(QString ip, int port, QString inviteText = QString(), int socketType = 2);

public slots:
  void processPendingDatagrams();
  void keepUdpAlive();
  void onWebSocketConnected(QHostAddress address);
  void onWebSocketDisconnected();
  void onFirstInfoCompleted();
  void onNetworkConfigurationAdded(const QNetworkConfiguration &config);
  void onNetworkConfigurationChanged(const QNetworkConfiguration &config);

private:
  void onNetworkChange(const QNetworkConfiguration &config, const char *what);
  void answerScan(const QStringList &fields, const QString &peer, const QHostAddress &sender);
  void answerInvite(const QStringList &fields, const QString &peer, const QHostAddress &sender);
  void answerUvcList(const QStringList &fields, const QString &peer, const QHostAddress &sender);
  QUdpSocket *current() const;

  QString accessCode;
  QNetworkConfigurationManager configManager;
  QUdpSocket *sockets[8] = {};
  int currentSocket = 0;
  QTimer keepAliveTimer;
  int keepAliveCount = 0;
  bool paired = false;
  QHostAddress managerAddress;
  bool firstInfoReady = false;
  QString uuid;
  bool bound = false;
};
