#pragma once

#include <QString>

#include "OtaFirmwareEntry.h"

// One camera of the agent's camera list, built from 16 comma fields of the
// core's camera-information text.
struct AgentCameraInfo {
  QString UvcId;
  QString DevModel;
  QString FwType;
  QString FwVer;
  QString OtaFwVer;
  QString ForceUpdateStartVer;
  QString ForceUpdateEndVer;
  QString Status;
  QString ProductTag;
  int VideoSupport = 0;
  int AudioSupport = 0;
  int NetworkSupport = 0;
  int AISupport = 0;
  int PresetLevel = 0;
  int DiagImageSupport = 0;
  int AILevel = 0;
  bool SupportIsp = false;
  int SupportReboot = -1; // -1 not asked yet, 0 no, 1 yes
  int SupportGetLog = -1;
  QString IpAddress;
  QString MacAddress;
  // Firmware update: 0..100, or -1 latest, -2 failed, -3 wrong firmware,
  // -4 downgrade refused, -5 download failed, -6 write failed.
  int Progress = 100;
  int DownloadProgress = 0;
  int UploadProgress = 0;
  int UpdateProgress = 0;
  int DownloadWeight = 20;
  int UploadWeight = 40;
  int UpdateWeight = 40;
  int PanMin = 0, PanMax = 0, PanValue = 0;
  int TiltMin = 0, TiltMax = 0, TiltValue = 0;
  int ZoomMin = 0, ZoomMax = 0, ZoomValue = 0;
};
