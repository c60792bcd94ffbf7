#include "KNVolumeControl.h"

#include <vuridevices/backend.h>

#include "SysLog.h"

namespace {

vuridev::AudioSystem &audio() { return vuridev::deviceBackend().audio(); }

constexpr float kMuteThreshold = 0.001f;

bool inUnitRange(float value) { return value >= 0.0f && value <= 1.0f; }

}  // namespace

KNVolumeControl::DeviceId KNVolumeControl::defaultOutputDeviceID() {
  const DeviceId id = audio().defaultDevice(Scope::Output);
  if (id == vuridev::kNoAudioDevice)
    sysLog("Cannot find default output device!");
  return id;
}

KNVolumeControl::DeviceId KNVolumeControl::defaultInputDeviceID() {
  const DeviceId id = audio().defaultDevice(Scope::Input);
  if (id == vuridev::kNoAudioDevice)
    sysLog("Cannot find default input device!");
  return id;
}

float KNVolumeControl::defaultDeviceVolume(DeviceId device, Scope scope) {
  if (device == vuridev::kNoAudioDevice) {
    sysLog("Unknown device");
    return 0;
  }
  const std::optional<float> value = audio().volume(device, scope);
  if (!value) {
    sysLog("No volume returned for device 0x%0x", device);
    return 0;
  }
  return inUnitRange(*value) ? *value : 0;
}

float KNVolumeControl::volume() {
  return defaultDeviceVolume(defaultOutputDeviceID(), Scope::Output);
}

float KNVolumeControl::micVolume() {
  return defaultDeviceVolume(defaultInputDeviceID(), Scope::Input);
}

bool KNVolumeControl::applyVolume(DeviceId device, float value) {
  if (!inUnitRange(value)) {
    sysLog("Requested volume out of range (%.2f)", value);
    return false;
  }
  const bool muteRequest = value < kMuteThreshold;
  if (muteRequest)
    sysLog("Requested mute");
  else
    sysLog("Requested volume %.2f", value);
  if (device == vuridev::kNoAudioDevice) {
    sysLog("Unknown device");
    return false;
  }
  auto &a = audio();
  const bool supported =
      muteRequest ? a.hasMute(device, Scope::Output) &&
                        a.isMuteSettable(device, Scope::Output).value_or(false)
                  : a.hasVolume(device, Scope::Output) &&
                        a.isVolumeSettable(device, Scope::Output).value_or(false);
  if (!supported) {
    sysLog("Device 0x%0x does not support volume control", device);
    return false;
  }
  if (!muteRequest) {
    if (!a.setVolume(device, Scope::Output, value))
      sysLog("Unable to set volume for device 0x%0x", device);
    if (!a.hasMute(device, Scope::Output) ||
        !a.isMuteSettable(device, Scope::Output).value_or(false)) {
      sysLog("Device 0x%0x does not support muting", device);
      return false;
    }
  }
  if (!a.setMute(device, Scope::Output, muteRequest ? 1 : 0)) {
    sysLog("Unable to set volume for device 0x%0x", device);
    return false;
  }
  return true;
}

void KNVolumeControl::setVolume(float value) {
  applyVolume(audio().defaultDevice(Scope::Output), value);
}

void KNVolumeControl::setVolume(const QString &serialNumber, float value) {
  const auto devices = getDeviceIdWithSn(serialNumber);
  if (!devices)
    return;
  for (DeviceId device : *devices) {
    if (!deviceSupportsOutput(device)) {
      sysLog("The deviceID %u not support output control", device);
      continue;
    }
    if (!applyVolume(device, value))
      return;
    sysLog("Success to modify the volume to %f", value);
  }
}

int KNVolumeControl::getSpeakerMuteState() {
  return getMuteStateWithScope(Scope::Output, defaultOutputDeviceID());
}

int KNVolumeControl::getMicMuteState() {
  return getMuteStateWithScope(Scope::Input, defaultInputDeviceID());
}

