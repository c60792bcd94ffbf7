#include "DeviceLayerServices.h"

#include <atomic>

#ifdef RAZOZA_HAVE_FWUPDATER
#include <RavikZudFWUpdater.h>
#endif

// The service clients and the message store are not reachable from this
// build yet: messages go nowhere (as when the service is not connected) and
// the store keeps nothing (as when its debug setting is off).

namespace devicelayer {

namespace {
std::atomic<int> virtualAudioEnable{0};
constexpr int kDefaultStreamFps = 30;
}  // namespace

void vcamBroadcastMessage(const QString &) {}
void vcamBroadcastClientWillDisconnect() {}
void vcamBroadcastMultiStreamFrame(const QByteArray &, const QString &) {}

void playThroughNotifyDeviceAdded(const QString &) {}
void playThroughNotifyDeviceRemoved(const QString &) {}
void playThroughSetPlaySoundsDevice(const QString &) {}
void playThroughSetVirtualAudioEnable(int enable) { virtualAudioEnable = enable; }
bool playThroughVirtualAudioEnabled() { return virtualAudioEnable != 0; }
void playThroughUnregister() {}

void addDiagnosticMessage(MessageType, const QString &, const QString &) {}
int diagnosticStreamFps() { return kDefaultStreamFps; }

bool smartDirectorEnabled() { return false; }

#ifdef RAZOZA_HAVE_FWUPDATER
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
