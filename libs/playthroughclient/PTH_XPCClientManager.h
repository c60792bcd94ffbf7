#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

#include "ServiceClient.h"

// What a client of the play-through helper hears. The first three are
// required; the others have empty defaults, like optional delegate methods.
class PTH_XPCClientManagerDelegate {
public:
  virtual ~PTH_XPCClientManagerDelegate() = default;
  virtual void onReceiveDisconnectFromServer() = 0;
  virtual void onReceiveDisconnectFromClient(const QString &identifier) = 0;
  virtual void onReceiveMessage(const QString &message, const QString &identifier) = 0;
  virtual void onReceiveDefaultOutputId(uint32_t) {}
  virtual void onReceiveAudioPlayThroughRegistered() {}
  virtual void onReceiveAudioBuffer(const QByteArray &) {}
  virtual void onReceiveStartPlayThrough(const QString &) {}
  virtual void onReceiveStopPlayThrough(const QString &) {}
  virtual void onReceiveChangedVuriDevice(const QString &, const QString &) {}
  virtual void onReceiveRemovedVuriDevice(const QString &, const QString &) {}
  virtual void onReceiveAddedVuriDevice(const QString &, const QString &) {}
  virtual void onReceiveSetPlaySoundsDevice(const QString &, const QString &) {}
  virtual void onReceiveMicrophoneData(const QByteArray &, const QString &) {}
};

// The client of the play-through helper, one per process. It connects,
// registers under its client name, reconnects after losses (0.5 s doubling
// to 8 s), checks the helper's version and offers one sending operation per
// relayed event. Everything it receives goes to its delegate, on the thread
// that created it.
class PTH_XPCClientManager : public ServiceClient {
  Q_OBJECT
public:
  static PTH_XPCClientManager *shared();

  void setDelegate(PTH_XPCClientManagerDelegate *delegate) { managerDelegate = delegate; }
  void setBundleName(const QString &name) { bundleName = name; }
  const QString &clientIdentifier() const { return identifier(); }

  // Connects (starting the helper when it is installed beside the program
  // and not running) and registers; false without a helper to reach.
  bool registerClient();
  // The expected version: the program's "VAudioXPCExpectedVersion".
  static QString expectedHelperVersionFromApp();
  void ensureHelperIsCurrentWithLabel(const QString &label,
                                      std::function<void(bool updated, QString version)> done);
  // Starts the helper program through the service registry when it is
  // installed (beside this program) and no helper answers.
  static bool kickstartHelperLabel(const QString &label);

  void notifyDisconnect();
  void notifyMessage(const QString &text);
  void notifyStartPlayThrough();
  void notifyStopPlayThrough();
  void notifyChangedVuriDevice(const QString &device);
  void notifyRemovedVuriDevice(const QString &device);
  void notifyAddedVuriDevice(const QString &device);
  void notifySetPlaySoundsDevice(const QString &device);
  void notifyGetMicrophoneData(const QByteArray &data);
  void broadcastDefaultOutputId(uint32_t objectId);
  void notifyAudioPlayThroughRegistered();
  void broadcastAudioBuffer(const QByteArray &data);

  double reconnectDelay() const { return reconnectDelaySeconds; }

signals:
  void didConnect();
  void didDisconnect();
  // A reconnection attempt found no helper.
  void reconnectFailed();

protected:
  void onServiceMessage(const QJsonObject &message, const QByteArray &payload) override;
  void onConnectionLost() override;

private:
  PTH_XPCClientManager();
  void attemptReconnect();

  PTH_XPCClientManagerDelegate *managerDelegate = nullptr;
  QString bundleName;
  double reconnectDelaySeconds = 0.5;
  bool reconnectPending = false;
};
