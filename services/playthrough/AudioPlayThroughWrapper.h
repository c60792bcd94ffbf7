#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "vuridevices/audio.h"

class AudioPlayThrough;

// The agent's activation layer (class-level state only): activation makes
// the virtual driver's device the default output, mirrors volume and mute
// onto the real output, picks the devices to play on and starts the engine;
// deactivation undoes all of it. Everything runs on the agent's main thread
// but CanReceiveMicrophoneData, which the thread that receives the relays asks.
class AudioPlayThroughWrapper {
public:
  using AudioBufferBlock = std::function<void(const QByteArray &chunk)>;

  static constexpr const char *kNetworkStreamName = "Vuri RTSPAudioStream";
  static constexpr const char *kDriverUid = "VuriHALDevice";
  static constexpr const char *kVirtualSpeakerName = "Vuri VSpk Device";

  static void ActivateOnReceivingAudioBuffer(AudioBufferBlock block);
  static void Deactivate();
  static void DeactivateCompletionHandler(std::function<void()> done);
  static void ProcessAudioControlSync();
  static void ProcessAudioPlayThrough(AudioBufferBlock block);

  static QString GetCurrentSystemOutputName();
  static QString GetCurrentSystemOutputUID();
  static bool CanReceiveMicrophoneData();
  static bool SetVuriOutputDevice(const QString &name);
  static void SetPlaySoundsDevice(const QString &uid);
  static void ReceiveMicrophoneData(const QByteArray &data);

  // The output devices for the origin device and the maker's device
  // (kNoAudioDevice: none).
  static vuridev::AudioDeviceId GetDefaultOutputInfo();
  static vuridev::AudioDeviceId GetVuriDeviceInfo();

  static bool isActive();
  static vuridev::AudioDeviceId originDeviceId();
  // Forgets all state (tests).
  static void resetForTest();

private:
  static void deactivateSteps();
  static void logSummary(const char *method);
};
