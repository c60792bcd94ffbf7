#include "VuriAudioDevice.h"

#include <QtGlobal>

#include <cstdio>
#include <optional>

#include "vuridevices/backend.h"

using vuridev::AudioScope;

namespace {
vuridev::AudioSystem &audio() { return vuridev::deviceBackend().audio(); }
} // namespace

VuriAudioDevice VuriAudioDevice::fromUID(const QString &uid) {
  for (vuridev::AudioDeviceId id : audio().devices().value_or(std::vector<vuridev::AudioDeviceId>{}))
    if (audio().uid(id) == uid)
      return VuriAudioDevice(id);
  return VuriAudioDevice();
}

VuriAudioDevice VuriAudioDevice::defaultOutput() {
  return VuriAudioDevice(audio().defaultDevice(AudioScope::Output));
}

QString VuriAudioDevice::name() const {
  return isKnown() ? audio().name(objectId).value_or(QString()) : QString();
}

QString VuriAudioDevice::uid() const {
  return isKnown() ? audio().uid(objectId).value_or(QString()) : QString();
}

void VuriAudioDevice::CopyVolumeFrom(const VuriAudioDevice &source, AudioScope scope) const {
  vuridev::AudioSystem &a = audio();
  float v = 0.0f;
  if (a.hasVolume(source.id(), scope, 0)) {
    v = a.volume(source.id(), scope, 0).value_or(0.0f);
  } else {
    // No main volume: the mean over the channel count of the channels that
    // have one.
    const int n = a.channelCount(source.id(), scope);
    float sum = 0.0f;
    bool any = false;
    for (int ch = 1; ch <= n; ++ch) {
      if (a.hasVolume(source.id(), scope, ch)) {
        sum += a.volume(source.id(), scope, ch).value_or(0.0f);
        any = true;
      }
    }
    if (!any)
      return;
    v = sum / float(n > 0 ? n : 1);
  }
  if (a.hasVolume(objectId, scope, 0) && a.isVolumeSettable(objectId, scope).value_or(false)) {
    if (a.setVolume(objectId, scope, v))
      return;
    qWarning("CopyVolumeFrom: CAException '%s' trying to set master volume of %s", "!set",
             qPrintable(uid()));
  }
  // No main volume to set: the source's virtual main volume (not the mean),
  // else the mean on each of this device's channels.
  if (a.hasVirtualMainVolume(source.id(), scope)) {
    if (const auto sourceMain = a.virtualMainVolume(source.id(), scope)) {
      if (SetVirtualMasterVolume(scope, *sourceMain))
        return;
    }
  }
  const int m = a.channelCount(objectId, scope);
  for (int ch = 1; ch <= m; ++ch) {
    if (a.isElementVolumeSettable(objectId, scope, ch))
      a.setElementVolume(objectId, scope, ch, v);
  }
}

bool VuriAudioDevice::SetVirtualMasterVolume(AudioScope scope, float value) const {
  vuridev::AudioSystem &a = audio();
  if (!a.isVirtualMainVolumeSettable(objectId, scope))
    return false;
  std::optional<float> balance;
  if (a.hasVirtualMainBalance(objectId, scope))
    balance = a.virtualMainBalance(objectId, scope);
  const bool ok = a.setVirtualMainVolume(objectId, scope, value);
  // Setting the main volume can recentre the balance: put the user's back.
  if (ok && balance && a.isVirtualMainBalanceSettable(objectId, scope))
    a.setVirtualMainBalance(objectId, scope, *balance);
  return ok;
}

void VuriAudioDevice::CopyMuteFrom(const VuriAudioDevice &source, AudioScope scope) const {
  vuridev::AudioSystem &a = audio();
  if (a.hasMute(objectId, scope) && a.isMuteSettable(objectId, scope).value_or(false) &&
      a.hasMute(source.id(), scope)) {
    if (const auto m = a.mute(source.id(), scope))
      a.setMute(objectId, scope, *m);
  }
}

bool VuriAudioDevice::SetAsDefaultAudioOutput() const {
  return audio().setDefaultDevice(AudioScope::Output, objectId);
}

