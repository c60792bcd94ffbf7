#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace vuri::sys {
class MessageChannel;
}

// The call-backs a client of the virtual-camera service can receive, one
// handler each; a call-back without a handler is dropped.
struct XPCClientReceiver {
  std::function<void(const QString &text)> message;
  std::function<void(const QJsonObject &coordinates)> coordinates;
  std::function<void(const QByteArray &frame, int rowBytes)> frameData;
  std::function<void(const QByteArray &frame)> nv12FrameData;
  std::function<void(const QByteArray &frame, const QString &device)> nv12MultiStreamFrameData;
  std::function<void(const QByteArray &frame, int width, int height)> yuvFrameData;
  // Planar YUV 4:2:0 pictures with their row lengths.
  std::function<void(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV)>
      rtspFrameData;
  std::function<void(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                     const QString &url)>
      multiRtspFrameData;
  std::function<void(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV)>
      smartDirectFrameData;
  std::function<void()> openUVCCamera;
  std::function<void(const QString &uniqueId)> openUVCCameraByUniqueID;
  std::function<void(const QString &identifier)> openingCameraByClient;
  std::function<void()> serverDisconnect;
  std::function<void(quint32 objectId)> defaultOutputObjectId;
};

// A client of the virtual-camera service: the main program, the RTSP
// assistant and (in tests) the plug-in each keep one. It connects to the
// service over the platform's owner-only message channel (asking the service
// registry to start a registered service that does not run yet, as the
// system does on a client's connection), registers under its client name
// with a fresh identifier per connection, reconnects after a loss (0.5 s,
// doubling up to 8 s while the service stays away), compares the service's
// version with the one it expects and restarts an outdated service. Every
// forwarding call is dropped while there is no connection. Lives on the
// thread that created it (the GUI thread in the main program).
class XPCClientManager : public QObject {
  Q_OBJECT
public:
  static constexpr const char *serviceLabel = "com.Vuri.VirtualCamera.VuriXPCService";

  explicit XPCClientManager(QObject *parent = nullptr);
  ~XPCClientManager() override;
  // The process's one client, created on first use.
  static XPCClientManager *sharedInstance();

  void setBundleName(const QString &name) { bundleName_ = name; }
  const QString &bundleName() const { return bundleName_; }
  // Connects and registers, or registers again on a live connection.
  void registerClient();
  bool isConnected() const;
  const QString &clientIdentifier() const { return clientIdentifier_; }
  double reconnectDelay() const { return reconnectDelay_; }

  XPCClientReceiver &receiver() { return receiver_; }

  // Registration of the service with the service registry; the status text
  // is "Status: <status name>, Error: <error>".
  bool registerSMAppService();
  bool unregisterSMAppService();
  QString getServiceCurrentStatusMessage() const { return statusMessage; }
  // Installs the service: registers it with the registry (a second try
  // after a failure); true when it is enabled. The registry's services run
  // as the user, so no authorisation is asked for: authorizationCreate()
  // answers false, as there is none to create.
  bool installHelperWithAuth();
  bool authorizationCreate();

  // Compares the running service's version with expectedHelperVersionFromApp():
  // equal → done(false, running); different → the service is told to exit,
  // restarted 0.6 s after it agreed, then done(true, running). Without a
  // connection the check is tried again every 0.5 s.
  void ensureHelperIsCurrentWithLabel(const QString &label,
                                      std::function<void(bool updated, QString version)> done);
  static QString expectedHelperVersionFromApp();
  // Restarts the service's program; an empty label does nothing.
  void kickstartHelperLabel(const QString &label);

  // Writes what is queued for the service, waiting up to timeoutMs: for a
  // process about to end, whose event loop will not write it any more.
  void flush(int timeoutMs);
  // Texts broadcast from this client's fatal-signal handler
  // (FatalSignalNotice::deliver); kept ready with each registration.
  void setFatalSignalTexts(const QStringList &texts);

  // XPCServerProtocol calls; nothing is sent without a connection.
  void broadcastMessage(const QString &text);
  void broadcastCoordinates(const QJsonObject &coordinates);
  void broadcastFrameData(const QByteArray &frame, int rowBytes);
  void broadcastNV12PlannarFrameData(const QByteArray &frame);
  void broadcastNV12PlannarFrameForMultiStream(const QByteArray &frame, const QString &serial);
  void broadcastYUVFrameData(const QByteArray &frame, int width, int height);
  void broadcastRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                              int lineSizeUV);
  void broadcastMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                   int lineSizeUV, const QString &url);
  void broadcastSmartDirectorFrameData(const QByteArray &frame, int width, int height,
                                       int lineSizeY, int lineSizeUV);
  void notifyServerCameraOpen();
  void broadcastClientWillDisconnect();
  void broadcastDefaultOutput(quint32 objectId);

signals:
  // The registration was sent (VuriXPCClientDidConnectNotification).
  void didConnect();
  // The connection was lost (VuriXPCClientDidDisconnectNotification).
  void didDisconnect();

private:
  void privateRegisterClient();
  void sendRegistration();
  void prepareFatalSignalNotice();
  QJsonObject textBroadcast(const QString &text) const;
  void attemptReconnect();
  void onDisconnected();
  void onMessage(const QJsonObject &message, const QByteArray &payload);
  void ensureHelperIsCurrentWithExpectedVersion(const QString &expected, const QString &label,
                                                std::function<void(bool, QString)> done);
  bool send(const QJsonObject &message, const QByteArray &payload = QByteArray());
  bool sendFrame(QJsonObject message, const QByteArray &frame);
  int request(const QJsonObject &message, std::function<void(const QJsonObject &)> onReply);
  void setServiceCurrentStatusMessage(int status, const QString &error);

  QString bundleName_;
  QString clientIdentifier_;
  double reconnectDelay_ = 0.5;
  bool reconnectPending = false;
  vuri::sys::MessageChannel *channel = nullptr;
  XPCClientReceiver receiver_;
  QHash<int, std::function<void(const QJsonObject &)>> pendingReplies;
  int nextRequestId = 1;
  QString statusMessage;
  QStringList fatalSignalTexts;
};
