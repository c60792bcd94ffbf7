// PTZ actions and the one-command wrappers of the composite video features.
#include <QDebug>

#include "ZudAgent.h"

#include <QPointer>

namespace {

QString idAndValue(const QString &uvcId, int value) { return QStringLiteral("%1,%2").arg(uvcId).arg(value); }

} // namespace

void ZudAgent::RunPanAction(QString uvcId, int value) {
  sendCmd(CMD_RUN_ZUD_PAN_ACTION, idAndValue(uvcId, value), 0, 3000);
}

void ZudAgent::RunTiltAction(QString uvcId, int value) {
  sendCmd(CMD_RUN_ZUD_TILT_ACTION, idAndValue(uvcId, value), 0, 3000);
}

void ZudAgent::RunZoomAction(QString uvcId, int value) {
  sendCmd(CMD_RUN_ZUD_ZOOM_ACTION, idAndValue(uvcId, value), 0, 3000);
}

void ZudAgent::RunLeftDiagonalAction(QString uvcId, int value) {
  sendCmd(CMD_RUN_ZUD_LEFTDIAGONAL_ACTION, idAndValue(uvcId, value), 0, 3000);
}

void ZudAgent::RunRightDiagonalAction(QString uvcId, int value) {
  sendCmd(CMD_RUN_ZUD_RIGHTDIAGONAL_ACTION, idAndValue(uvcId, value), 0, 3000);
}

bool ZudAgent::learnPtzRange(const QString &uvcId, const QString &reply) {
  // "serial,panMax,panMin,tiltMax,tiltMin,zoomMax,zoomMin"
  const QStringList f = reply.split(QLatin1Char(','));
  if (f.size() < 7 || f.at(0) != uvcId)
    return false;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    v[i] = f.at(i + 1).toInt(&ok);
    if (!ok)
      return false;
  }
  QMutexLocker lock(&cameraLock);
  for (AgentCameraInfo &c : cameras) {
    if (c.UvcId == uvcId) {
      c.PanMax = v[0];
      c.PanMin = v[1];
      c.TiltMax = v[2];
      c.TiltMin = v[3];
      c.ZoomMax = v[4];
      c.ZoomMin = v[5];
    }
  }
  return true;
}

void ZudAgent::RunZoomValue(QString uvcId, int percent) {
  const auto knownRange = [this, uvcId](int *zoomMin, int *zoomMax) {
    for (const AgentCameraInfo &c : cameraList()) {
      if (c.UvcId == uvcId) {
        *zoomMin = c.ZoomMin;
        *zoomMax = c.ZoomMax;
        return true;
      }
    }
    return false;
  };
  const auto zoom = [this, uvcId, percent](int zoomMin, int zoomMax) {
    // Without a known zoom range every percentage would mean position 0.
    if (zoomMax <= zoomMin) {
      qDebug() << "[agent]RunZoomValue(): no zoom range known for" << uvcId << ", nothing sent";
      return;
    }
    const float step = (static_cast<float>(zoomMax) - static_cast<float>(zoomMin)) / 100.0f;
    const int z = zoomMin + static_cast<int>(static_cast<float>(percent) * step);
    sendCmd(CMD_SET_ZUD_PTZ_VALUE, QStringLiteral("%1,65535,65535,%2").arg(uvcId).arg(z), 0, 3000);
  };
  int zoomMin = 0, zoomMax = 0;
  if (!knownRange(&zoomMin, &zoomMax)) {
    zoom(0, 0);
    return;
  }
  if (zoomMax > zoomMin) {
    zoom(zoomMin, zoomMax);
    return;
  }
  // The camera report carries no PTZ ranges: the first zoom-to-value press
  // of a camera asks the camera for them, on its worker, and zooms when
  // they come.
  const QPointer<ZudAgent> self(this);
  sendCmdThen(CMD_GET_ZUD_PTZ_RANGE, uvcId, 3000, [self, uvcId, knownRange, zoom](const QString &reply) {
    int learnedMin = 0, learnedMax = 0;
    if (self && self->learnPtzRange(uvcId, reply) && knownRange(&learnedMin, &learnedMax))
      zoom(learnedMin, learnedMax);
    else if (self)
      zoom(0, 0);
  });
}

void ZudAgent::startVcVideo(bool push) {
  takePushMode(push);
  videoMode = 1;
  stream0State = 0;
  sendCmd(CMD_START_VC_VIDEO, QString(), 0, 3000);
}

void ZudAgent::stopVcVideo() {
  endStream(0, StreamClients::LetGo);
  sendCmd(CMD_STOP_VC_VIDEO, QString(), 0, 3000);
}

QString ZudAgent::startZez(const QString &a) { return sendCmd(CMD_START_ZEZ, a, 1, 3000); }

void ZudAgent::stopZez(const QString &a) { sendCmd(CMD_STOP_ZEZ, a, 0, 3000); }

void ZudAgent::startZezVideo(const QString &a) {
  videoMode = 1;
  stream0State = 0;
  sendCmd(CMD_START_ZEZ_VIDEO, a, 0, 3000);
}

void ZudAgent::stopZezVideo() {
  videoMode = 0;
  endStream(0, StreamClients::LetGo);
  sendCmd(CMD_STOP_ZEZ_VIDEO, QString(), 0, 3000);
}

QString ZudAgent::startSg(const QString &a) { return sendCmd(CMD_START_SG, a, 1, 3000); }

void ZudAgent::stopSg(const QString &a) { sendCmd(CMD_STOP_SG, a, 0, 3000); }

void ZudAgent::startSgVideo(bool push) {
  takePushMode(push);
  videoMode = 1;
  stream0State = 0;
  sendCmd(CMD_START_SG_VIDEO, QString(), 0, 3000);
}

void ZudAgent::stopSgVideo() {
  videoMode = 0;
  endStream(0, StreamClients::LetGo);
  sendCmd(CMD_STOP_SG_VIDEO, QString(), 0, 3000);
}

void ZudAgent::startSd(int layout, QString d1, QString d2, QString d3, QString d4) {
  for (QString *id : {&d1, &d2, &d3, &d4})
    id->replace(QLatin1Char(','), QLatin1Char(':'));
  QString arg = QStringLiteral("%1,%2").arg(layout).arg(d1);
  for (const QString *id : {&d2, &d3, &d4}) {
    if (!id->isEmpty())
      arg += QStringLiteral(",%1").arg(*id);
  }
  videoMode = 4;
  stream0State = 0;
  sendCmd(CMD_START_SD, arg, 0, 3000);
}

void ZudAgent::stopSd() {
  videoMode = 0;
  // The composition was stream 0: it ends.
  endStream(0, StreamClients::LetGo);
  sendCmd(CMD_STOP_SD, QString(), 0, 3000);
}

void ZudAgent::startSdm1() { sendCmd(CMD_START_SDM1, QString(), 0, 3000); }
void ZudAgent::stopSdm1() { sendCmd(CMD_STOP_SDM1, QString(), 0, 3000); }
void ZudAgent::startZav2(const QString &a) { sendCmd(CMD_START_ZAV2, a, 0, 3000); }
void ZudAgent::stopZav2() { sendCmd(CMD_STOP_ZAV2, QStringLiteral("0"), 0, 3000); }
void ZudAgent::setZav2Mode(const QString &a) { sendCmd(CMD_SET_ZAV2_MODE, a, 0, 3000); }
