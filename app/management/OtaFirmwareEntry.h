#pragma once

#include <QString>

// One entry of the camera firmware update lists.
struct OtaFirmwareEntry {
  QString productTag; // "KD" or "Ravik"
  QString sectionCode;
  QString version;
  QString forceUpdateStartVersion;
  QString forceUpdateEndVersion;
};
