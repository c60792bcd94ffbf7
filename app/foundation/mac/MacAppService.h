#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "VirtualZudSettings.h"

class MacAppServiceOC;

// The one entry to the operating-system services the program needs: the
// launcher-icon click, login item, CPU load, the (emulated) system version
// and machine model, the modifier keys, the developer test window, the
// standard-error log, the system watchers, and the virtual-device services
// with the per-user "VirtualZudSettings.plist". A thin facade: every
// operation forwards to MacAppServiceOC.
class MacAppService : public QObject {
  Q_OBJECT
public:
  // The process-wide facade, created on first use (thread-safe).
  static MacAppService *getInstance();

  float getCPULoading();
  void setLaunchAtLogin(int on);
  void disableAppNap();
  void startBlackAppsDetection(QObject *receiver);
  void startSleepWakeDetection(QObject *receiver);
  void redirectLogToTxt(bool on);
  bool isOSVersionAtLeast(int major, int minor, int patch);
  void requestMediaPermissions();
  bool isOptionKeyDown();
  bool openTestFeatureWindow();
  bool isMacBookAirWithIntel();
  bool shouldShowTrayNotice();

  void setVZudActivate(bool on);
  void setVAudioActivate(bool on);
  bool isVZudActivate();
  bool isVAudioActivate();
  void pushCurrentVDeviceState();
  bool isXPCRestarted();

signals:
  void updateBlackApps(bool running, QString names);
  void updateSleepWakeState(bool awake);
  void notifyDockIconClicked();

public slots:
  void onReceivedDockIconClicked();

private:
  MacAppService();
};

