#include "HelperInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <EmulatedSystem.h>
#include <PropertyList.h>
#include <UserAgents.h>

#include "DeviceLayerServices.h"
#include "VirtualZudSettings.h"
#include "SysLog.h"

namespace helperinstall {
namespace {

namespace plist = vuri::sys::plist;

constexpr char kRegistrationName[] = "Vuri_Jorvane";
constexpr char kCameraServiceLabel[] = "com.Vuri.VirtualCamera.VuriXPCService";
constexpr char kPlayThroughAgent[] = "VuriAudioSyncPlayThrough";
constexpr int kStatePushDelayMs = 1000;
constexpr unsigned long kAgentExitPauseMs = 500;

bool saveUserSettings(const QVariantMap &settings) {
  const bool ok = saveUserVirtualZudSettings(settings);
  sysLog("[%s] write settings ok=%d to %s", "saveVirtualSettings", ok,
         LOGSTR(userVirtualZudSettingsPath()));
  return ok;
}

void registerCameraClient(Services &services) {
  services.registerCameraClient(QString::fromLatin1(kRegistrationName));
  services.ensureCameraHelperCurrent(QString::fromLatin1(kCameraServiceLabel),
                                     [](bool updated, const QString &version) {
                                       sysLog("[VuriJV] on vcam xpc updated: %d to version: %s",
                                              updated, LOGSTR(version));
                                     });
}

void install(Services &services) {
  // Both are always tried: one failing leaves the other to succeed.
  const bool cameraInstalled = services.installCameraHelper();
  const bool audioInstalled = services.installAudioHelper();
  if (cameraInstalled) {
    // The store must already exist here: the "virtual_enable" write is not
    // made into a new file.
    const QString path = userVirtualZudSettingsPath();
    bool readable = false;
    QVariantMap settings = plist::load(path, &readable);
    sysLog("Get infoplist: %s",
           QJsonDocument::fromVariant(settings).toJson(QJsonDocument::Compact).constData());
    settings.insert(QStringLiteral("virtual_enable"), true);
    const bool written = readable && plist::save(path, settings);
    sysLog("Write vcam setting success: %d", written);
    registerCameraClient(services);
    services.setVZudActivate(true);
  }
  if (audioInstalled) {
    handlePlayThroughHelperConfigure(services);
    services.setVAudioActivate(true);
  }
}

}  // namespace

void checkHelperInstallStatus(Services &services) {
  if (!services.isUserEnableVirtualInstall() || vuri::sys::isOsVersionAtLeast(13, 0, 0))
    return;
  // Both helpers in place and the first start after the installer already
  // made: register only, so the user's show or hide choice stands. That
  // first start installs once more and shows both devices.
  const bool installed = services.isAudioHelperInstall() && services.isCameraHelperInstall();
  if (installed && services.isXPCRestarted()) {
    sysLog("Helpers already installed, register to helper.");
    registerCameraClient(services);
    handlePlayThroughHelperConfigure(services);
    QTimer::singleShot(kStatePushDelayMs, QCoreApplication::instance(),
                       [&services] { services.pushCurrentVDeviceState(); });
    return;
  }
  QVariantMap settings = loadUserVirtualZudSettings();
  settings.insert(QStringLiteral("xpc_restarted"), true);
  saveUserSettings(settings);
  services.createUserAuth([&services] { install(services); });
}

void handlePlayThroughHelperConfigure(Services &services) {
  // The agent is found and stopped by the process id it was started with,
  // so no other process of that name (another user's, another copy) is hit.
  const QString label = QString::fromLatin1(kPlayThroughAgent);
  if (vuri::sys::UserAgents::isLoaded(label)) {
    sysLog("VuriAudioSyncPlayThrough is running: %s", kPlayThroughAgent);
    vuri::sys::UserAgents::unload(label);
    QThread::msleep(kAgentExitPauseMs);
    sysLog("VuriAudioSyncPlayThrough killed");
  } else {
    sysLog("VuriAudioSyncPlayThrough is not running.");
  }
  services.registerAudioClient();
  services.ensureAudioHelperCurrent([](bool updated, const QString &version) {
    sysLog("[VuriJV] on vaudio helper updated: %d to version: %s", updated, LOGSTR(version));
  });
  const QString agent = services.playThroughAgentPath();
  if (!QFileInfo(agent).isExecutable()) {
    sysLog("File path not found: %s", LOGSTR(agent));
    return;
  }
  vuri::sys::UserAgents::load(label, agent, {});
}

namespace {

class ProgramServices : public Services {
public:
  bool isUserEnableVirtualInstall() override { return devicelayer::isUserEnableVirtualInstall(); }
  bool isAudioHelperInstall() override { return devicelayer::isAudioHelperInstall(); }
  bool isCameraHelperInstall() override { return devicelayer::isCameraHelperInstall(); }
  bool isXPCRestarted() override {
    return loadUserVirtualZudSettings().value(QStringLiteral("xpc_restarted")).toBool();
  }
  void createUserAuth(std::function<void()> granted) override {
    devicelayer::createUserAuth(std::move(granted));
  }
  bool installCameraHelper() override { return devicelayer::vcamInstallHelper(); }
  bool installAudioHelper() override { return devicelayer::playThroughInstallHelper(); }
  void registerCameraClient(const QString &name) override {
    devicelayer::vcamRegisterClient(name);
  }
  void ensureCameraHelperCurrent(const QString &label, VersionDone done) override {
    devicelayer::vcamEnsureCurrent(label, std::move(done));
  }
  void registerAudioClient() override { devicelayer::playThroughRegister(); }
  void ensureAudioHelperCurrent(VersionDone done) override {
    devicelayer::playThroughEnsureCurrent(std::move(done));
  }
  void setVZudActivate(bool on) override { devicelayer::setVZudActivate(on); }
  void setVAudioActivate(bool on) override { devicelayer::setVAudioActivate(on); }
  void pushCurrentVDeviceState() override { devicelayer::pushCurrentVDeviceState(); }
  QString playThroughAgentPath() override {
    // The agent ships beside the program.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') +
           QLatin1String(kPlayThroughAgent);
  }
};

}  // namespace

Services &programServices() {
  static ProgramServices services;
  return services;
}

}  // namespace helperinstall
