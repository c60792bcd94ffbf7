#include "CameraExtensionDelegate.h"

#include <QMutex>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <ProcessRunner.h>
#include <PropertyList.h>
#include <ServiceRegistry.h>

#include "VirtualZudSettings.h"

using vuri::sys::ServiceRegistry;

namespace {

constexpr int kAssistantCheckMs = 10000;
constexpr int kAssistantReloadMs = 2000;
QString &assistantProcess() {
  static QString name = QStringLiteral("com.Vuri.VirtualCameraRtsp");
  return name;
}

AuthorizationObserver::AgentOperation agentLoad = nullptr;
AuthorizationObserver::AgentOperation agentUnload = nullptr;

QString extensionLabel() { return QString::fromLatin1(CameraExtensionDelegate::extensionIdentifier); }

} // namespace

// ---- camera extension ---------------------------------------------------------

CameraExtensionDelegate::CameraExtensionDelegate() { checkCameraExtensionWithShell(); }

CameraExtensionDelegate *CameraExtensionDelegate::sharedInstance() {
  static CameraExtensionDelegate *instance = new CameraExtensionDelegate;
  return instance;
}

void CameraExtensionDelegate::setOnRequestFinishedBlock(std::function<void(int)> block) {
  onRequestFinishedBlock = std::move(block);
}

void CameraExtensionDelegate::activateCameraExtension() {
  qDebug("%s", "activateCameraExtension");
  // The registry answers the request at once: enabled, waiting for the
  // user's approval, or not found.
  if (ServiceRegistry::registerService(extensionLabel())) {
    requestDidFinishWithResult(0);
  } else if (ServiceRegistry::status(extensionLabel()) == ServiceRegistry::RequiresApproval) {
    requestNeedsUserApproval();
  } else {
    requestDidFailWithError(QStringLiteral("the camera extension was not found"));
  }
}

void CameraExtensionDelegate::deactivateCameraExtension() {
  qDebug("%s", "deactivateCameraExtension");
  if (extensionState != Activated) {
    qDebug("%s - extension was deactivated. Just return", "deactivateCameraExtension");
    return;
  }
  ServiceRegistry::unregisterService(extensionLabel());
  requestDidFinishWithResult(0);
}

void CameraExtensionDelegate::requestActionForReplacingExtension(const QString &installedVersion,
                                                                 const QString &newVersion) {
  qDebug("%s Replacing extension version %s with %s", "actionForReplacingExtension",
         qPrintable(installedVersion), qPrintable(newVersion));
  versionResult = compareVersion(installedVersion, newVersion);
  vcamdiagnostics::add(vcamdiagnostics::Uvc, QStringLiteral("CameraExtension Delegate"),
                       QStringLiteral("old version: %1 to new version: %2").arg(installedVersion, newVersion));
}

void CameraExtensionDelegate::requestNeedsUserApproval() {
  qDebug("%s Extension needs user approval", "requestNeedsUserApproval");
  extensionState = WaitingForUser;
}

void CameraExtensionDelegate::requestDidFinishWithResult(qint64 result) {
  qDebug("%s Request finished with result: %lld", "didFinishWithResult", result);
  extensionState = (result == 0 || result == 1) ? Activated : Failed;
  if (onRequestFinishedBlock)
    onRequestFinishedBlock(int(versionResult));
  checkCameraExtensionWithShell();
}

void CameraExtensionDelegate::requestDidFailWithError(const QString &error) {
  qDebug("%s request failed: %s", "didFailWithError", qPrintable(error));
  extensionState = Failed;
}

QList<int> CameraExtensionDelegate::versionNumbersFromString(const QString &text) {
  QList<int> numbers;
  static const QRegularExpression leadingDigits(QStringLiteral("^\\d+"));
  for (const QString &part : text.split(QLatin1Char('.'))) {
    const QRegularExpressionMatch m = leadingDigits.match(part);
    numbers << (m.hasMatch() ? m.captured(0).toInt() : 0);
  }
  return text.isEmpty() ? QList<int>() : numbers;
}

int CameraExtensionDelegate::compareVersion(const QString &a, const QString &b) {
  const QList<int> x = versionNumbersFromString(a);
  const QList<int> y = versionNumbersFromString(b);
  const int n = qMax(x.size(), y.size());
  for (int i = 0; i < n; ++i) {
    const int p = x.value(i, 0);
    const int q = y.value(i, 0);
    if (p != q)
      return p < q ? -1 : 1;
  }
  return 0;
}

CameraExtensionDelegate::Listing CameraExtensionDelegate::parseListing(const QString &text) {
  Listing listing;
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    if (!line.contains(QLatin1String(extensionIdentifier)) ||
        !line.contains(QLatin1String("activated enabled")))
      continue;
    const int open = line.indexOf(QLatin1Char('('));
    const int close = open < 0 ? -1 : line.indexOf(QLatin1Char(')'), open);
    if (close > open)
      listing.version = line.mid(open + 1, close - open - 1).section(QLatin1Char('/'), 0, 0);
    listing.state = Activated;
    listing.outdated =
        !listing.version.isEmpty() && compareVersion(listing.version, QLatin1String(minimumVersion)) < 0;
    return listing;
  }
  return listing;
}

