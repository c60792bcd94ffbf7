// Commands about the application rather than one camera: its version, the
// troubleshooting archive, the numeric hot keys, the virtual devices, the
// browser windows of the web UI, the usage-data consent, the web UI's
// language, the reboot of a linked device and the W32 queries.
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QThreadPool>

#include "AppVersion.h"
#include "BigData.h"
#include "DBTool.h"
#include "IfCamera.h"
#include "MacAppService.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "VirtualZudSettings.h"
#include "ZudAgent.h"

namespace {

const char kDevicePrefix[] = "DEVICE:";

// One archive at a time: two collections into the same folder would write
// one archive over the other.
QMutex logCollection;

QString logFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Vuri/Vuri_Voda");
}

bool flag(const QVariantMap &settings, const char *key) { return settings.value(QLatin1String(key), false).toBool(); }

} // namespace

bool UiCMSManager::handleAppCommand(int cmd, const QString &args) {
  switch (cmd) {
  case ZudAgent::CMD_GET_APP_INFO:
    reply(cmd, appVersionTag());
    return true;
  case ZudAgent::CMD_GET_W32_INFO:
    if (cameraWindow)
      reply(cmd, cameraWindow->getExtDeviceInfo());
    return true;
  case ZudAgent::CMD_GET_APP_LOG:
    handleGetAppLog(args);
    return true;
  case ZudAgent::CMD_SET_HOTKEY:
    if (cameraWindow)
      cameraWindow->setHotkey(args.trimmed().toInt());
    return true;
  case ZudAgent::CMD_GET_HOTKEY:
    if (cameraWindow)
      reply(cmd, QString::number(cameraWindow->getHotkey()));
    return true;
  case ZudAgent::CMD_GET_VC_INSTALLED:
    reply(cmd, QString::number(virtualDeviceState(args)));
    return true;
  case ZudAgent::CMD_GET_RUN_CHROMIUM_BROWSER:
    reply(cmd, cameraWindow && cameraWindow->runChromium() ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
  case ZudAgent::CMD_CLOSE_CHROMIUM_BROWSER:
    // The answer goes first: closing the window may end the page that asked.
    reply(cmd, QStringLiteral("OK"));
    if (cameraWindow)
      cameraWindow->requestCloseChromiumBrowser();
    return true;
  case ZudAgent::CMD_OPEN_WEB_IN_QWEBENGINE:
    reply(cmd, QStringLiteral("OK"));
    if (cameraWindow)
      cameraWindow->requestOpenWebInWebEngine(args);
    return true;
  case ZudAgent::CMD_GET_QW38SETTINGOPEN:
    reply(cmd, cameraWindow && cameraWindow->getDeviceSettingOpen() ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
  case ZudAgent::CMD_SET_ALLOW_USAGEDATA:
    if (BigData *analytics = BigData::getInstance())
      analytics->setCollectEnable(args.trimmed().toInt());
    return true;
  case ZudAgent::CMD_GET_ALLOW_USAGEDATA: {
    BigData *analytics = BigData::getInstance();
    reply(cmd, analytics && analytics->collectEnable() != 0 ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
  }
  case ZudAgent::CMD_SET_PXDEVICE_REBOOT: {
    if (!cameraWindow) {
      reply(cmd, QStringLiteral("OK"));
      return true;
    }
    const UiCamera::Named camera = cameraWindow->deviceNamed(args);
    if (!camera) {
      reply(cmd, QStringLiteral("ERROR_DEVID"));
      return true;
    }
    // A camera that refuses the reboot, does not answer it or owes its
    // budget already cannot be rebooted now.
    const QString refused = QStringLiteral("ERROR_NOSUPPORT");
    answerFromDevice(cmd, camera.device.uniqueId, refused,
                     [facade = cameraWindow->cameraFacade(), index = camera.index, refused] {
                       return facade->rebootDevice(index) == 0 ? QStringLiteral("OK") : refused;
                     });
    return true;
  }
  case ZudAgent::CMD_IS_W32_DEVICE:
    if (cameraWindow)
      reply(cmd, QString::number(cameraWindow->isExtDevice()));
    return true;
  case ZudAgent::CMD_SET_WEB_LANGUAGE: {
    const QVariantMap previous = loadUserVirtualZudSettings();
    QVariantMap settings = previous;
    settings.insert(QStringLiteral("language"), args);
    const bool stored = saveUserVirtualZudSettings(settings);
    qDebug().noquote() << "handleSetWebLanguage : " + args;
    // The language is taken by both stores or by neither, so the web UI and
    // the virtual devices keep speaking the same one.
    const bool taken = stored && DBTool::getInstance()->DBSetLanguage(args);
    if (!taken)
      qWarning() << "[executor]cannot store the web language" << args;
    // A failed restore leaves the two stores apart: say which holds what.
    if (stored && !taken && !saveUserVirtualZudSettings(previous))
      qWarning().noquote() << "[executor]cannot restore the web language"
                           << previous.value(QStringLiteral("language")).toString() << "in"
                           << userVirtualZudSettingsPath() << "- it holds" << args
                           << "while the link database keeps its own";
    reply(cmd, taken ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL"));
    return true;
  }
  case ZudAgent::CMD_GET_WEB_LANGUAGE:
    reply(cmd, DBTool::getInstance()->DBGetLanguage());
    return true;
  default:
    return false;
  }
}

int UiCMSManager::virtualDeviceState(const QString &args) {
  const QVariantMap settings = loadUserVirtualZudSettings();
  const bool installed = settings.contains(QStringLiteral("virtual_installed")) ? flag(settings, "virtual_installed")
                                                                                 : flag(settings, "virtual_enable");
  const bool camera = installed && flag(settings, "vcam_activate");
  const bool audio = installed && flag(settings, "vaudio_activate");
  const bool several = flag(settings, "multi_equipment_enable");
  // The virtual devices may have lost their state since they were last told.
  MacAppService::getInstance()->pushCurrentVDeviceState();
  if (args == QLatin1String("VDeviceEnabled"))
    return (camera ? 2 : 0) + (audio ? 1 : 0);
  if (args == QLatin1String("VDeviceInstalled"))
    return installed ? 3 : 0;
  return (several ? 8 : 0) + (camera ? 7 : audio ? 1 : 0);
}

void UiCMSManager::handleGetAppLog(const QString &args) {
  // The serial number is looked up here on the GUI thread, which owns the
  // device list; only the collection runs on a pool thread.
  const bool deviceRequest = args.contains(QLatin1String(kDevicePrefix));
  const QString serial = QString(args).remove(QLatin1String(kDevicePrefix));
  const int index = deviceRequest && cameraWindow ? cameraWindow->findCameraBySerial(serial) : -1;
  if (deviceRequest && index < 0) {
    reply(ZudAgent::CMD_GET_APP_LOG, QStringLiteral("ERROR_DEVID"));
    return;
  }
  QThreadPool::globalInstance()->start([this, deviceRequest, index] {
    const QString folder = logFolder();
    {
      QMutexLocker lock(&logCollection);
      QDir().mkpath(folder);
      emit saveLog(folder, true, deviceRequest, index);
    }
    onLogPrepared(deviceRequest ? folder + QStringLiteral("/fwLog.tar.gz")
                                : folder + QStringLiteral("/TroubleShooting.zip"));
  });
}

// Runs on the collecting pool thread; the agent takes the answer through its
// queued slot.
void UiCMSManager::onLogPrepared(QString path) { emit sendCmdToAgent(ZudAgent::CMD_GET_APP_LOG, path); }
