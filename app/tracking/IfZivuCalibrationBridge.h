#pragma once

// The input of the speakerphone-camera calibration: camera frames and the
// camera's PTZ. The calibration is not built yet; the bridge keeps nothing.
class IfZivuCalibrationBridge {
public:
  // jpeg is valid only during the call.
  void sendVideoFrame(unsigned char *jpeg, unsigned long size);
  void setPTZ(float pan, float tilt, float zoom);
};
