#pragma once

#include <QList>
#include <QString>

// One microphone or speakerphone link of a camera, in record order.
struct Link {
  QString ID;
  QString CameraID;
  int deviceIndex = -1;
  QString CameraIP;
  QString CameraAccount;
  QString CameraPassword;
  QString MicrophoneIP;
  QString LinkName;
  QString MicrophoneModel;
  QString LinkType;
  int PresetTriggerTime = 0;
  int ReturnToPreset0Time = 0;
  QList<int> presetBindings; // eight
  int LinkEnable = 0;
  // Speakerphone fields.
  int mic1X = 0, mic1Y = 0, mic1Z = 0;
  int panAlignment = 0;
  int micDirection = 0;
  int mic2X = 0, mic2Y = 0, mic2Z = 0;
  int mic3X = 0, mic3Y = 0, mic3Z = 0;
  int mic4X = 0, mic4Y = 0, mic4Z = 0;
  int mainReferenceMic = 0;
  int cameraSetting = 0;
  int groupView = 0;
  QString selectedCameraSerial;
  QString secondCameraSerial;
  int secondCameraX = 0, secondCameraY = 0, secondCameraZ = 0;
  int secondCameraDirection = 0;
  int dualCameraEnabled = 0;
};
