#pragma once

#include <QList>
#include <QString>

// One camera-microphone link: the microphone whose talker reports move the
// camera. A plain value record; the speakerphone fields are filled by the
// camera window from a ZIVU81 speakerphone's settings and are never stored.
struct Link {
  QString ID;
  QString CameraID; // the camera's USB unique id
  int DeviceIndex = 0;
  QString CameraIP;
  QString CameraAccount;
  QString CameraPassword;
  QString MicrophoneIP;
  QString LinkName;
  QString MicrophoneModel;
  QString LinkType; // "USB" for a link to a USB camera
  int PresetTriggerTime = 0;
  int ReturnToPreset0Time = 0; // seconds
  QList<int> Presets;          // eight: 1-based preset per channel, 0 = none
  int LinkEnable = 0;

  // Speakerphone ("ZIVU81") fields.
  int Mic1X = 0, Mic1Y = 0, Mic1Z = 0;
  int PanAlign = 0;
  int MicDirection = 0; // quarter turns
  int Mic2X = 0, Mic2Y = 0, Mic2Z = 0;
  int Mic3X = 0, Mic3Y = 0, Mic3Z = 0;
  int Mic4X = 0, Mic4Y = 0, Mic4Z = 0;
  int MainRefMic = 0;
  int CameraSetting = 0;
  int GroupView = 0;
  QString SelectedCamera;
  QString SecondCameraSn;
  int SecondCameraX = 0, SecondCameraY = 0, SecondCameraZ = 0;
  int SecondCameraDirection = 0;
  int DualCameraEnable = 0;
};
