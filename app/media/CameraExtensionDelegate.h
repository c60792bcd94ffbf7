#pragma once

#include <functional>

// Activates the camera extension that ships with the application. This
// platform ships none, so activation finds nothing and no request finishes.
class CameraExtensionDelegate {
public:
  static CameraExtensionDelegate *sharedInstance();

  void activateCameraExtension();
  void deactivateCameraExtension();
  // Called when a request finishes, with the comparison of the replaced and
  // the new extension version (0 when equal or nothing was replaced).
  void setOnRequestFinishedBlock(std::function<void(int comparison)> block);

private:
  CameraExtensionDelegate() = default;
  std::function<void(int)> onRequestFinished;
};

// Watches the RTSP assistant's state; this build has no assistant to watch.
class AuthorizationObserver {
public:
  static AuthorizationObserver *sharedInstance();
  void startListeningRTSPAssistantState();

private:
  AuthorizationObserver() = default;
};
