#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

class PtzThread;

// A WebSocket link to the central manager: the manager link (invitations,
// keep-alives, video, settings) or the pairing link. `open` only records
// the link's target; this build has no central manager to reach, so the
// link never connects, never reports a connection and sends nothing.
class WebSocketClient : public QObject {
  Q_OBJECT
public:
  // Socket types: 1 the agent socket, 2 the application sockets.
  static constexpr int kAgentSocket = 1;
  static constexpr int kAppSocket = 2;

  explicit WebSocketClient(QObject *parent = nullptr, PtzThread *ptzThread = nullptr);

  void setUuid(const QString &id);
  void setSocketType(int type);
  void setInviteInfo(const QString &info);
  void setPairInfo(const QString &info);
  // The code the agent socket presents as "AccessCode".
  void setAccessCode(const QString &code);
  void open(const QString &address, int port, bool app2);
  void close();
  // 0 unconnected, 3 connected.
  int state() const;
  void setActive(bool active);
  bool isActive() const { return active; }
  bool isAlive() const { return alive; }
  void sendKeepAlive();
  void sendSwVer(int sequence, const QString &commandType);
  void sendUvcList(int sequence, const QString &commandType);

  // The target recorded by the last `open`.
  QUrl target() const { return targetUrl; }
  int socketType() const { return type; }
  QString pairInfo() const { return pairText; }

signals:
  void webSocketConnected(QHostAddress address);
  void webSocketDisconnected();
  void reconnectAfterUpdate();
  void sendCmdToAgent(int cmd, QString text);
  void connectWebSocket(QString address, int port, QString info, int socketType);

public slots:
  void onUpdateZudFwFinished();
  void onUpdateZudFwFailed();
  void onVideoError(QString error);
  void onVideoStop();
  // Streams no camera, so there is nothing to forward.
  void onReceiveVideo(QString uvcId, char *data, int len, bool first, int stream);
  void onDeviceChanged();
  void onGetSettingHtml(QString html);
  void onSetSettingResult(QString result);

private:
  // Nothing reaches a manager while the link is not connected.
  void dropMessage(const char *what) const;

  PtzThread *ptzThread; // carries the manager's PTZ commands once the link speaks
  QString uuid;
  QString inviteInfo;
  QString pairText;
  QString accessCode;
  QUrl targetUrl;
  int type = kAgentSocket;
  bool active = true;
  bool alive = false;
};
