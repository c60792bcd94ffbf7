#pragma once

#include <cstdint>

// One UVC control of a camera family: the unit (high byte of wIndex), the
// selector (high byte of wValue), the request length and, for the pan-tilt
// absolute control, which half to read (0 pan, 1 tilt). All zeros: the camera
// does not have the control.
struct UVCControlDescriptor {
  int32_t unit;
  int32_t selector;
  int32_t size;
  int32_t type;
};

struct UVCControlTable {
  UVCControlDescriptor exposure;
  UVCControlDescriptor brightness;
  UVCControlDescriptor contrast;
  UVCControlDescriptor saturation;
  UVCControlDescriptor sharpness;
  UVCControlDescriptor whiteBalance;
  UVCControlDescriptor autoWhiteBalance;
  UVCControlDescriptor absoluteFocus;
  UVCControlDescriptor autoFocus;
  UVCControlDescriptor pan;
  UVCControlDescriptor tilt;
  UVCControlDescriptor zoom;
  UVCControlDescriptor powerLineFrequency;
  UVCControlDescriptor backLightCompensation;
  UVCControlDescriptor lowLightCompensation;
};

extern const UVCControlTable uvc_controls_kd61;
extern const UVCControlTable uvc_controls_Q851;
extern const UVCControlTable uvc_controls_rh61pro3;
extern const UVCControlTable uvc_controls;
extern const UVCControlTable uvc_controls_px11;
