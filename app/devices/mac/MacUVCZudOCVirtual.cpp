// The virtual-camera, smart-director, keystone and multi-stream operations of
// the per-device back end. This build has no virtual-camera service to feed:
// the mode is kept (it chooses the capture pixel format) and the streams
// report failure.
#include "MacUVCZudOC.h"

#include "SysLog.h"

namespace {
const char *const kNoVirtualCamera = "[%s] no virtual camera service in this build";
}

void MacUVCZudOC::setMacRazozaStatus(int status) {
  static const char *const names[] = {
      "MacStatus_None", "MacStatus_VirtualStream", "MacStatus_KeystoneCorrection",
      "MacStatus_SmartGallery", "MacStatus_MultiEquipment", "MacStatus_ZAV2"};
  macStatus_ = status;
  sysLog("%s for status: %s (%d)", "setMacRazozaStatus",
         status >= 0 && status <= 5 ? names[status] : "", curDeviceID());
}

void MacUVCZudOC::enableRtspVirtualCamera(bool, const QString &) {
  sysLog(kNoVirtualCamera, "enableRtspVirtualCamera");
}
void MacUVCZudOC::startVirtualStream() { sysLog(kNoVirtualCamera, "startVirtualStream"); }
void MacUVCZudOC::stopVirtualStream() { sysLog(kNoVirtualCamera, "stopVirtualStream"); }

int MacUVCZudOC::startZEZStream(unsigned int, int, int) {
  sysLog(kNoVirtualCamera, "startZEZStream");
  return -1;
}
int MacUVCZudOC::stopZEZStream() { return -1; }

void MacUVCZudOC::sendSdRtspUrls(const QStringList &) { sysLog(kNoVirtualCamera, "sendSdRtspUrls"); }
void MacUVCZudOC::sendSdEnable(bool) { sysLog(kNoVirtualCamera, "sendSdEnable"); }
void MacUVCZudOC::sendSdLaytout(int) { sysLog(kNoVirtualCamera, "sendSdLaytout"); }
void MacUVCZudOC::sendSdUVCEnable(bool) { sysLog(kNoVirtualCamera, "sendSdUVCEnable"); }
void MacUVCZudOC::sendSdSequence(const QStringList &) { sysLog(kNoVirtualCamera, "sendSdSequence"); }
bool MacUVCZudOC::getSmartDirectorUVCEnable() const { return false; }
bool MacUVCZudOC::getSmartDirectorEnable() const { return false; }

int MacUVCZudOC::startMultiUVCStream(int, int) {
  sysLog(kNoVirtualCamera, "startMultiUVCStream");
  return -1;
}
int MacUVCZudOC::stopMultiUVCStream() { return -1; }
