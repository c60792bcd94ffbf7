#include "SystemWatchers.h"

#include <QRegularExpression>
#include <QTimer>

#include "EmulatedSystem.h"
#include "MacAppServiceOC.h"
#include "SystemEvents.h"
#include "SystemLog.h"
#include "TestStorage.h"

QString MacModelChecker::getMacModel() { return vuri::sys::machineModel(); }

bool MacModelChecker::isMacBookAirWithIntel() {
  const QString model = getMacModel();
  static const QRegularExpression air(QStringLiteral("^MacBookAir(\\d+),"));
  const QRegularExpressionMatch match = air.match(model);
  if (match.hasMatch() && match.captured(1).toInt() < 10) {
    systemLog("Current mac model: %s, is Intel", qPrintable(model));
    return true;
  }
  systemLog("Current mac model: %s, is Apple Silicon", qPrintable(model));
  return false;
}

MacDockHandler *MacDockHandler::shared() {
  static MacDockHandler *handler = new MacDockHandler;
  return handler;
}

MacDockHandler::MacDockHandler() {
  connect(vuri::sys::SystemEvents::instance(), &vuri::sys::SystemEvents::reopenRequested, this,
          &MacDockHandler::applicationShouldHandleReopen);
  systemLog("MacDockHandler initialized.");
}

bool MacDockHandler::applicationShouldHandleReopen() {
  systemLog("[%s - JV app", "-[MacDockHandler applicationShouldHandleReopen:hasVisibleWindows:]");
  TestStorage::shared()->addMessageForType(
      TestStorageUvc, MessageObject(QStringLiteral("MacDockHandler"),
                                    QStringLiteral("applicationShouldHandleReopen")));
  if (dockClickCallback)
    dockClickCallback();
  return true;
}

RunningAppsDetection *RunningAppsDetection::sharedInstance() {
  static RunningAppsDetection *detection = new RunningAppsDetection;
  return detection;
}

RunningAppsDetection::RunningAppsDetection()
    : blackAppsBundleIdArray{QStringLiteral("com.microsoft.SkypeForBusiness")},
      timer(new QTimer(this)) {
  connect(timer, &QTimer::timeout, this, &RunningAppsDetection::evaluate);
}

void RunningAppsDetection::detectBlackListApps(MacAppServiceOC *target) {
  appServ = target;
  reported = false;
  evaluate();
  timer->start(2000);
}

void RunningAppsDetection::evaluate() {
  const QStringList processes = vuri::sys::runningProcessNames();
  QStringList found;
  for (const QString &id : blackAppsBundleIdArray) {
    const QString name = id.section(QLatin1Char('.'), -1);
    for (const QString &process : processes) {
      if (process.compare(name.left(15), Qt::CaseInsensitive) == 0)
        found.append(name);
    }
  }
  const bool running = !found.isEmpty();
  const QString names = found.join(QStringLiteral(", "));
  if (reported && running == lastRunning && names == lastNames)
    return;
  reported = true;
  lastRunning = running;
  lastNames = names;
  if (appServ)
    emit appServ->updateBlackApps(running, names);
}

AppStateChangeDetection *AppStateChangeDetection::sharedInstance() {
  static AppStateChangeDetection *detection = new AppStateChangeDetection;
  return detection;
}

void AppStateChangeDetection::detectAppStateChange(MacAppServiceOC *target) {
  appServ = target;
  auto *events = vuri::sys::SystemEvents::instance();
  connect(events, &vuri::sys::SystemEvents::willSleep, this,
          [this] { emit appServ->updateSleepWakeState(false); });
  connect(events, &vuri::sys::SystemEvents::didWake, this,
          [this] { emit appServ->updateSleepWakeState(true); });
}