int KNVolumeControl::getMuteStateWithScope(Scope scope, DeviceId device) {
  if (device == vuridev::kNoAudioDevice) {
    sysLog("Unknown device");
    return 0;
  }
  if (!audio().hasMute(device, scope)) {
    sysLog("No mute property for device 0x%0x", device);
    return 0;
  }
  const std::optional<uint32_t> mute = audio().mute(device, scope);
  if (!mute) {
    sysLog("Get device mute property fail with error: %s", "OSStatus");
    return 0;
  }
  return static_cast<int>(*mute);
}

bool KNVolumeControl::setMicMute(int mute) {
  const DeviceId device = audio().defaultDevice(Scope::Input);
  if (!audio().hasMute(device, Scope::Input)) {
    sysLog("Not found mute property of device 0x%0x", device);
    return false;
  }
  if (!audio().isMuteSettable(device, Scope::Input)) {
    sysLog("Not settable property of mute with error %s", "OSStatus");
    return false;
  }
  if (!audio().setMute(device, Scope::Input, static_cast<uint32_t>(mute))) {
    sysLog("Set mic mute state to %d was failed error code: %s", mute, "OSStatus");
    return false;
  }
  return true;
}

bool KNVolumeControl::processMicMute(const QString &serialNumber, bool set,
                                     int *mute) {
  const auto devices = getDeviceIdWithSn(serialNumber);
  const DeviceId device =
      devices && !devices->empty() ? devices->front() : vuridev::kNoAudioDevice;
  sysLog("processMicMute device ID = %d", device);
  if (device == vuridev::kNoAudioDevice || !mute)
    return false;
  if (set) {
    const bool ok = audio().setMute(device, Scope::Input, *mute != 0 ? 1 : 0);
    sysLog("processMicMute set state: 0x%08x", ok ? 0 : 1);
    if (ok)
      sysLog("processMicMute set success");
    return ok;
  }
  const std::optional<uint32_t> state = audio().mute(device, Scope::Input);
  sysLog("processMicMute get state: 0x%08x", state ? 0 : 1);
  if (!state)
    return false;
  sysLog("processMicMute mic mute: %d", *state);
  *mute = static_cast<int>(*state);
  return true;
}

std::optional<std::vector<KNVolumeControl::DeviceId>>
KNVolumeControl::getDeviceIdWithSn(const QString &serialNumber) {
  const auto all = audio().devices();
  if (!all)
    return std::nullopt;
  std::vector<DeviceId> matching;
  for (DeviceId device : *all) {
    const std::optional<QString> uid = audio().uid(device);
    sysLog("in loop: uidString: %s", uid ? LOGSTR(*uid) : "");
    if (uid && uid->contains(serialNumber))
      matching.push_back(device);
  }
  return matching;
}

float KNVolumeControl::outputVolumeWithSerialNumber(const QString &serialNumber) {
  float answer = 0;
  for (DeviceId device : getDeviceIdWithSn(serialNumber).value_or(std::vector<DeviceId>{})) {
    const float value = deviceVolumeWith(device, Scope::Output);
    if (value != -1) {
      sysLog("device ID: %u with volume: %lf", device, double(value));
      answer = value;
    }
  }
  return answer;
}

float KNVolumeControl::deviceVolumeWith(DeviceId device, Scope scope) {
  if (!audio().hasVolume(device, scope)) {
    sysLog("None had property found");
    return -1;
  }
  const std::optional<float> value = audio().volume(device, scope);
  return value && inUnitRange(*value) ? *value : -1;
}

bool KNVolumeControl::deviceSupportsOutput(DeviceId device) {
  return deviceHasBuffersInScope(device, Scope::Output);
}

bool KNVolumeControl::deviceHasBuffersInScope(DeviceId device, Scope scope) {
  if (device == vuridev::kNoAudioDevice)
    return false;
  const std::optional<int> buffers = audio().bufferCount(device, scope);
  return buffers && *buffers != 0;
}
