// The per-camera command functions of the executor: PTZ, presets, network
// settings and device options. Each finds the camera by its serial number;
// its position in the device list is the facade's device index.
#include <QDebug>
#include <QHostAddress>

#include "IfCamera.h"
#include "UiCamera.h"

namespace {

QString removeQuotesAndSpaces(QString text) {
  return text.remove(QLatin1Char('"')).remove(QLatin1Char(' '));
}

bool isIpv4(const QString &text) {
  QHostAddress address;
  return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

// ---- PTZ and presets ---------------------------------------------------------

bool UiCamera::pointCamera(IfCamera &camera, int index, int pan, int tilt, int zoom, int speed,
                           const QString &zoomRatio) {
  if (camera.setPTZRatio(pan, tilt, zoom, speed, index) == 0)
    return true;
  int currentPan = 0, currentTilt = 0, currentZoom = 0;
  if (camera.getPTZValue(&currentPan, &currentTilt, &currentZoom, index) != 0)
    return false;
  qDebug() << "setPTZValue index:" << index << " pan:" << pan << " tilt:" << tilt << " zoom:" << currentZoom;
  camera.setPTZValue(pan, tilt, currentZoom, index);
  camera.setUSBCmd(QStringLiteral("HIDVO"), QStringLiteral("ptz_z_ratio"), zoomRatio, QString(), index);
  return true;
}

bool UiCamera::runPTZAction(IfCamera &camera, int index, int axis, int direction) {
  // A move sets the registry's moving flag, a stop clears it (in the facade).
  // Pan, tilt and the diagonals share one control and one stop.
  using Move = int (IfCamera::*)(int);
  struct Axis {
    int code;
    Move positive;
    Move negative;
  };
  static const Axis axes[] = {
      {7, &IfCamera::panRight, &IfCamera::panLeft},
      {8, &IfCamera::tiltUp, &IfCamera::tiltDown},
      {15, &IfCamera::moveUpLeft, &IfCamera::moveDownRight},
      {16, &IfCamera::moveUpRight, &IfCamera::moveDownLeft},
      {9, &IfCamera::zoomIn, &IfCamera::zoomOut},
  };
  for (const Axis &a : axes) {
    if (a.code != axis)
      continue;
    if (direction > 0)
      return (camera.*a.positive)(index) == 0;
    if (direction < 0)
      return (camera.*a.negative)(index) == 0;
    return (axis == 9 ? camera.stopZoom(index) : camera.stopPan(index)) == 0;
  }
  return false;
}

const char *UiCamera::ptzMotion(int axis) { return axis == 9 ? IfCamera::ZoomMotion : IfCamera::PanTiltMotion; }

void UiCamera::runPreset(const QString &serial, int preset, int mode) {
  const int index = findCameraBySerial(serial);
  if (index >= 0)
    camera->setPreset(preset, mode, index);
}

// ---- network settings --------------------------------------------------------

bool UiCamera::writeNetwork(IfCamera &camera, int index, const QString &mode, const QString &address,
                            const QString &mask, const QString &gateway, const QString &dns) {
  constexpr int kWaitMs = 200;
  if (mode == QLatin1String("0")) {
    // A static address needs all four values: writing empty ones would cut
    // the camera off the network.
    for (const QString &value : {address, mask, gateway, dns})
      if (!isIpv4(value))
        return false;
    const QPair<const char *, QString> writes[] = {
        {"net_ipv4", address}, {"net_mask", mask}, {"net_gateway", gateway}, {"net_dns", dns}};
    for (const auto &write : writes)
      if (camera.setOptionCmd(QLatin1String(write.first), write.second, true, true, index, kWaitMs) != 0)
        return false;
  }
  return camera.setOptionCmd(QStringLiteral("net_mode"), QString::number(mode.toInt()), false, true, index,
                             kWaitMs) == 0;
}

QString UiCamera::readNetwork(IfCamera &camera, int index, const QString &serial, bool ravik) {
  const auto text = [&](const QString &name) {
    QString value;
    camera.getOptionStrCmd(name, &value, true, index, QString());
    return removeQuotesAndSpaces(value);
  };
  int mode = 0;
  QString address, mask, gateway, dns;
  if (ravik) {
    char buffer[32] = {};
    camera.getIpAddress(buffer, index);
    address = QString::fromLatin1(buffer, static_cast<int>(qstrnlen(buffer, sizeof buffer)));
  } else {
    if (camera.getOptionIntCmd(QStringLiteral("net_mode"), &mode, true, index) != 0)
      return QString();
    address = text(QStringLiteral("net_ipv4"));
    mask = text(QStringLiteral("net_mask"));
    gateway = text(QStringLiteral("net_gateway"));
    dns = text(QStringLiteral("net_dns"));
  }
  return QStringLiteral("%1,%2,%3,%4,%5,%6").arg(serial).arg(mode).arg(address, mask, gateway, dns);
}

QString UiCamera::readOptionText(IfCamera &camera, const QString &name, int index) {
  QString value;
  camera.getOptionStrCmd(name, &value, true, index, QString());
  return removeQuotesAndSpaces(value);
}

// ---- device options ------------------------------------------------------------

QString UiCamera::getUsbCommand(const QString &serial, const QString &type, const QString &selector) {
  const int index = findCameraBySerial(serial);
  if (index < 0)
    return QString();
  if (!previewStarted)
    setCurrentCamera(index);
  int value = 0;
  return camera->getUSBCmd(type, selector, &value, index) == 0 ? QString::number(value) : QString();
}

QString UiCamera::getOptionStrCommand(const QString &serial, const QString &type, const QString &name) {
  const int index = findCameraBySerial(serial);
  QString value;
  if (index < 0 || camera->getOptionStrCmd(name, &value, false, index, type) != 0)
    return QStringLiteral("ERROR");
  return removeQuotesAndSpaces(value);
}

QString UiCamera::getUsbValuesContinuously(const QString &action, const QString &serial,
                                           const QString &kind) {
  if (action == QLatin1String("start")) {
    for (int i = 0; i < deviceList.size(); ++i) {
      if (deviceList[i].serialNumber != serial)
        continue;
      camera->startGetUSBContinuously(i);
      if (!kind.isEmpty())
        camera->setGetUSBContinuouslyType(kind);
    }
  } else if (action == QLatin1String("stop")) {
    camera->stopGetUSBContinuously();
  }
  if (UVCZudManager::getInstance()->ptzMoving) {
    camera->pauseGetUSBContinuously();
    return lastContinuousValue;
  }
  camera->resumeGetUSBContinuously();
  lastContinuousValue = camera->lastContinuousValue();
  return lastContinuousValue;
}

void UiCamera::setFullScreenMainWindow() { emit WebBrowserFullScreen(); }
