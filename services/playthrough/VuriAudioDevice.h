#pragma once

#include <QString>

#include <mutex>

#include "vuridevices/audio.h"

// One audio device of the system, by its object id (0: none), with the
// operations the play-through needs: copying volume and mute from another
// device and making it the default output or giving that back.
class VuriAudioDevice {
public:
  explicit VuriAudioDevice(vuridev::AudioDeviceId id = vuridev::kNoAudioDevice) : objectId(id) {}
  // The device with a UID; none when there is no such device.
  static VuriAudioDevice fromUID(const QString &uid);
  // The system's current default output device.
  static VuriAudioDevice defaultOutput();

  vuridev::AudioDeviceId id() const { return objectId; }
  bool isKnown() const { return objectId != vuridev::kNoAudioDevice; }
  QString name() const;
  QString uid() const;

  void CopyVolumeFrom(const VuriAudioDevice &source, vuridev::AudioScope scope) const;
  void CopyMuteFrom(const VuriAudioDevice &source, vuridev::AudioScope scope) const;
  // Sets the virtual main volume and keeps the balance; false when the
  // device has no settable virtual main volume or the set fails.
  bool SetVirtualMasterVolume(vuridev::AudioScope scope, float value) const;
  bool SetAsDefaultAudioOutput() const;
  // Gives the default output back to `id` only while this device still is it.
  void UnsetAsDefaultAudioOutput(vuridev::AudioDeviceId id) const;

private:
  vuridev::AudioDeviceId objectId;
};

VuriAudioDevice GetDeviceByName(const QString &name);
VuriAudioDevice GetDeviceByUID(const QString &uid);

// Mirrors the virtual driver device's volume and mute onto the real output:
// at activation the real device's values go to the virtual one, afterwards
// every change of the virtual device goes to the real one.
class MacAudioControlSync {
public:
  void SetDevices(vuridev::AudioDeviceId halDriver, vuridev::AudioDeviceId outputDevice);
  // False when the devices are not both known or the listener cannot be set.
  bool Activate();
  void Deactivate();
  bool isActive() const;

  static MacAudioControlSync &processSync();

private:
  void HALDriverListenerProc(vuridev::AudioDeviceId object, vuridev::AudioScope scope,
                             vuridev::AudioProperty property);

  mutable std::recursive_mutex lock;
  bool active = false;
  VuriAudioDevice halDriver;
  VuriAudioDevice outputDevice;
  int listener = -1;
};
