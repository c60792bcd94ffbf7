#pragma once

#include <QString>

// What the link engine asks of the cameras it moves: their tracking level,
// framing state and video use (cameras named by serial number), and for the
// usage events a camera's model key and firmware version (cameras named by
// their USB unique id). The camera window answers these.
class TrackingCameraPort {
public:
  virtual ~TrackingCameraPort() = default;

  // 0 when the camera is unknown or cannot be read.
  virtual int getTrackingLevel(const QString &camera) = 0;
  // 1 while the camera frames by itself; 0 when unknown.
  virtual int getFramingState(const QString &camera) = 0;
  // False when the camera is unknown.
  virtual bool getVideoUsed(const QString &camera) = 0;
  virtual QString apiCameraName(const QString &uvcId) = 0;
  virtual QString cameraFwVersion(const QString &uvcId) = 0;
};
