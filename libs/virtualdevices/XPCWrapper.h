#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "PTH_XPCClientManager.h"

// The main program's facade over the play-through helper's client: it
// registers the program as "Vuri_Jorvane", checks the helper's version,
// tells the helper about play-through starts and stops, devices and
// microphone audio, and hands the virtual speaker's audio to one handler.
class XPCWrapper : public QObject, public PTH_XPCClientManagerDelegate {
  Q_OBJECT
public:
  static constexpr const char *serviceLabel = "com.vuri.Audio.PlayThroughHelper";

  static XPCWrapper *sharedInstance();

  void registerToXPC();
  // Asks the helper to stop play-through, then disconnects.
  void unregisterToXPC();
  void ensureHelperIsCurrentWithCompletion(std::function<void(bool updated, QString version)> done);

  bool registerSMAppService();
  bool unregisterSMAppService();
  // "Status: <status name>, Error: <error>" after a registration or removal
  // in this process, "status: Empty" before.
  QString getServiceCurrentStatusMessage() const { return statusMessage; }

  void notifyMessage(const QString &text);
  void notifyStartPlayThrough();
  void notifyStopPlayThrough();
  void notifyVuriDeviceChanged(const QString &deviceName);
  void notifyVuriDeviceAdded(const QString &deviceName);
  void notifyVuriDeviceRemoved(const QString &deviceName);
  void notifySetPlaySoundsDevice(const QString &deviceName);
  void notifyMicrophoneData(const QByteArray &data);

  void setVirtualAudioEnable(int enable) { virtualAudioEnable = enable != 0; }
  bool getVirtualAudioEnable() const { return virtualAudioEnable; }

  // Receives every virtual-speaker buffer (1920 bytes: 20 ms of 48 kHz mono
  // 16-bit PCM), valid only during the call.
  using AudioBufferBlock = std::function<void(const char *bytes, uint32_t size)>;
  void setAudioBufferBlock(AudioBufferBlock block) { audioBufferBlock = std::move(block); }
  const AudioBufferBlock &getAudioBufferBlock() const { return audioBufferBlock; }

  // True when the per-user "VirtualZudSettings.plist" says the user chose the
  // virtual devices at installation ("virtual_installed").
  bool isUserEnableVirtualInstall() const;
  // The helpers are services of the service registry here: one counts as
  // installed once registered.
  bool isAudioHelperInstall() const;
  bool isCameraHelperInstall() const;
  // Installs (registers) the play-through helper; true when it is enabled.
  bool installHelperWithAuth();

  // What the helper delivers.
  void onReceiveDisconnectFromServer() override;
  void onReceiveDisconnectFromClient(const QString &identifier) override;
  void onReceiveMessage(const QString &message, const QString &identifier) override;
  void onReceiveDefaultOutputId(uint32_t objectId) override;
  void onReceiveAudioPlayThroughRegistered() override;
  void onReceiveAudioBuffer(const QByteArray &buffer) override;

private:
  XPCWrapper();
  bool virtualAudioEnable = false;
  AudioBufferBlock audioBufferBlock;
  QString statusMessage = QStringLiteral("status: Empty");
};

// The facade for the program's signal-driven audio code: one process-wide
// callable receives every virtual-speaker buffer; microphone audio goes to
// the helper.
class XPCWrapperBridge {
public:
  using Callback = std::function<void(const char *bytes, int32_t size)>;
  XPCWrapperBridge() = default;

  // Stores the callable and makes the wrapper call it for every buffer. The
  // bridge must outlive the wrapper's use of it (the process-wide one does).
  void SetAudioBufferCallback(Callback callback);
  // Empty data is not sent.
  void SendMicrophoneData(const char *bytes, int32_t size);

  static XPCWrapperBridge &processBridge();

private:
  Callback callback;
};
