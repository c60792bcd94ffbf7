// Streams to the agent, the virtual-camera stream of network cameras and the
// compositions.
#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

#include "CommandArgs.h"
#include "IfCamera.h"
#include "StreamCredentials.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

void UiCMSManager::onSendVideoFrame(unsigned char *frame, int length, int width, int height,
                                    int stream, QString serial) {
  if (!frame)
    return;
  QMutexLocker lock(&frameMutex);
  ipc_frame record;
  record.length = length;
  record.streamIndex = stream;
  record.value1 = width;
  record.value2 = height;
  record.cameraId = serial;
  record.data = reinterpret_cast<const char *>(frame);
  emit sendCmdToAgent(record);
}

void UiCMSManager::handleVideo(int cmd, const QString &text) {
  const CommandArgs args(text);
  if (cmd == ZudAgent::CMD_GET_PEOPLE_COUNT) {
    // -1 says "no count": no camera has the serial number, or it owes too
    // much work to take more.
    const QString serial = cameraWindow ? args.text(0) : QString();
    const QString noCount = serial + QStringLiteral(",-1,-1");
    const UiCamera::Named camera = cameraWindow ? cameraWindow->deviceNamed(serial) : UiCamera::Named{};
    if (!camera) {
      reply(cmd, noCount);
      return;
    }
    answerFromDevice(cmd, camera.device.uniqueId, noCount,
                     [facade = cameraWindow->cameraFacade(), serial, index = camera.index] {
                       int count = -1, interval = -1;
                       facade->getPeopleCount(&count, index);
                       facade->getPeopleCountInterval(&interval, index);
                       return QStringLiteral("%1,%2,%3").arg(serial).arg(count).arg(interval);
                     });
    return;
  }
  if (!cameraWindow)
    return;
  switch (cmd) {
  case ZudAgent::CMD_RUN_VIDEO_START: {
    int stream = 0, fps = 0, width = 0, height = 0;
    if (args.count() >= 5) {
      stream = args.number(1);
      fps = args.number(2);
      width = args.number(3);
      height = args.number(4);
    } else if (args.count() == 4) {
      fps = args.number(1);
      width = args.number(2);
      height = args.number(3);
    } else {
      fps = args.number(1);
    }
    const bool ok = cameraWindow->startVideo(args.text(0), fps, true, width, height, stream);
    reply(cmd, ok ? QStringLiteral("OK") : QStringLiteral("FAIL"));
    break;
  }
  case ZudAgent::CMD_RUN_VIDEO_STOP:
    if (args.count() >= 2)
      cameraWindow->startVideo(args.text(0), 0, false, 0, 0, args.number(1));
    else
      cameraWindow->startVideo(QString(), 0, false, 0, 0, 0);
    break;
  case ZudAgent::CMD_SET_VIDEO_FPS:
    if (args.count() >= 2)
      cameraWindow->setVideoFps(args.text(0), args.number(1));
    break;
  default:
    break;
  }
}

namespace {

const QString kAppInfo = QStringLiteral("voda_app_info");
const QString kParams = QStringLiteral("Params");
const QString kVirtualDeviceModel = QStringLiteral("ZIVU81");

} // namespace

void UiCMSManager::handleComposition(int cmd, const QString &args) {
  switch (cmd) {
  case ZudAgent::CMD_START_VC_VIDEO:
    // Starts nothing: the virtual stream's own start does.
    reply(cmd, QStringLiteral("OK"));
    break;
  case ZudAgent::CMD_START_SDM1:
    // The camera window has no SDM1 mode.
    if (cameraWindow)
      reply(cmd, QStringLiteral("OK"));
    break;
  case ZudAgent::CMD_START_ZAV2:
  case ZudAgent::CMD_STOP_ZAV2: {
    if (!cameraWindow)
      break;
    const bool start = cmd == ZudAgent::CMD_START_ZAV2;
    const int result = cameraWindow->startZAV2(start, args.toInt());
    if (start)
      reply(cmd, result != 0 ? QStringLiteral("NOT_SUPPORT") : QStringLiteral("OK"));
    break;
  }
  case ZudAgent::CMD_SET_ZAV2_MODE:
    if (!cameraWindow)
      break;
    cameraWindow->setZAV2Mode(args.toInt());
    reply(cmd, QStringLiteral("OK"));
    break;
  default:
    break;
  }
}

// ---- virtual camera fed by network cameras ----------------------------------------

namespace {

// A device whose name holds the virtual-device model goes the camera
// window's virtual-device path, any other the virtual-camera path.
int startVirtualSource(UiCamera *window, const QString &deviceName, const QString &url) {
  return deviceName.contains(kVirtualDeviceModel) ? window->startVirtualDevice(url, true)
                                                  : window->startVirtualCamera(url, true);
}

} // namespace

