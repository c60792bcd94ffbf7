#include "DeviceLayerServices.h"

#if RAZOZA_WITH_FWUPDATER
#include <RavikZudFWUpdater.h>
#endif
#if RAZOZA_WITH_MEDIA
#include <CameraExtensionDelegate.h>
#include <XPCClientManager.h>
#include <XPCWrapper.h>

#include "RtspAssistantAgent.h"
#endif

#include <atomic>

#include "ApplicationServiceHooks.h"
#include "DiagnosticHooks.h"
#include "SharedVirtualSettings.h"
#include "SysLog.h"

// Each neighbour joins when its folder is part of the build. Without one the
// answer is what that neighbour gives when it is not there: no service
// connection (messages go nowhere), a store that keeps nothing, no firmware
// family.

namespace devicelayer {

#if RAZOZA_WITH_MEDIA
namespace {
// The assistant watch of the media folder loads and unloads the assistant's
// agent through the device layer.
[[maybe_unused]] const bool assistantAgentControl = [] {
  AuthorizationObserver::setAssistantAgentControl(&rtspassistant::load, &rtspassistant::unload);
  return true;
}();
// The virtual-camera parts file their diagnostic messages in the store.
[[maybe_unused]] const bool vcamDiagnosticSink = [] {
  vcamdiagnostics::setSink([](int type, const QString &sender, const QString &content) {
    addDiagnosticMessage(MessageType(type), sender, content);
  });
  return true;
}();
}  // namespace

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
void vcamRegisterClient(const QString &name) {
  XPCClientManager::sharedInstance()->setBundleName(name);
  XPCClientManager::sharedInstance()->registerClient();
}
void vcamSetFatalSignalTexts(const QStringList &texts) {
  XPCClientManager::sharedInstance()->setFatalSignalTexts(texts);
}
void vcamEnsureCurrent(const QString &label, std::function<void(bool, QString)> done) {
  XPCClientManager::sharedInstance()->ensureHelperIsCurrentWithLabel(label, std::move(done));
}
bool vcamInstallHelper() { return XPCClientManager::sharedInstance()->installHelperWithAuth(); }
void playThroughRegister() { XPCWrapper::sharedInstance()->registerToXPC(); }
void playThroughEnsureCurrent(std::function<void(bool, QString)> done) {
  XPCWrapper::sharedInstance()->ensureHelperIsCurrentWithCompletion(std::move(done));
}
bool playThroughInstallHelper() { return XPCWrapper::sharedInstance()->installHelperWithAuth(); }
bool isUserEnableVirtualInstall() {
  return XPCWrapper::sharedInstance()->isUserEnableVirtualInstall();
}
bool isAudioHelperInstall() { return XPCWrapper::sharedInstance()->isAudioHelperInstall(); }
bool isCameraHelperInstall() { return XPCWrapper::sharedInstance()->isCameraHelperInstall(); }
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
void vcamRegisterClient(const QString &) {}
void vcamSetFatalSignalTexts(const QStringList &) {}
void vcamEnsureCurrent(const QString &, std::function<void(bool, QString)>) {}
bool vcamInstallHelper() { return false; }
void playThroughRegister() {}
void playThroughEnsureCurrent(std::function<void(bool, QString)>) {}
bool playThroughInstallHelper() { return false; }
bool isUserEnableVirtualInstall() { return false; }
bool isAudioHelperInstall() { return false; }
bool isCameraHelperInstall() { return false; }
#endif

// The helpers are services of the user's own service registry here, so
// installing them needs no privileges to be granted: the user's choice of
// the virtual devices is all the consent asked for.
void createUserAuth(std::function<void()> granted) {
  if (granted)
    granted();
}

// The diagnostics live above the device layer and hand their operations in.
namespace {
DiagnosticStore &diagnosticStore() {
  static DiagnosticStore store;
  return store;
}
CaptureSessionViewer &captureSessionViewer() {
  static CaptureSessionViewer viewer;
  return viewer;
}
}  // namespace

void installDiagnosticStore(DiagnosticStore store) { diagnosticStore() = std::move(store); }
void installCaptureSessionViewer(CaptureSessionViewer viewer) {
  captureSessionViewer() = std::move(viewer);
}
void addDiagnosticMessage(MessageType type, const QString &sender, const QString &content) {
  if (diagnosticStore().addMessage)
    diagnosticStore().addMessage(type, sender, content);
}
int diagnosticStreamFps() {
  return diagnosticStore().streamFps ? diagnosticStore().streamFps() : 30;  // the store's default rate
}
void handCaptureSessionToTestWindow(QObject *session, int deviceIndex) {
  if (captureSessionViewer())
    captureSessionViewer()(session, deviceIndex);
}

bool smartDirectorEnabled() {
  return sharedvirtualsettings::smartDirectorFlag(sharedvirtualsettings::kSmartDirectorEnable);
}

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

// The application services live above the device layer and hand their
// operations in at start.
namespace {
ApplicationServiceHooks &applicationServices() {
  static ApplicationServiceHooks hooks;
  return hooks;
}
}  // namespace

void installApplicationServiceHooks(ApplicationServiceHooks hooks) {
  applicationServices() = std::move(hooks);
}
void setVZudActivate(bool on) {
  if (applicationServices().setVZudActivate)
    applicationServices().setVZudActivate(on);
}
void setVAudioActivate(bool on) {
  if (applicationServices().setVAudioActivate)
    applicationServices().setVAudioActivate(on);
}
void pushCurrentVDeviceState() {
  if (applicationServices().pushCurrentVDeviceState)
    applicationServices().pushCurrentVDeviceState();
}
bool isMacBookAirWithIntel() {
  return applicationServices().isMacBookAirWithIntel && applicationServices().isMacBookAirWithIntel();
}

}  // namespace devicelayer
