#include "IfZivuCalibrationBridge.h"

void IfZivuCalibrationBridge::sendVideoFrame(unsigned char *, unsigned long) {}

void IfZivuCalibrationBridge::setPTZ(float, float, float) {}