bool UiCMSManager::handleVirtaulStream(const QString &text, bool start) {
  const CommandArgs args(text, QLatin1Char('|'));
  if (!cameraWindow)
    return false;
  vsUrl.clear();
  modeDeviceId.clear();
  modeDeviceName.clear();
  secondDeviceId.clear();
  secondDeviceName.clear();
  QString toStore;
  bool success = true;
  if (start) {
    modeDeviceName = args.text(0);
    modeDeviceId = args.text(1);
    QString user = args.text(2);
    QString password = args.text(3);
    vsUrl = rtspStreamAddress(modeDeviceId, user, password);
    const int result = startVirtualSource(cameraWindow, modeDeviceName, vsUrl);
    if (args.count() >= 5) {
      secondDeviceName = args.text(4);
      secondDeviceId = args.text(5);
      // A second device without its own account uses the first one's.
      if (args.count() > 6)
        user = args.text(6);
      if (args.count() > 7)
        password = args.text(7);
      if (!secondDeviceId.isEmpty()) {
        vsUrl = rtspStreamAddress(secondDeviceId, user, password);
        // The answer and the stored value follow the first device alone.
        startVirtualSource(cameraWindow, secondDeviceName, vsUrl);
      }
    }
    success = result == 0;
    if (result == UiCamera::RtspUnauthorized)
      reply(ZudAgent::CMD_START_VC, QStringLiteral("WRONG_ACCOUNT"));
    else if (result != 0)
      reply(ZudAgent::CMD_START_VC, QStringLiteral("INVALID_IP"));
    else
      reply(ZudAgent::CMD_START_VC, QStringLiteral("OK"));
    if (success)
      toStore = text;
  } else {
    vsUrl = text;
    cameraWindow->startVirtualCamera(vsUrl, false);
    toStore = keptVirtualStream(text);
  }
  iniSettings.setValue(kAppInfo, QStringLiteral("VSParam"), kParams,
                       virtualStreamPasswords(toStore, PasswordForm::Sealed));
  return success;
}

QString UiCMSManager::keptVirtualStream(const QString &stopArgs) {
  const CommandArgs stored(vsParam, QLatin1Char('|'));
  if (stored.count() < 5 || stored.text(4).isEmpty())
    return QString();
  // Stopping the virtual device keeps the camera, stopping the camera keeps
  // the virtual device; a pair of two of one kind keeps nothing.
  const bool stopsDevice = stopArgs.contains(kVirtualDeviceModel);
  const bool secondIsDevice = stored.text(4).contains(kVirtualDeviceModel);
  const bool firstIsDevice = stored.text(0).contains(kVirtualDeviceModel);
  int kept = -1;
  if (stopsDevice)
    kept = !secondIsDevice ? 0 : (firstIsDevice ? 4 : -1);
  else
    kept = secondIsDevice ? 4 : (firstIsDevice ? 0 : -1);
  if (kept < 0)
    return QString();
  modeDeviceName = stored.text(kept);
  modeDeviceId = stored.text(kept + 1);
  // The kept device keeps its own account (the second falls back to the
  // first's, as at its start), followed by an empty second device and its
  // default account; stored in the form every start reads, so it opens
  // again at the next program start.
  const int user = kept == 4 && stored.count() <= 6 ? 2 : kept + 2;
  const int password = kept == 4 && stored.count() <= 7 ? 3 : kept + 3;
  return QStringList{modeDeviceName, modeDeviceId, stored.text(user), stored.text(password),
                     QString(),      QString(),    QStringLiteral("admin"), QString()}
      .join(QLatin1Char('|'));
}

void UiCMSManager::onStartVirtaulStream() {
  if (handleVirtaulStream(vsParam, true)) {
    vsRetriesLeft = 0;
    qDebug() << "handleVirtaulStream OK";
  } else if (vsRetriesLeft > 0) {
    --vsRetriesLeft;
    QTimer::singleShot(200, this, &UiCMSManager::onStartVirtaulStream);
    qDebug() << "handleVirtaulStream fail" << vsRetriesLeft;
  } else {
    vsRetriesLeft = 0;
  }
}

// ---- SD composition --------------------------------------------------------------

void UiCMSManager::onStartSD() { handleSD(sdParam, true); }

void UiCMSManager::handleSD(const QString &text, bool start) {
  const CommandArgs args(text);
  qDebug().noquote() << "SD" << sdPasswords(text, PasswordForm::Masked);
  if (!cameraWindow)
    return;
  QString layout;
  QStringList sources;
  if (start) {
    layout = args.text(0);
    for (int i = 1; i < args.count(); ++i)
      sources << args.text(i);
  }
  const int result = cameraWindow->startSD(layout, sources, start);
  QString toStore;
  if (start) {
    reply(ZudAgent::CMD_START_SD, result != 0 ? QStringLiteral("INVALID_IP") : QStringLiteral("OK"));
    toStore = text;
  }
  iniSettings.setValue(kAppInfo, QStringLiteral("SDParam"), kParams, sdPasswords(toStore, PasswordForm::Sealed));
}
