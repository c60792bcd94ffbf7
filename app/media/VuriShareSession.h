#pragma once

#include "HidHandler.h"
#include "IfVuriShare.h"
#include "NetworkEventHandler.h"
#include "VelmoManager.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <atomic>

class AudioThread;
class VideoThread;

// The sending side of a screen share: finds the maker's receivers, pairs
// with the chosen one by passcode, asks it to mirror, runs the control,
// video, audio and pointer channels with the capture threads, and repairs
// lost channels once a second. Lives on the GUI thread; blocking library
// calls run as numbered tasks on the global thread pool.
class VuriShareSession : public IfVuriShare {
  Q_OBJECT
public:
  enum State { DISCOVERING, CONNECTING, WAITING, CONNECTED, RECONNECTING, FAILED };

  explicit VuriShareSession(QObject *parent = nullptr);
  ~VuriShareSession() override;

  // Makes IfVuriShare::create() build sessions of this class.
  static void registerFactory();

  void stop() override;
  QString getStatus() override;
  QString getReceiverList() override;
  void selectReceiver(const QString &ip) override;
  bool confirmPasscode(const QString &code) override;
  void disconnectClicked() override;
  void cancel() override { cancelClicked(); }
  void reconnectClicked() override;

  int state() const { return state_; }
  // Discovery replies dropped because their receiver just stopped a share.
  int filteredReplies() const { return filteredReplies_; }
  // The local addresses discovery runs on (non-loopback IPv4 of running,
  // multicast-capable interfaces).
  static QStringList listLocalIPv4Addresses();
  // The addresses whose interfaces discovery has joined.
  QStringList joinedInterfaces() const { return joinedInterfaces_; }
  // Mirroring-start time in ms since the epoch (0 before the first share).
  static qint64 mirroringStartStamp();

signals:
  void hidScreenInfo(QRect bounds, int width, int height);
  void taskConcurrentResult(int code, int result);

public slots:
  void handleMulticastDiscoverDataCB(EXP_VELMO_DISCOVER_INFO_T info);
  void handleControlMsgDisconnectCB();
  void handleControlMsgCmdReqStartMirrorReplyClientCB(QString ack);
  void handleControlMsgCmdAckStartMirrorClientCB(QString ack, int w, int h, int fps);
  void handleControlMsgCmdReqRemoteStopMirrorClientCB();
  void handleControlMsgCmdSplitScreenChangeClientCB(int number, int w, int h, int fps);
  void handleControlMsgCmdSendPasscodeClientCB(QString code);
  void handleVideoMsgDisconnectCB();
  void handleAudioMsgDisconnectCB();
  void handleControlMsgCmdHidPluginClientCB(QString type);
  void handleControlMsgCmdHidUnplugClientCB(QString type);
  void handleHidMsgConnectCB(int index);
  void handleHidMsgDisconnectCB(int index);
  void discoverServer();
  void cancelClicked();
  void reconnectControlClient();
  void reconnectVideoClient();
  void reconnectAudioClient();
  void reconnectHidClient();
  void restartVideoThread();
  void resolutionChanged();
  void handleTaskConcurrentResult(int code, int result);
  void restartAudioThread();
  void handleScreenCoordinates(QRect r);
  void handleRemoteStopFilterTimeout();
  // The watcher saw the computer's addresses or Wi-Fi network change.
  void handleNetworkChanged();

private:
  void sessionReset();
  // Leaves the discovery groups.
  void stopMulticast();
  void initNetwork();
  void startMulticastClients(const QStringList &addresses);
  void startDiscovery(const QStringList &addresses);
  void discoveryRound();
  void ageReceivers();
  void sortReceivers();
  void connectToSelected();
  void requestMirroring();
  void startMirroring();
  void stopMirroring();
  void restartDiscovery();
  void applyScreenSettings();
  void runTask(int code);
  void reconnectMediaClient(bool running, QTimer &timer, int &count, int task);
  // A lost channel is tried again on its timer; a connected share shows it.
  void scheduleReconnect(QTimer &timer);
  int task(int code, const QByteArray &ip);
  bool selectionValid() const { return selection_ >= 0 && selection_ < receivers_.size(); }
  void stopVideo();
  void stopAudio();
  void stopHid();
  void startVideoThread();
  void becomeConnectedIfBoth();
  void primarySize(int &w, int &h) const;

  int state_ = DISCOVERING;
  int networkMode_ = 0;
  VelmoManager *bridge_ = nullptr;
  NetworkEventHandler watcher_;
  HidHandler hid_;
  QString passcode_;
  QTimer discoverTimer_;
  QList<EXP_VELMO_DISCOVER_INFO_T> receivers_;
  int selection_ = -1;
  QStringList joinedInterfaces_;
  bool multicastRunning_ = false;
  std::atomic<bool> controlConnected_{false};
  bool videoRunning_ = false;
  bool audioRunning_ = false;
  QStringList pluggedHid_;
  bool hidRunning_ = false;
  bool mirroring_ = false;
  int width_ = 0, height_ = 0, fps_ = 30;
  VideoThread *videoThread_ = nullptr;
  AudioThread *audioThread_ = nullptr;
  QTimer controlTimer_, videoTimer_, audioTimer_, hidTimer_;
  int controlCount_ = 0, videoCount_ = 0, audioCount_ = 0, hidCount_ = 0;
  QMap<QString, int> missCounters_;
  QString remoteStopFilterId_;
  QTimer remoteStopFilterTimer_;
  QRect lastVirtualDisplayRect_;
  int filteredReplies_ = 0;
  QList<QFuture<void>> tasks_;
};
