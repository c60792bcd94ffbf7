#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>

class QThread;

// The implementation behind MacAppService.
class MacAppServiceOC : public QObject {
  Q_OBJECT
public:
  MacAppServiceOC();
  ~MacAppServiceOC() override;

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
  bool isHelperRestarted();

  // The per-user virtual-device settings, whole.
  QVariantMap loadVirtualSettings();
  bool saveVirtualSettings(const QVariantMap &settings);
  void ensureVDeviceActivateDefaults();

  void registerVideoXPCService();
  void registerAudioXPCService();
  void showCheckAuthPanel();
  void sendVirtualSettingToExtension();
  void sendVZudStateToXPC();
  void sendVAudioStateToHAL();
  void onCameraExtensionRequestFinished(int comparison);
  void relaunchAfterExtensionUpdate();

  // The show-or-hide texts: "HIDE_VCAM=n" and "HIDE_VAUDIO=n", n being 1 when
  // the activate key is present and false.
  static QString hideText(const QString &name, const QVariantMap &settings,
                          const QString &activateKey);

  bool isVcamXpcReady() const { return vcamXpcReady; }
  bool isVaudioXpcReady() const { return vaudioXpcReady; }

signals:
  void updateBlackApps(bool running, QString names);
  void updateSleepWakeState(bool awake);
  void notifyDockIconClicked();

private:
  void setActivateKey(const QString &key, bool on);
  void queueStatePush();
  void startPlayThroughAgent();
  void followServiceRegistrations();

  std::atomic<bool> vcamXpcReady{false};
  std::atomic<bool> vaudioXpcReady{false};
  bool followingRegistrations = false;
  QThread *pushVDeviceStateQueue = nullptr;
  QObject *pushVDeviceStateWorker = nullptr;
};
