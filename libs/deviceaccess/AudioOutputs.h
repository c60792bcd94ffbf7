#pragma once

#include <QList>
#include <QString>

// The system's audio output devices as the speaker-source choice sees them
// (the audio HAL's view): name, device UID, output channel count and which
// volume elements (0 the master, 1.. the channels) have a control.
struct AudioOutputDevice {
  QString name;
  QString uid;
  int channels = 0;
  QList<int> volumeElements;
  bool hasVolume(int element) const { return volumeElements.contains(element); }
};

// Every device with output channels, in the system's order.
QList<AudioOutputDevice> audioOutputDevices();
