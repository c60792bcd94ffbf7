#include "MacAppServiceOC.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include "CameraExtensionDelegate.h"
#include "CheckAuthViewController.h"
#include "EmulatedSystem.h"
#include "LogManager.h"
#include "LoginItem.h"
#include "MacAppService.h"
#include "PTH_XPCClientManager.h"
#include "ProcessRunner.h"
#include "PropertyList.h"
#include "SystemLog.h"
#include "SystemWatchers.h"
#include "TestFeatureViewController.h"
#ifdef VURI_HAS_CALIBRATION_BRIDGE
#include "IfZivuCalibrationBridge.h"
#endif
#include "XPCClientManager.h"
#include "XPCWrapper.h"

namespace {

// Cleared only before a relaunch, so the closing window shows no notice.
std::atomic<bool> trayNoticeEnabled{true};

const QString keyVirtualInstalled = QStringLiteral("virtual_installed");
const QString keyVcamActivate = QStringLiteral("vcam_activate");
const QString keyVaudioActivate = QStringLiteral("vaudio_activate");
const QString keyXpcRestarted = QStringLiteral("xpc_restarted");
const QString keyHelperRestarted = QStringLiteral("helper_restarted");

// Runs a job on the GUI thread (the main queue).
template <typename Job> void onMainQueue(Job job) {
  QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
}

// Runs a job on a thread of its own (a background queue).
template <typename Job> void onBackgroundQueue(Job job) {
  QThread *thread = QThread::create(std::move(job));
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

bool isTrue(const QVariantMap &settings, const QString &key) {
  return settings.value(key, false).toBool();
}

} // namespace

MacAppServiceOC::MacAppServiceOC() {
  MacDockHandler::shared()->setDockClickCallback([this] {
    systemLog("Dock icon clicked..");
    emit notifyDockIconClicked();
  });
}

MacAppServiceOC::~MacAppServiceOC() {
  if (pushVDeviceStateQueue) {
    pushVDeviceStateQueue->quit();
    pushVDeviceStateQueue->wait();
  }
}

float MacAppServiceOC::getCPULoading() { return vuri::sys::processCpuPercent(); }

void MacAppServiceOC::setLaunchAtLogin(int on) {
  vuri::sys::setLoginItem(QStringLiteral("razoza"), QCoreApplication::applicationFilePath(),
                          on != 0);
}

void MacAppServiceOC::disableAppNap() {
  // This platform does not throttle background applications.
}

void MacAppServiceOC::startBlackAppsDetection(QObject *receiver) {
  connect(this, SIGNAL(updateBlackApps(bool, QString)), receiver,
          SIGNAL(updateBlackApps(bool, QString)));
  RunningAppsDetection::sharedInstance()->detectBlackListApps(this);
}

void MacAppServiceOC::startSleepWakeDetection(QObject *receiver) {
  connect(this, SIGNAL(updateSleepWakeState(bool)), receiver, SIGNAL(updateSleepWakeState(bool)));
  AppStateChangeDetection::sharedInstance()->detectAppStateChange(this);
}

void MacAppServiceOC::redirectLogToTxt(bool on) {
  if (!on)
    return;
  LogManager::initialize();
  systemLog("[%s] set log to documents: %d", "redirectLogToTxt", 1);
  LogManager::redirectLogToDocuments();
}

bool MacAppServiceOC::isOSVersionAtLeast(int major, int minor, int patch) {
  return vuri::sys::isOsVersionAtLeast(major, minor, patch);
}

bool MacAppServiceOC::isOptionKeyDown() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

#ifdef VURI_HAS_CALIBRATION_BRIDGE
namespace {

// The developer window's calibration smoke test runs the tracking feature's
// bridge. The window lets go of it at the stop: the bridge goes once its
// analyser has ended, so that nothing here waits for the vision thread.
class TrackingCalibrationBridge : public CalibrationSmokeBridge {
public:
  ~TrackingCalibrationBridge() override {
    IfZivuCalibrationBridge *const ending = bridge;
    ending->stopAC([ending] { ending->deleteLater(); });
  }
  void startAC() override { bridge->startAC(); }
  void stopAC() override { bridge->stopAC(); }
  QString getACStatus() override { return bridge->getACStatus(); }

private:
  IfZivuCalibrationBridge *bridge = new IfZivuCalibrationBridge;
};

} // namespace
#endif

bool MacAppServiceOC::openTestFeatureWindow() {
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  TestFeatureViewController::setCalibrationBridgeFactory(
      [] { return std::unique_ptr<CalibrationSmokeBridge>(new TrackingCalibrationBridge); });
#endif
  TestFeatureViewController *view = TestFeatureViewController::shared();
  const bool wasOpen = view->panelIsOpening();
  if (!wasOpen) {
    onMainQueue([view] {
      view->setWindowTitle(QStringLiteral("Test Feature App"));
      view->setMinimumSize(500, 500);
      view->resize(500, 500);
      view->show();
      view->raise();
      view->activateWindow();
    });
  }
  return wasOpen;
}

bool MacAppServiceOC::isMacBookAirWithIntel() { return MacModelChecker::isMacBookAirWithIntel(); }

bool MacAppServiceOC::shouldShowTrayNotice() { return trayNoticeEnabled; }

// Virtual-device settings.

QVariantMap MacAppServiceOC::loadVirtualSettings() { return loadUserVirtualZudSettings(); }

bool MacAppServiceOC::saveVirtualSettings(const QVariantMap &settings) {
  const bool ok = saveUserVirtualZudSettings(settings);
  systemLog("[%s] write settings ok=%d to %s", "saveVirtualSettings", ok ? 1 : 0,
            qPrintable(userVirtualZudSettingsPath()));
  return ok;
}

void MacAppServiceOC::setActivateKey(const QString &key, bool on) {
  QVariantMap settings = loadVirtualSettings();
  settings.insert(key, on);
  saveVirtualSettings(settings);
}

void MacAppServiceOC::ensureVDeviceActivateDefaults() {
  if (!QFile::exists(userVirtualZudSettingsPath()))
    return;
  QVariantMap settings = loadVirtualSettings();
  systemLog("Get infoplist: %s", qPrintable(QString::fromUtf8(vuri::sys::plist::toXml(settings))));
  for (const QString &key : {keyVcamActivate, keyVaudioActivate}) {
    if (!settings.contains(key))
      settings.insert(key, true);
  }
  const bool ok = saveUserVirtualZudSettings(settings);
  systemLog("Write vcam setting success: %d", ok ? 1 : 0);
}

QString MacAppServiceOC::hideText(const QString &name, const QVariantMap &settings,
                                  const QString &activateKey) {
  const bool hidden = settings.contains(activateKey) && !settings.value(activateKey).toBool();
  return QStringLiteral("%1=%2").arg(name).arg(hidden ? 1 : 0);
}

void MacAppServiceOC::setVZudActivate(bool on) {
  setActivateKey(keyVcamActivate, on);
  if (vcamXpcReady)
    sendVZudStateToXPC();
}

void MacAppServiceOC::setVAudioActivate(bool on) {
  setActivateKey(keyVaudioActivate, on);
  if (vaudioXpcReady)
    sendVAudioStateToHAL();
}

bool MacAppServiceOC::isVZudActivate() {
  return loadVirtualSettings().value(keyVcamActivate, true).toBool();
}

bool MacAppServiceOC::isVAudioActivate() {
  return loadVirtualSettings().value(keyVaudioActivate, true).toBool();
}

bool MacAppServiceOC::isXPCRestarted() { return isTrue(loadVirtualSettings(), keyXpcRestarted); }

bool MacAppServiceOC::isHelperRestarted() {
  return isTrue(loadVirtualSettings(), keyHelperRestarted);
}

void MacAppServiceOC::sendVZudStateToXPC() {
  const QString text = hideText(QStringLiteral("HIDE_VCAM"), loadVirtualSettings(), keyVcamActivate);
  systemLog("Send message: %s", qPrintable(text));
  onMainQueue([text] { XPCClientManager::sharedInstance()->broadcastMessage(text); });
}

void MacAppServiceOC::sendVAudioStateToHAL() {
  const QString text =
      hideText(QStringLiteral("HIDE_VAUDIO"), loadVirtualSettings(), keyVaudioActivate);
  onMainQueue([text] { XPCWrapper::sharedInstance()->notifyMessage(text); });
  systemLog("[%s] sent %s", "sendVAudioStateToHAL", qPrintable(text));
}

// The state push runs on a serial queue of its own: pushes never overlap,
// and the pause before the audio text does not block the GUI thread.
void MacAppServiceOC::pushCurrentVDeviceState() { queueStatePush(); }

void MacAppServiceOC::queueStatePush() {
  if (!pushVDeviceStateQueue) {
    pushVDeviceStateQueue = new QThread(this);
    pushVDeviceStateQueue->setObjectName(QStringLiteral("com.vuri.jv.pushVDeviceState"));
    pushVDeviceStateWorker = new QObject;
    pushVDeviceStateWorker->moveToThread(pushVDeviceStateQueue);
    connect(pushVDeviceStateQueue, &QThread::finished, pushVDeviceStateWorker,
            &QObject::deleteLater);
    pushVDeviceStateQueue->start();
  }
  QMetaObject::invokeMethod(
      pushVDeviceStateWorker,
      [this] {
        if (vcamXpcReady) {
          sendVZudStateToXPC();
          systemLog("[%s] VZud XPC ready \xe2\x86\x92 pushed current state to VZud",
                    "pushCurrentVDeviceState_block_invoke");
        }
        if (vaudioXpcReady) {
          QThread::sleep(1);
          sendVAudioStateToHAL();
          systemLog("[%s] VAudio XPC ready \xe2\x86\x92 pushed current state to VAudio",
                    "pushCurrentVDeviceState_block_invoke");
        }
      },
      Qt::QueuedConnection);
}

// Permissions and service registration.

void MacAppServiceOC::requestMediaPermissions() {
  // Capture devices need no per-application permission on this platform.
  systemLog("Camera permission already granted");
  registerVideoXPCService();
  systemLog("Microphone permission already granted");
  registerAudioXPCService();
}

// A service that starts fresh, or again after it ended, knows only what its
// own store says: every registration with it hears the user's choice, in
// whatever order the services answer.
void MacAppServiceOC::followServiceRegistrations() {
  if (followingRegistrations)
    return;
  followingRegistrations = true;
  connect(XPCClientManager::sharedInstance(), &XPCClientManager::didConnect, this, [this] {
    if (vcamXpcReady)
      sendVZudStateToXPC();
  });
  connect(PTH_XPCClientManager::shared(), &ServiceClient::clientRegistered, this, [this] {
    if (vaudioXpcReady)
      sendVAudioStateToHAL();
  });
}

void MacAppServiceOC::registerVideoXPCService() {
  followServiceRegistrations();
  XPCClientManager *client = XPCClientManager::sharedInstance();
  const bool userChose = XPCWrapper::sharedInstance()->isUserEnableVirtualInstall();
  const bool serviceManagement = isOSVersionAtLeast(13, 0, 0);
  if (!(serviceManagement && userChose)) {
    CameraExtensionDelegate::sharedInstance()->deactivateCameraExtension();
    // Before macOS 13 the service is the one the device layer installed:
    // unregistering it would undo that installation at every start.
    if (serviceManagement)
      client->unregisterSMAppService();
    if (userChose) {
      ensureVDeviceActivateDefaults();
      vcamXpcReady = true;
    }
    return;
  }
  ensureVDeviceActivateDefaults();
  if (!isXPCRestarted()) {
    // A fresh registration once per user.
    client->unregisterSMAppService();
    setActivateKey(keyXpcRestarted, true);
  }
  onBackgroundQueue([this, client] {
    onMainQueue([this] { showCheckAuthPanel(); });
    while (!client->registerSMAppService())
      QThread::sleep(1); // the user approves the service meanwhile
    systemLog("%s serviceStatus: Enabled, can install for camera extension",
              "registerVideoXPCService_block_invoke");
    CameraExtensionDelegate::sharedInstance()->setOnRequestFinishedBlock(
        [this](int comparison) { onCameraExtensionRequestFinished(comparison); });
    onMainQueue([this, client] {
      client->setBundleName(QStringLiteral("Vuri_Jorvane"));
      client->registerClient();
      client->ensureHelperIsCurrentWithLabel(
          QString::fromLatin1(XPCClientManager::serviceLabel), [this](bool updated, QString version) {
            systemLog("[VuriJV] on vcam xpc updated: %d to version: %s", updated ? 1 : 0,
                      qPrintable(version));
            QVariantMap settings = loadVirtualSettings();
            settings.insert(QStringLiteral("vcam_xpc_version"), version);
            saveVirtualSettings(settings);
            CameraExtensionDelegate::sharedInstance()->activateCameraExtension();
            vcamXpcReady = true;
            sendVirtualSettingToExtension();
            queueStatePush();
          });
      AuthorizationObserver::sharedInstance()->startListeningRTSPAssistantState();
    });
  });
}

void MacAppServiceOC::registerAudioXPCService() {
  followServiceRegistrations();
  XPCWrapper *client = XPCWrapper::sharedInstance();
  const bool userChose = client->isUserEnableVirtualInstall();
  const bool serviceManagement = isOSVersionAtLeast(13, 0, 0);
  if (!(serviceManagement && userChose)) {
    if (serviceManagement) // as for the virtual-camera service
      client->unregisterSMAppService();
    if (userChose) {
      ensureVDeviceActivateDefaults();
      vaudioXpcReady = true;
    }
    return;
  }
  ensureVDeviceActivateDefaults();
  if (!isHelperRestarted()) {
    client->unregisterSMAppService();
    setActivateKey(keyHelperRestarted, true);
  }
  onBackgroundQueue([this, client] {
    while (!client->registerSMAppService())
      QThread::sleep(1);
    systemLog("%s serviceStatus: Enabled, can install for camera extension",
              "registerAudioXPCService_block_invoke");
    onMainQueue([this, client] {
      client->registerToXPC();
      client->ensureHelperIsCurrentWithCompletion([this](bool updated, QString version) {
        QVariantMap settings = loadVirtualSettings();
        settings.insert(QStringLiteral("vaudio_xpc_version"), version);
        saveVirtualSettings(settings);
        systemLog("[VuriPTH_JV] on vaudio helper updated: %d to version: %s", updated ? 1 : 0,
                  qPrintable(version));
        vaudioXpcReady = true;
        // The state push may have run before the helper answered (it follows
        // the camera service); the helper hears the choice now.
        sendVAudioStateToHAL();
        startPlayThroughAgent();
      });
    });
  });
}

void MacAppServiceOC::startPlayThroughAgent() {
  // The agent ships beside the program.
  const QString agent =
      QCoreApplication::applicationDirPath() + QStringLiteral("/VuriAudioSyncPlayThrough");
  if (!QFile::exists(agent)) {
    systemLog("File path not found: %s", qPrintable(agent));
    return;
  }
  vuri::sys::startDetached(agent, {});
}

void MacAppServiceOC::showCheckAuthPanel() {
  CheckAuthViewController *panel = CheckAuthViewController::shared();
  if (panel->panelIsOpening() || panel->isAuthAllApproved())
    return;
  panel->setWindowTitle(QStringLiteral("Vuri Jorvane"));
  // Above other windows, as a status window is, but always closable: the
  // panel also closes itself once both approvals are in.
  panel->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                        Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  panel->resize(500, 300);
  panel->show();
  panel->raise();
  panel->activateWindow();
}

void MacAppServiceOC::sendVirtualSettingToExtension() {
  const QString path = sharedVirtualZudSettingsPath();
  const QByteArray xml = vuri::sys::plist::toXml(vuri::sys::plist::load(path));
  if (xml.isEmpty()) {
    systemLog("%s Error converting NSDictionary to NSData: %s", "sendVirtualSettingToExtension",
              "empty serialisation");
    return;
  }
  const QString message = QStringLiteral("%1=%2").arg(path, QString::fromLatin1(xml.toBase64()));
  systemLog("%s - first update virtual settings: %s", "sendVirtualSettingToExtension",
            qPrintable(message));
  XPCClientManager::sharedInstance()->broadcastMessage(message);
}

void MacAppServiceOC::onCameraExtensionRequestFinished(int comparison) {
  if (comparison == 0)
    return;
  trayNoticeEnabled = false;
  QTimer::singleShot(500, this, &MacAppServiceOC::relaunchAfterExtensionUpdate);
}

void MacAppServiceOC::relaunchAfterExtensionUpdate() {
  // The program's path travels as an argument of the shell, never inside
  // the command text.
  vuri::sys::startDetached(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QStringLiteral("sleep 2; exec \"$0\" -extupdated"),
                            QCoreApplication::applicationFilePath()});
  QCoreApplication::quit();
}
