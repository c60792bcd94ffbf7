#pragma once

#include <QAtomicInt>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>
#include <memory>

class PtzThread;
class UpdateChecks;
class UpdateThread;

// The page kinds of the web UI that the manager can ask for.
enum SettingPageKind { Setting = 0, Audio = 1, System = 2 };

// One end of the link to the central manager: either the managing-server
// link, which serves the manager's requests, or the short-lived pairing
// link. One JSON object per text frame both ways (the manager's requests
// and this program's answers), a few plain-text notices, and binary frames
// for live video. Lives on the GUI thread with the agent it drives.
class WebSocketClient : public QObject {
  Q_OBJECT
public:
  // Socket types: 1 the agent socket, 2 the application sockets.
  static constexpr int kAgentSocket = 1;
  static constexpr int kAppSocket = 2;

  explicit WebSocketClient(QObject *parent = nullptr, PtzThread *ptzThread = nullptr);
  ~WebSocketClient() override;

  // ---- owner operations ----------------------------------------------------
  void setUuid(const QString &id) { uuid = id; }
  void setSocketType(int type) { currentSocketType = type; }
  int socketType() const { return currentSocketType; }
  // The code of an invitation; it becomes the link's access code.
  void setInviteInfo(const QString &info) { accessCode = info; }
  void setPairInfo(const QString &info) { pairText = info; }
  // The installation's own code, presented on the agent socket.
  void setAccessCode(const QString &code) { accessCode = code; }
  void open(const QString &host, int port, bool app2);
  void close();
  // The socket's state: 0 unconnected, 3 connected.
  int state() const { return socket.state(); }
  void setActive(bool isActive) { active = isActive; }
  bool isActive() const { return active; }
  bool isAlive() const { return alive; }
  void sendKeepAlive();
  void sendPing();
  bool isPingAnswered() const { return pongCount + 1 >= pingCount; }
  void resetPingCounters() { pingCount = pongCount = 0; }
  // Ends an application update that will not install: the manager sees it
  // failed. Safe to call from the update thread.
  Q_INVOKABLE void endSwUpdate();
  void sendSwVer(int sequence, const QString &cmdType);
  void sendUvcList(int sequence, const QString &cmdType);
  void simulateSwVerSet();

  // The target of the last open, and the pairing text.
  QUrl target() const { return targetUrl; }
  QString pairInfo() const { return pairText; }
  // What the manager sees of a running application update.
  int appUpdateProgress() const { return appUpdatePercent.loadAcquire(); }
  qint64 currentClockLag() const { return clockLag; }
  QString currentVideoUvcId() const { return videoUvcId; }

  // ---- web UI files --------------------------------------------------------
  // The finished page of a kind with the camera's support list inserted;
  // empty when the template cannot be read or the kind is unknown.
  QString buildSettingPage(const QString &uvcId, int kind);
  // The device commands behind every item the camera supports.
  QJsonArray readOptionCommands(const QString &uvcId);
  // The folder holding the page templates, tables and language tables.
  static QString docrootFolder();
  // The line written to the log for a text: codes and passwords masked.
  static QString redactForLog(const QString &text);

signals:
  void closed();
  void webSocketConnected(QHostAddress address);
  void webSocketDisconnected();
  void reconnectAfterUpdate();
  void uiDisabled(bool disabled);
  void sendCmdToAgent(int cmd, QString text);
  void connectWebSocket(QString address, int port, QString info, int socketType);

public slots:
  void onConnected();
  void onDisconnected();
  void onTextMessageReceived(QString text);
  void onPong(qulonglong elapsed, QByteArray payload);
  void onUpdateZudFwFailed();
  void onUpdateZudFwFinished();
  void onSwUpdateProgress(int percent);
  void onVideoError(QString text);
  void onVideoStop();
  void onReceiveVideo(QString uvcId, char *data, int length, bool first, int stream);
  void onDeviceChanged();
  void onGetSettingHtml(QString html);
  void onSetSettingResult(QString result);

private:
  struct Message;
  // The common send step; clock false for the messages without "Clock",
  // log false for those that stay out of the log.
  qint64 sendMessage(int sequence, const QString &cmd, const QString &cmdType, const QJsonValue &data,
                     const QString &dataType, bool clock = true, bool log = true);
  void addClock(QJsonObject &message) const;
  bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
  void sendLogin();
  void sendOpeningRequest();
  void dispatch(int seq, const QString &cmd, const QJsonObject &message);

  // PTZ and audio
  void sendPtzInfo(int sequence, const QString &uvcId);
  void runPreset(int sequence, QJsonObject data);
  void runPtzMove(int sequence, QJsonObject data);
  void sendAudioSetting(int sequence, const QString &uvcId);
  void setAudioSetting(int sequence, QJsonObject data);
  // session, version, devices, firmware
  void echoSessionId(int sequence);
  void answerClock(int sequence);
  void startAppUpdate(int sequence, const QString &text);
  // Answers an update start once the check of type `type` has said `check`
  // (as Updater::checkAppUpdate), and starts the update when it is offered.
  void answerAppUpdate(int sequence, const QString &text, int type, int check);
  void breakUp(int sequence);
  void startZudFwUpdate(int sequence, const QString &uvcId, const QString &version);
  void sendAppObject(int sequence);
  void sendCameraObject(int sequence, const QString &uvcId);
  void sendFwAnswer(int sequence, const QString &uvcId, int interval, const QString &result);
  void checkFwState(int round);
  // video
  void startManagerVideo(int sequence, const QString &uvcId, const QString &cmd);
  void stopManagerVideo(int sequence);
  // settings and options
  void sendLanguageTable(int sequence, const QString &language);
  void sendSettingPage(int sequence, int kind, const QString &uvcId);
  void requestCoreSettingPage(int sequence, const QJsonObject &data);
  void applySettingPage(int sequence, const QJsonObject &data);
  void sendOptionList(int sequence, const QString &uvcId);
  void setOptions(int sequence, QJsonObject data);
  void sendOption(int sequence, QJsonObject data);
  void sendSpeakerSources(int sequence);
  void applySpeakerSource(int sequence, int index, const QString &name);

  QAtomicInt appUpdatePercent{100};
  QDateTime clockBase;
  qint64 clockLag = 0;
  PtzThread *ptzThread;
  UpdateThread *updateThread;
  std::unique_ptr<UpdateChecks> checks;
  QWebSocket socket;
  QString sessionId;
  int pendingSequence = 0;
  int pendingSettingSequence = 0;
  int pendingAudioSequence = 0;
  int sequence = 0;
  bool alive = false;
  bool active = true;
  QString serverIp;
  int serverPort = 0;
  QString accessCode;
  QJsonObject pendingSettingData;
  QString uuid;
  int currentSocketType = kAgentSocket;
  int updateType = 0;
  int videoFrameCount = 0;
  int pingCount = 0;
  int pongCount = 0;
  QString videoUvcId;
  QString pairText;
  QUrl targetUrl;
  // A settings result is answered only while a manager request waits for one.
  bool settingResultPending = false;
  bool htmlPending = false;
  bool fwFailAnswered = false;
};
