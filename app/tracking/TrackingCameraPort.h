#pragma once

#include <QString>

#include <functional>

// What the link engine asks of the cameras it moves: their tracking level,
// framing state and video use (cameras named by serial number), and for the
// usage events a camera's model key and firmware version (cameras named by
// their USB unique id). The camera window answers these.
//
// The camera questions are asked of the device, which may wait its reply
// budget or never answer: each answer comes through `answer`, on the
// engine's thread, at once or later, and at most once.
class TrackingCameraPort {
public:
  virtual ~TrackingCameraPort() = default;

  // 0 when the camera is unknown or cannot be read.
  virtual void askTrackingLevel(const QString &camera, std::function<void(int)> answer) = 0;
  // 1 while the camera frames by itself; 0 when unknown.
  virtual void askFramingState(const QString &camera, std::function<void(int)> answer) = 0;
  // False when the camera is unknown.
  virtual void askVideoUsed(const QString &camera, std::function<void(bool)> answer) = 0;
  virtual QString apiCameraName(const QString &uvcId) = 0;
  virtual QString cameraFwVersion(const QString &uvcId) = 0;
};
