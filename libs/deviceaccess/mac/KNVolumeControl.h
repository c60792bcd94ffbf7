#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include <vuridevices/audio.h>

// Volume and mute of the system's default audio devices, or of the audio
// devices that belong to one device (its serial number is part of their UID).
// No state: every call reads the devices anew.
class KNVolumeControl {
public:
  using DeviceId = vuridev::AudioDeviceId;
  using Scope = vuridev::AudioScope;

  static DeviceId defaultOutputDeviceID();
  static DeviceId defaultInputDeviceID();
  // 0.0 to 1.0; 0 when the device or its volume is missing.
  static float volume();
  static float micVolume();
  // A value below 0.001 mutes instead of setting the volume.
  static void setVolume(float value);
  static int getSpeakerMuteState();
  static int getMicMuteState();
  static int getMuteStateWithScope(Scope scope, DeviceId device);
  static bool setMicMute(int mute);
  static bool processMicMute(const QString &serialNumber, bool set, int *mute);
  // The devices whose UID contains the serial number, in the system's order;
  // empty when the device list cannot be read.
  static std::optional<std::vector<DeviceId>> getDeviceIdWithSn(const QString &serialNumber);
  static float outputVolumeWithSerialNumber(const QString &serialNumber);
  // -1 when the device has no readable volume in that scope.
  static float deviceVolumeWith(DeviceId device, Scope scope);
  static void setVolume(const QString &serialNumber, float value);
  static bool deviceSupportsOutput(DeviceId device);
  static bool deviceHasBuffersInScope(DeviceId device, Scope scope);

private:
  // Sets volume or mute of one device; false when the caller must stop.
  static bool applyVolume(DeviceId device, float value);
  static float defaultDeviceVolume(DeviceId device, Scope scope);
};
