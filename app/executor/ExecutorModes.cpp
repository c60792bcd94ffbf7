// The camera feature modes (keystone correction and the smart gallery) and
// the camera mode query.
#include "CommandArgs.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

namespace {

QString okOrFail(bool ok) { return ok ? QStringLiteral("OK") : QStringLiteral("FAIL"); }

QString resultOrFail(const QString &result) { return result.isEmpty() ? QStringLiteral("FAIL") : result; }

// The vertices command: serial number, action, then the vertices with all
// their commas.
struct VertexArgs {
  QString serial;
  QString action;
  QString vertices;
};

VertexArgs splitVertexArgs(const QString &text) {
  VertexArgs out;
  const int first = text.indexOf(QLatin1Char(','));
  if (first < 0)
    return out;
  out.serial = text.left(first);
  const int second = text.indexOf(QLatin1Char(','), first + 1);
  if (second < 0)
    return out;
  out.action = text.mid(first + 1, second - first - 1);
  out.vertices = text.mid(second + 1);
  return out;
}

} // namespace

std::function<void(bool)> UiCMSManager::answerWhenWritten(int cmd) {
  return [this, cmd, resume = keepReply()](bool ok) { resume([&] { reply(cmd, okOrFail(ok)); }); };
}

void UiCMSManager::handleFeatureMode(int cmd, const QString &text) {
  if (cmd == ZudAgent::CMD_GET_RAVIK_TRACKING_TARGETS) {
    reply(cmd, QStringLiteral("{\"TrackingTargetIndex\":1, \"TrackingTargetRect\":[{\"x\":50, \"y\":50, "
                              "\"width\":250, \"height\":100}, {\"x\":50, \"y\":150, \"width\":100, "
                              "\"height\":218}, {\"x\":230, \"y\":450, \"width\":100, \"height\":100}]}"));
    return;
  }
  if (cmd == ZudAgent::CMD_ZEZ_SUPPORT) {
    const bool driver = checkGpuDriver();
    const bool cuda = checkCudaSupport();
    reply(cmd, !cuda ? QStringLiteral("KSCVGANotSupport")
                     : (!driver ? QStringLiteral("KSCVGADriverUpdate") : QStringLiteral("OK")));
    return;
  }
  if (!cameraWindow)
    return;
  const CommandArgs args(text);
  switch (cmd) {
  case ZudAgent::CMD_START_ZEZ:
  case ZudAgent::CMD_STOP_ZEZ: {
    const bool start = cmd == ZudAgent::CMD_START_ZEZ;
    modeDeviceName.clear();
    modeDeviceId = args.text(0);
    if (!start) {
      cameraWindow->stopZEZ(args.text(0));
      break;
    }
    // Answered once the camera's keystone values are read on its worker.
    cameraWindow->startZEZ(args.text(0), [this, cmd, resume = keepReply()](const QString &result) {
      resume([&] { reply(cmd, resultOrFail(result)); });
    });
    break;
  }
  case ZudAgent::CMD_START_ZEZ_VIDEO:
  case ZudAgent::CMD_STOP_ZEZ_VIDEO:
    // Both answer as the start.
    reply(ZudAgent::CMD_START_ZEZ_VIDEO,
          okOrFail(cameraWindow->startZEZVideo(text, cmd == ZudAgent::CMD_START_ZEZ_VIDEO)));
    break;
  case ZudAgent::CMD_START_SG:
  case ZudAgent::CMD_STOP_SG:
    runGalleryStart(text, cmd == ZudAgent::CMD_START_SG);
    break;
  case ZudAgent::CMD_START_SG_VIDEO:
  case ZudAgent::CMD_STOP_SG_VIDEO:
    reply(ZudAgent::CMD_START_SG_VIDEO, okOrFail(cameraWindow->startSGVideo(cmd == ZudAgent::CMD_START_SG_VIDEO)));
    break;
  case ZudAgent::CMD_SET_ZEZ_MODE:
    cameraWindow->setZEZOption(args.text(0), QStringLiteral("sys_keystone_en"), QString(), args.text(1),
                               answerWhenWritten(cmd));
    break;
  case ZudAgent::CMD_SET_ZEZ_VERTICES: {
    const VertexArgs vertex = splitVertexArgs(text);
    cameraWindow->setZEZOption(vertex.serial, QStringLiteral("sys_keystone_position"), vertex.action,
                               vertex.vertices, answerWhenWritten(cmd));
    break;
  }
  case ZudAgent::CMD_ZEZ_AUTOSCAN: {
    int result = 0;
    if (text == QLatin1String("Start"))
      result = cameraWindow->startZEZAutoScan(true);
    else if (text == QLatin1String("Stop"))
      cameraWindow->startZEZAutoScan(false);
    reply(cmd, QStringLiteral("%1").arg(result));
    break;
  }
  case ZudAgent::CMD_ZEZ_AUTOSCAN_STATUS:
    reply(cmd, cameraWindow->getZEZAutoScanStatus(text) != 0 ? QStringLiteral("ScanZEZVerticesSucceeded")
                                                             : QStringLiteral("ScanZEZVerticesFailed"));
    break;
  case ZudAgent::CMD_SET_SG_LAYOUT:
    cameraWindow->setSGMode(args.text(0), args.text(1), answerWhenWritten(cmd));
    break;
  default:
    break;
  }
}

// The gallery start stores its whole argument, whether it succeeded or not,
// so the gallery is tried again at the next program start; a stop stores
// nothing.
void UiCMSManager::runGalleryStart(const QString &text, bool start) {
  const QString serial = CommandArgs(text).text(0);
  modeDeviceName.clear();
  modeDeviceId = serial;
  QString toStore;
  if (start) {
    // Answered once the camera's gallery is on, from its worker.
    cameraWindow->startSG(serial, [this, resume = keepReply()](const QString &result) {
      resume([&] { reply(ZudAgent::CMD_START_SG, resultOrFail(result)); });
    });
    toStore = text;
  } else {
    cameraWindow->stopSG(serial);
  }
  iniSettings.setValue(QStringLiteral("voda_app_info"), QStringLiteral("SGParam"), QStringLiteral("Params"), toStore);
  sgParam = toStore;
}

// Joined rather than filled in, so a "%" in a serial number stays as it is.
void UiCMSManager::handleModeQuery() {
  if (!cameraWindow)
    return;
  const QChar comma = QLatin1Char(',');
  QString answer;
  if (!vsParam.isEmpty()) {
    answer = QStringList{modeDeviceName.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"), modeDeviceName,
                         modeDeviceId, secondDeviceName, secondDeviceId}
                 .join(comma);
  } else if (const int gallery = cameraWindow->galleryModeNumber()) {
    answer = QStringList{QStringLiteral("2"), modeDeviceName, modeDeviceId, QString::number(gallery)}.join(comma);
  } else if (const int keystone = cameraWindow->zezModeNumber()) {
    // The polygon as the program holds it: a silent camera holds up no
    // answer, and a mode that runs is never answered as none.
    answer = QStringList{QStringLiteral("3"), modeDeviceName, modeDeviceId, QString::number(keystone),
                         cameraWindow->GetZEZVertices()}
                 .join(QLatin1Char('|'));
  } else if (cameraWindow->isSdMode()) {
    answer = QStringLiteral("4||") + sdParam;
  } else {
    answer = cameraWindow->isVirtualCameraOn() ? QStringLiteral("1") : QStringLiteral("0");
  }
  reply(ZudAgent::CMD_GET_ZUD_MODE, answer);
}
