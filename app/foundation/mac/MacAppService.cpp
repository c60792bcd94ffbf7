#include "MacAppService.h"

#include <QMutex>
#include <QStandardPaths>

#include "MacAppServiceOC.h"
#include "SystemLog.h"

#if RAZOZA_WITH_DEVICE_REGISTRY
#include "ApplicationServiceHooks.h"
#endif

namespace {

QMutex creationMutex;
std::atomic<MacAppService *> facade{nullptr};
MacAppServiceOC *implementation = nullptr;

} // namespace

MacAppService *MacAppService::getInstance() {
  if (MacAppService *existing = facade.load())
    return existing;
  QMutexLocker lock(&creationMutex);
  if (!facade.load())
    facade = new MacAppService;
  return facade.load();
}

MacAppService::MacAppService() {
  implementation = new MacAppServiceOC;
  connect(implementation, &MacAppServiceOC::notifyDockIconClicked, this,
          &MacAppService::onReceivedDockIconClicked, Qt::DirectConnection);
#if RAZOZA_WITH_DEVICE_REGISTRY
  // The device layer's helper installation records and pushes the user's
  // virtual-device choice through these services; its cameras ask the
  // machine model.
  devicelayer::installApplicationServiceHooks(
      {[](bool on) { implementation->setVZudActivate(on); },
       [](bool on) { implementation->setVAudioActivate(on); },
       [] { implementation->pushCurrentVDeviceState(); },
       [] { return implementation->isMacBookAirWithIntel(); }});
#endif
}

void MacAppService::onReceivedDockIconClicked() {
  systemLog("%s", "onReceivedDockIconClicked");
  emit notifyDockIconClicked();
}

float MacAppService::getCPULoading() { return implementation->getCPULoading(); }
void MacAppService::setLaunchAtLogin(int on) { implementation->setLaunchAtLogin(on); }
void MacAppService::disableAppNap() { implementation->disableAppNap(); }
void MacAppService::startBlackAppsDetection(QObject *receiver) {
  implementation->startBlackAppsDetection(receiver);
}
void MacAppService::startSleepWakeDetection(QObject *receiver) {
  implementation->startSleepWakeDetection(receiver);
}
void MacAppService::redirectLogToTxt(bool on) { implementation->redirectLogToTxt(on); }
bool MacAppService::isOSVersionAtLeast(int major, int minor, int patch) {
  return implementation->isOSVersionAtLeast(major, minor, patch);
}
void MacAppService::requestMediaPermissions() { implementation->requestMediaPermissions(); }
bool MacAppService::isOptionKeyDown() { return implementation->isOptionKeyDown(); }
bool MacAppService::openTestFeatureWindow() { return implementation->openTestFeatureWindow(); }
bool MacAppService::isMacBookAirWithIntel() { return implementation->isMacBookAirWithIntel(); }
bool MacAppService::shouldShowTrayNotice() { return implementation->shouldShowTrayNotice(); }
void MacAppService::setVZudActivate(bool on) { implementation->setVZudActivate(on); }
void MacAppService::setVAudioActivate(bool on) { implementation->setVAudioActivate(on); }
bool MacAppService::isVZudActivate() { return implementation->isVZudActivate(); }
bool MacAppService::isVAudioActivate() { return implementation->isVAudioActivate(); }
void MacAppService::pushCurrentVDeviceState() { implementation->pushCurrentVDeviceState(); }
bool MacAppService::isXPCRestarted() { return implementation->isXPCRestarted(); }

