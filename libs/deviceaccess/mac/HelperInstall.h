#pragma once

#include <QString>

#include <functional>

// Installation of the privileged virtual-camera service and play-through
// helper on systems before macOS 13 (later systems register them through the
// application services), and the start of the play-through agent.
namespace helperinstall {

using VersionDone = std::function<void(bool updated, QString version)>;

// What the installation needs of the service clients and the application
// services; the back end uses the program's own, tests a fake.
class Services {
public:
  virtual ~Services() = default;
  // The user chose the virtual devices ("virtual_installed" per user).
  virtual bool isUserEnableVirtualInstall() = 0;
  virtual bool isAudioHelperInstall() = 0;
  virtual bool isCameraHelperInstall() = 0;
  // The first start after the installer has been made ("xpc_restarted" per
  // user, false when absent).
  virtual bool isXPCRestarted() = 0;
  // Asks the user for the right to install privileged helpers; `granted`
  // runs only when the right is given.
  virtual void createUserAuth(std::function<void()> granted) = 0;
  virtual bool installCameraHelper() = 0;
  virtual bool installAudioHelper() = 0;
  // Registers with the virtual-camera service under `name` and checks the
  // running service's version.
  virtual void registerCameraClient(const QString &name) = 0;
  virtual void ensureCameraHelperCurrent(const QString &label, VersionDone done) = 0;
  virtual void registerAudioClient() = 0;
  virtual void ensureAudioHelperCurrent(VersionDone done) = 0;
  virtual void setVZudActivate(bool on) = 0;
  virtual void setVAudioActivate(bool on) = 0;
  virtual void pushCurrentVDeviceState() = 0;
  // The play-through agent's executable inside the application.
  virtual QString playThroughAgentPath() = 0;
};

// The program's own services (process-wide).
Services &programServices();

// Once per start, on the master: installs (with the user's authorization) or
// registers the helpers and starts the play-through agent. Does nothing on
// macOS 13 or later, or when the user did not choose the virtual devices.
void checkHelperInstallStatus(Services &services);
// Restarts the play-through agent after registering with its helper.
void handlePlayThroughHelperConfigure(Services &services);

}  // namespace helperinstall