void VuriAudioDevice::UnsetAsDefaultAudioOutput(vuridev::AudioDeviceId id) const {
  if (!isKnown() || audio().defaultDevice(AudioScope::Output) != objectId)
    return;
  qInfo("VuriAudioDevice::UnsetAsDefaultAudioOutput: Setting the system's default output back to "
        "device %u",
        id);
  audio().setDefaultDevice(AudioScope::Output, id);
}

VuriAudioDevice GetDeviceByName(const QString &name) {
  for (vuridev::AudioDeviceId id : audio().devices().value_or(std::vector<vuridev::AudioDeviceId>{})) {
    const auto deviceName = audio().name(id);
    qDebug("When getDeviceByName: %s", qPrintable(deviceName.value_or(QString())));
    if (deviceName && *deviceName == name)
      return VuriAudioDevice(id);
  }
  return GetDeviceByUID(QStringLiteral("unspecified"));
}

VuriAudioDevice GetDeviceByUID(const QString &uid) {
  VuriAudioDevice device = VuriAudioDevice::fromUID(uid);
  if (device.isKnown())
    return device;
  qInfo("%s: not found device by assigned UID: %s", "GetDeviceByUID", qPrintable(uid));
  device = VuriAudioDevice::fromUID(QStringLiteral("AppleHDAEngineOutput:1B,0,1,1:0"));
  if (!device.isKnown())
    device = VuriAudioDevice::fromUID(QStringLiteral("BuiltInSpeakerDevice"));
  qInfo("%s: builtinDevice id: %u, name: %s, uid: %s", "GetDeviceByUID", device.id(),
        qPrintable(device.name()), qPrintable(device.uid()));
  return device;
}

MacAudioControlSync &MacAudioControlSync::processSync() {
  static MacAudioControlSync sync;
  return sync;
}

bool MacAudioControlSync::isActive() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return active;
}

void MacAudioControlSync::SetDevices(vuridev::AudioDeviceId driverId, vuridev::AudioDeviceId outputId) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const bool wasActive = active;
  Deactivate();
  halDriver = VuriAudioDevice(driverId);
  outputDevice = VuriAudioDevice(outputId);
  std::printf("\nMacAudioControlSync::%s: inHALDriver: %u, outputDevice: %u", "SetDevices", driverId,
              outputId);
  if (wasActive)
    Activate();
}

bool MacAudioControlSync::Activate() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!halDriver.isKnown() || !outputDevice.isKnown()) {
    std::fprintf(stderr, "MacAudioControlSync::Activate: Both the output device and VuriHALDriver "
                         "must be set to start synchronizing their controls\n");
    return false;
  }
  if (active) {
    std::fprintf(stderr, "MacAudioControlSync::Avtivate: Already active\n");
    return true;
  }
  std::fprintf(stderr, "MacAudioControlSync::Activate: Activating control sync\n");
  halDriver.CopyVolumeFrom(outputDevice, AudioScope::Output);
  halDriver.CopyMuteFrom(outputDevice, AudioScope::Output);
  listener = audio().addPropertyListener(
      halDriver.id(), [this](vuridev::AudioDeviceId object, AudioScope scope,
                             vuridev::AudioProperty property) {
        HALDriverListenerProc(object, scope, property);
      });
  if (listener < 0)
    return false;
  active = true;
  return true;
}

void MacAudioControlSync::Deactivate() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!active) {
    std::fprintf(stderr, "MacAudioControlSync::Deactivate: Not active\n");
    return;
  }
  std::fprintf(stderr, "MacAudioControlSync::Deactivate: Deactivating control sync\n");
  if (halDriver.isKnown() && listener >= 0)
    audio().removePropertyListener(listener);
  listener = -1;
  active = false;
}

void MacAudioControlSync::HALDriverListenerProc(vuridev::AudioDeviceId object, AudioScope scope,
                                                vuridev::AudioProperty property) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!active || !halDriver.isKnown() || !outputDevice.isKnown())
    return;
  if (object != halDriver.id()) {
    std::fprintf(stderr,
                 "MacAudioControlSync::HALDriverListenerPrc: notified about audio object(%u) other "
                 "then VuriHALDriver\n",
                 object);
    return;
  }
  if (property == vuridev::AudioProperty::Mute)
    outputDevice.CopyMuteFrom(halDriver, scope);
  else
    outputDevice.CopyVolumeFrom(halDriver, scope);
}
