#include "AudioOutputs.h"

#include <vuridevices/audio.h>
#include <vuridevices/backend.h>

QList<AudioOutputDevice> audioOutputDevices() {
  QList<AudioOutputDevice> out;
  vuridev::AudioSystem &audio = vuridev::deviceBackend().audio();
  const auto ids = audio.devices();
  if (!ids)
    return out;
  for (vuridev::AudioDeviceId id : *ids) {
    const int channels = audio.channelCount(id, vuridev::AudioScope::Output);
    if (channels <= 0)
      continue;
    AudioOutputDevice device;
    device.name = audio.name(id).value_or(QString());
    device.uid = audio.uid(id).value_or(QString());
    device.channels = channels;
    for (int element = 0; element <= channels; ++element)
      if (audio.hasVolume(id, vuridev::AudioScope::Output, element))
        device.volumeElements << element;
    out << device;
  }
  return out;
}
