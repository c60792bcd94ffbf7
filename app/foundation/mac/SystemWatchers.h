#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class MacAppServiceOC;
class QTimer;

// The machine model, emulated by the platform layer.
class MacModelChecker {
public:
  static QString getMacModel();
  // True for a "MacBookAir" model whose number before the "," is below 10.
  static bool isMacBookAirWithIntel();
};

// Receives the desktop's reopen request (a click on the running program's
// launcher icon) and calls dockClickCallback.
class MacDockHandler : public QObject {
  Q_OBJECT
public:
  static MacDockHandler *shared();
  void setDockClickCallback(std::function<void()> callback) { dockClickCallback = std::move(callback); }
  // The reopen request; always handled.
  bool applicationShouldHandleReopen();

private:
  MacDockHandler();
  std::function<void()> dockClickCallback;
};

// Watches for black-listed applications that may hold the camera and emits
// the target's updateBlackApps(running, names) at once and on every change.
// The list holds application identifiers; a running process matches by the
// identifier's last part (as the kernel keeps process names, at most 15
// characters).
class RunningAppsDetection : public QObject {
  Q_OBJECT
public:
  static RunningAppsDetection *sharedInstance();
  void detectBlackListApps(MacAppServiceOC *target);

  QStringList blackAppsBundleIdArray;

private:
  RunningAppsDetection();
  void evaluate();

  MacAppServiceOC *appServ = nullptr;
  QTimer *timer;
  bool reported = false;
  bool lastRunning = false;
  QString lastNames;
};

// Turns system sleep and wake into the target's updateSleepWakeState.
class AppStateChangeDetection : public QObject {
  Q_OBJECT
public:
  static AppStateChangeDetection *sharedInstance();
  void detectAppStateChange(MacAppServiceOC *target);

private:
  AppStateChangeDetection() = default;
  MacAppServiceOC *appServ = nullptr;
};