void CameraExtensionDelegate::checkCameraExtensionWithShell() {
  Listing listing;
  const QString tool = vuri::sys::findExecutable(QStringLiteral("systemextensionsctl"));
  if (!tool.isEmpty()) {
    const vuri::sys::ProcessResult run =
        vuri::sys::runProcess(tool, {QStringLiteral("list")}, 10000);
    listing = parseListing(QString::fromUtf8(run.output));
  } else if (ServiceRegistry::status(extensionLabel()) == ServiceRegistry::Enabled) {
    listing.state = Activated; // the registry keeps no version: current
  }
  qDebug("%s: currentVerison: %s", "checkCameraExtensionWithShell", qPrintable(listing.version));
  extensionState = listing.state;
  isVersionOutdated = listing.outdated;
  QString content;
  if (listing.state == Activated) {
    qDebug("%s: Camera Extension installed and enabled: %s", "checkCameraExtensionWithShell",
           extensionIdentifier);
    content = QStringLiteral("Camera Extension 已安裝且啟用: %1").arg(QLatin1String(extensionIdentifier));
  } else {
    qDebug("%s: Camera Extension not installed or not enabled: %s",
           "checkCameraExtensionWithShell", extensionIdentifier);
    content = QStringLiteral("Camera Extension 未安裝或未啟用: %1").arg(QLatin1String(extensionIdentifier));
  }
  vcamdiagnostics::add(vcamdiagnostics::Uvc, QStringLiteral("CameraExtension Delegate"), content);
}

// ---- diagnostic messages -----------------------------------------------------------

namespace vcamdiagnostics {
namespace {
QMutex sinkMutex;
Sink &currentSink() {
  static Sink sink;
  return sink;
}
} // namespace

void setSink(Sink sink) {
  QMutexLocker lock(&sinkMutex);
  currentSink() = std::move(sink);
}

void add(int type, const QString &sender, const QString &content) {
  Sink sink;
  {
    QMutexLocker lock(&sinkMutex);
    sink = currentSink();
  }
  if (sink)
    sink(type, sender, content);
}
} // namespace vcamdiagnostics

// ---- authorisation observer ------------------------------------------------------

AuthorizationObserver *AuthorizationObserver::sharedInstance() {
  static AuthorizationObserver *instance = new AuthorizationObserver;
  return instance;
}

void AuthorizationObserver::setAssistantAgentControl(AgentOperation load, AgentOperation unload) {
  agentLoad = load;
  agentUnload = unload;
}

bool AuthorizationObserver::loadAssistantAgent() { return agentLoad && agentLoad(); }

bool AuthorizationObserver::unloadAssistantAgent() { return agentUnload && agentUnload(); }

void AuthorizationObserver::setAssistantProcessName(const QString &name) {
  assistantProcess() = name;
}

void AuthorizationObserver::setAuthorizationChangedHandler(std::function<void(int, int)> handler) {
  authorizationChangedHandler = std::move(handler);
}

void AuthorizationObserver::updateAuthorizationStatus() {
  if (authorizationChangedHandler)
    authorizationChangedHandler(3, 3);
}

void AuthorizationObserver::startObserving() {
  QTimer::singleShot(0, this, &AuthorizationObserver::updateAuthorizationStatus);
}

void AuthorizationObserver::startListeningRTSPAssistantState() {
  // A second start replaces the running watch rather than adding one.
  delete processCheckTimer;
  processCheckTimer = new QTimer(this);
  connect(processCheckTimer, &QTimer::timeout, this, &AuthorizationObserver::checkRTSPAssistantOnce);
  processCheckTimer->start(kAssistantCheckMs);
}

void AuthorizationObserver::checkRTSPAssistantOnce() {
  if (!isSmartDirectorEnable()) {
    if (agentUnload)
      agentUnload();
    return;
  }
  if (isProcessRunningWithName(assistantProcess()))
    return;
  qDebug("RTSP checker: RTSP is not running");
  vcamdiagnostics::add(vcamdiagnostics::Hid, QStringLiteral("RTSP checker"),
                       QStringLiteral("RTSP is not running"));
  if (agentUnload)
    agentUnload();
  QTimer::singleShot(kAssistantReloadMs, this, [] {
    if (agentLoad)
      agentLoad();
  });
}

bool AuthorizationObserver::isProcessRunningWithName(const QString &name) {
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
    bool numeric = false;
    const qint64 pid = it->toLongLong(&numeric);
    if (numeric && getProcessNameForPID(pid).contains(name))
      return true;
  }
  return false;
}

QString AuthorizationObserver::getProcessNameForPID(qint64 pid) {
  return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

bool AuthorizationObserver::isSmartDirectorEnable() {
  return vuri::sys::plist::load(sharedVirtualZudSettingsPath())
      .value(QStringLiteral("smart_director_setting"))
      .toMap()
      .value(QStringLiteral("smart_director_enable"))
      .toBool();
}
