#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "PTH_XPCClientManager.h"

// The agent's link to the play-through helper: registers as
// "AudioPlayThrough" and turns the relays it receives into calls of its
// handlers, on the thread the helper's client lives on.
class XPCDelegater : public PTH_XPCClientManagerDelegate {
public:
  static XPCDelegater &sharedInstance();

  void registerToXPC();
  void unregisterToXPC();
  void broadcastAudioBuffer(const QByteArray &data);

  std::function<void()> onReceiveDefaultOutputID;
  std::function<void()> onReceiveStartPlayThroughBlock;
  std::function<void()> onReceiveStopPlayThroughBlock;
  std::function<void(const QString &)> onReceiveRemovedVuriDevcie;
  std::function<void(const QString &)> onReceiveAddedVuriDeviceBlock;
  std::function<void(const QString &)> onReceiveSetPlaySoundsDeviceBlock;
  std::function<void(const QByteArray &)> onReceiveMicrophoneDataBlock;

  void onReceiveMessage(const QString &message, const QString &identifier) override;
  void onReceiveDisconnectFromClient(const QString &identifier) override;
  void onReceiveDisconnectFromServer() override;
  void onReceiveStartPlayThrough(const QString &identifier) override;
  void onReceiveStopPlayThrough(const QString &identifier) override;
  void onReceiveChangedVuriDevice(const QString &device, const QString &identifier) override;
  void onReceiveRemovedVuriDevice(const QString &device, const QString &identifier) override;
  void onReceiveAddedVuriDevice(const QString &device, const QString &identifier) override;
  void onReceiveSetPlaySoundsDevice(const QString &uid, const QString &identifier) override;
  void onReceiveMicrophoneData(const QByteArray &data, const QString &identifier) override;

private:
  XPCDelegater();
};
