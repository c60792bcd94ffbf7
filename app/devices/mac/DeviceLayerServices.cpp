#include "DeviceLayerServices.h"

#if RAZOZA_WITH_FWUPDATER
#include <RavikZudFWUpdater.h>
#endif
#if RAZOZA_WITH_MEDIA
#include <XPCClientManager.h>
#include <XPCWrapper.h>
#endif
#if RAZOZA_WITH_DIAGNOSTICS
#include <TestStorage.h>
#endif

#include <atomic>

// Each neighbour joins when its folder is part of the build. Without one the
// answer is what that neighbour gives when it is not there: no service
// connection (messages go nowhere), a store that keeps nothing, no firmware
// family.

namespace devicelayer {

#if RAZOZA_WITH_MEDIA
void vcamBroadcastMessage(const QString &text) {
  XPCClientManager::sharedInstance()->broadcastMessage(text);
}
void vcamBroadcastClientWillDisconnect() {
  XPCClientManager::sharedInstance()->broadcastClientWillDisconnect();
}
void vcamBroadcastMultiStreamFrame(const QByteArray &frame, const QString &serialNumber) {
  XPCClientManager::sharedInstance()->broadcastNV12PlannarFrameForMultiStream(frame, serialNumber);
}
void playThroughNotifyDeviceAdded(const QString &name) {
  XPCWrapper::sharedInstance()->notifyVuriDeviceAdded(name);
}
void playThroughNotifyDeviceRemoved(const QString &name) {
  XPCWrapper::sharedInstance()->notifyVuriDeviceRemoved(name);
}
void playThroughSetPlaySoundsDevice(const QString &name) {
  XPCWrapper::sharedInstance()->notifySetPlaySoundsDevice(name);
}
void playThroughSetVirtualAudioEnable(int enable) {
  XPCWrapper::sharedInstance()->setVirtualAudioEnable(enable);
}
bool playThroughVirtualAudioEnabled() {
  return XPCWrapper::sharedInstance()->getVirtualAudioEnable();
}
void playThroughUnregister() { XPCWrapper::sharedInstance()->unregisterToXPC(); }
#else
namespace {
std::atomic<int> virtualAudioEnable{0};
}
void vcamBroadcastMessage(const QString &) {}
void vcamBroadcastClientWillDisconnect() {}
void vcamBroadcastMultiStreamFrame(const QByteArray &, const QString &) {}
void playThroughNotifyDeviceAdded(const QString &) {}
void playThroughNotifyDeviceRemoved(const QString &) {}
void playThroughSetPlaySoundsDevice(const QString &) {}
void playThroughSetVirtualAudioEnable(int enable) { virtualAudioEnable = enable; }
bool playThroughVirtualAudioEnabled() { return virtualAudioEnable != 0; }
void playThroughUnregister() {}
#endif

#if RAZOZA_WITH_DIAGNOSTICS
void addDiagnosticMessage(MessageType type, const QString &sender, const QString &content) {
  TestStorage::shared()->addMessageForType(type, MessageObject(sender, content));
}
int diagnosticStreamFps() { return TestStorage::shared()->getStreamFps(); }
#else
void addDiagnosticMessage(MessageType, const QString &, const QString &) {}
int diagnosticStreamFps() { return 30; }  // the store's default rate
#endif

bool smartDirectorEnabled() { return false; }

#if RAZOZA_WITH_FWUPDATER
bool isRavikDevice(int productId) {
  return RavikZudFWUpdater::getInstance()->isRavikDevice(productId);
}
QString firmwareType(int productId) {
  return RavikZudFWUpdater::getInstance()->getFirmwareType(productId);
}
bool supportsEnhancedHIDUpdate(int productId) {
  return RavikZudFWUpdater::getInstance()->supportsEnhancedHIDUpdate(productId);
}
#else
bool isRavikDevice(int) { return false; }
QString firmwareType(int) { return QStringLiteral("Unknown"); }
bool supportsEnhancedHIDUpdate(int) { return false; }
#endif

bool isMacBookAirWithIntel() { return false; }

}  // namespace devicelayer
