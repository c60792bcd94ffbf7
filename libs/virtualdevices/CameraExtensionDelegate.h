#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Where the virtual-camera parts file their diagnostic messages: the
// developer window's message store, which the program hands in (this folder
// sits below the diagnostics). Without one the messages go nowhere.
namespace vcamdiagnostics {
enum Type { Hid = 3, Uvc = 4 };
using Sink = std::function<void(int type, const QString &sender, const QString &content)>;
void setSink(Sink sink);
void add(int type, const QString &sender, const QString &content);
} // namespace vcamdiagnostics

// Activates, replaces and deactivates the camera extension through which the
// virtual camera reaches other applications, and finds out whether it is
// installed, enabled and recent enough. The platform's service registry
// stands in for the system's extension manager: the extension is the
// registry entry of its bundle identifier, and a request's outcome follows
// that entry's state (enabled: finished; waiting for approval: needs the
// user; not found: failed). Where the system's listing tool exists, its
// listing is read as well.
class CameraExtensionDelegate {
public:
  enum CameraExtensionState : qint64 { NotActivated = 0, WaitingForUser = 1, Activated = 2, Failed = 3 };

  static constexpr const char *extensionIdentifier = "com.vuri.Olvane.Razoza.Extension";
  static constexpr const char *minimumVersion = "1.09";

  static CameraExtensionDelegate *sharedInstance();

  void activateCameraExtension();
  void deactivateCameraExtension();
  qint64 getCameraExtensionState() const { return extensionState; }
  bool isExtensionNeedUpdate() const { return isVersionOutdated; }
  // Called with the version comparison when a request finishes.
  void setOnRequestFinishedBlock(std::function<void(int comparison)> block);
  void checkCameraExtensionWithShell();

  // The outcome of reading one listing of the system's extension tool.
  struct Listing {
    qint64 state = NotActivated;
    bool outdated = false;
    QString version; // empty when the line carries none
  };
  static Listing parseListing(const QString &text);
  static QList<int> versionNumbersFromString(const QString &text);
  static int compareVersion(const QString &a, const QString &b);

  // Request results, as the extension manager reports them.
  void requestNeedsUserApproval();
  void requestDidFinishWithResult(qint64 result);
  void requestDidFailWithError(const QString &error);
  void requestActionForReplacingExtension(const QString &installedVersion, const QString &newVersion);

private:
  CameraExtensionDelegate();

  bool isVersionOutdated = false;
  std::function<void(int)> onRequestFinishedBlock;
  qint64 extensionState = NotActivated;
  qint64 versionResult = 0;
};

// Camera and microphone authorisation, and the watch that keeps the RTSP
// assistant running while the smart director is on.
class AuthorizationObserver : public QObject {
  Q_OBJECT
public:
  static AuthorizationObserver *sharedInstance();

  // Camera and microphone status: 0 not determined, 1 restricted, 2 denied,
  // 3 authorised. This platform asks no per-application permission.
  void setAuthorizationChangedHandler(std::function<void(int camera, int microphone)> handler);
  void updateAuthorizationStatus();
  void startObserving();

  // Every 10 s: the assistant's agent is unloaded while the smart director
  // is off, and restarted when it is on and its program does not run.
  void startListeningRTSPAssistantState();
  void checkRTSPAssistantOnce();
  static bool isProcessRunningWithName(const QString &name);
  static QString getProcessNameForPID(qint64 pid);
  static bool isSmartDirectorEnable();

  // The assistant's agent is loaded and unloaded by the device layer, which
  // hands its two operations in here.
  using AgentOperation = bool (*)();
  static void setAssistantAgentControl(AgentOperation load, AgentOperation unload);
  // Runs the operation handed in; false when there is none or it failed.
  static bool loadAssistantAgent();
  static bool unloadAssistantAgent();
  // The name the watch looks for in the running programs' paths
  // ("com.Vuri.VirtualCameraRtsp"); tests that run their own assistants
  // watch another.
  static void setAssistantProcessName(const QString &name);

private:
  AuthorizationObserver() = default;
  std::function<void(int, int)> authorizationChangedHandler;
  QTimer *processCheckTimer = nullptr;
};
