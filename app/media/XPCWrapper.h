#pragma once

#include <QString>

#include <functional>

#include "ServiceClient.h"

// The main program's facade over the play-through helper's client.
class XPCWrapper : public ServiceClient {
  Q_OBJECT
public:
  static constexpr const char *serviceLabel = "com.vuri.Audio.PlayThroughHelper";

  static XPCWrapper *sharedInstance();

  void registerToXPC();
  // Asks the helper to stop play-through, then disconnects.
  void unregisterToXPC();
  void ensureHelperIsCurrentWithCompletion(std::function<void(bool updated, QString version)> done);

  void notifyMessage(const QString &text);
  void notifyVuriDeviceAdded(const QString &deviceName);
  void notifyVuriDeviceRemoved(const QString &deviceName);
  void notifySetPlaySoundsDevice(const QString &deviceName);

  void setVirtualAudioEnable(int enable) { virtualAudioEnable = enable != 0; }
  bool getVirtualAudioEnable() const { return virtualAudioEnable; }

  // True when the per-user "VirtualZudSettings.plist" says the user chose the
  // virtual devices at installation ("virtual_installed").
  bool isUserEnableVirtualInstall() const;
  // Privileged helpers cannot be installed on this platform: both false.
  bool isAudioHelperInstall() const;
  bool isCameraHelperInstall() const;
  bool installHelperWithAuth();

private:
  XPCWrapper();
  bool virtualAudioEnable = false;
};
