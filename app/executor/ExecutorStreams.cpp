// Streams to the agent, the composition answers and the camera mode query.
#include <QMutexLocker>

#include "CommandArgs.h"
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
    // -1 says "no count" when no camera has the serial number.
    int count = -1, interval = -1;
    if (cameraWindow)
      cameraWindow->getPeopleCount(args.text(0), &count, &interval);
    reply(cmd, QStringLiteral("%1,%2,%3").arg(cameraWindow ? args.text(0) : QString()).arg(count).arg(interval));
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

void UiCMSManager::handleComposition(int cmd, const QString &) {
  // Neither starts a stream: the agent's own start and stop do.
  if (cmd == ZudAgent::CMD_START_VC_VIDEO)
    reply(cmd, QStringLiteral("OK"));
  else if (cmd == ZudAgent::CMD_START_SDM1 && cameraWindow)
    reply(cmd, QStringLiteral("OK"));
}

void UiCMSManager::handleFeatureMode(int cmd, const QString &) {
  if (cmd == ZudAgent::CMD_GET_RAVIK_TRACKING_TARGETS) {
    reply(cmd, QStringLiteral("{\"TrackingTargetIndex\":1, \"TrackingTargetRect\":[{\"x\":50, \"y\":50, "
                              "\"width\":250, \"height\":100}, {\"x\":50, \"y\":150, \"width\":100, "
                              "\"height\":218}, {\"x\":230, \"y\":450, \"width\":100, \"height\":100}]}"));
  } else if (cmd == ZudAgent::CMD_ZEZ_SUPPORT) {
    // Keystone correction needs GPU support that this build does not have.
    reply(cmd, QStringLiteral("KSCVGANotSupport"));
  }
}

void UiCMSManager::handleModeQuery() {
  if (!cameraWindow)
    return;
  QString answer;
  if (!vsParam.isEmpty()) {
    answer = QStringLiteral("%1,%2,%3,%4,%5")
                 .arg(modeDeviceName.isEmpty() ? 0 : 1)
                 .arg(modeDeviceName, modeDeviceId, secondDeviceName, secondDeviceId);
  } else if (cameraWindow->galleryModeNumber() != 0) {
    answer = QStringLiteral("%1,%2,%3,%4").arg(2).arg(modeDeviceName, modeDeviceId).arg(cameraWindow->galleryModeNumber());
  } else if (cameraWindow->zezModeNumber() != 0) {
    answer = QStringLiteral("%1|%2|%3|%4|%5")
                 .arg(3)
                 .arg(modeDeviceName, modeDeviceId)
                 .arg(cameraWindow->zezModeNumber())
                 .arg(cameraWindow->GetZEZVertices());
  } else if (cameraWindow->isSdMode()) {
    answer = QStringLiteral("%1||%2").arg(4).arg(sdParam);
  } else {
    answer = cameraWindow->isVirtualCameraOn() ? QStringLiteral("1") : QStringLiteral("0");
  }
  reply(ZudAgent::CMD_GET_ZUD_MODE, answer);
}
