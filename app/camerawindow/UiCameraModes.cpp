// The camera window's feature modes: keystone correction, the smart
// gallery, the SD and dual-camera compositions and the virtual device. This
// build has no keystone warp, no gallery or SD composer, no dual-camera view
// and no QUIC audio path, so every start that needs one of them fails and
// leaves the mode off;
// the camera's own keystone and gallery options are read and written.
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "IfCamera.h"
#include "StreamCredentials.h"
#include "UVCZud.h"
#include "UiCamera.h"
#include "ZudAgent.h"

namespace {

constexpr int kOptionWaitMs = 200;
const QString kKeystonePosition = QStringLiteral("sys_keystone_position");
const QString kKeystoneMode = QStringLiteral("sys_keystone_en");

// Vertex JSON ({"Vertices": [{"x": .., "y": ..}, ...]}) as vertex text
// ("x,y;" per point); empty when the JSON holds no vertex.
QString verticesToText(const QString &json) {
  QString text;
  const QJsonArray vertices = QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String("Vertices")).toArray();
  for (const QJsonValue &vertex : vertices)
    text += QStringLiteral("%1,%2;").arg(vertex.toObject().value(QLatin1String("x")).toInt())
                .arg(vertex.toObject().value(QLatin1String("y")).toInt());
  return text;
}

// Vertex text as vertex JSON; empty unless the text gives exactly four points.
QString verticesToJson(const QString &text) {
  QJsonArray vertices;
  for (const QString &point : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QStringList xy = point.split(QLatin1Char(','));
    vertices.append(QJsonObject{{QStringLiteral("x"), xy.value(0).toInt()}, {QStringLiteral("y"), xy.value(1).toInt()}});
  }
  if (vertices.size() != 4)
    return QString();
  return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("Vertices"), vertices}}).toJson(QJsonDocument::Indented));
}

} // namespace

// ---- keystone correction -----------------------------------------------------

QString UiCamera::startZEZ(const QString &serial, bool on) {
  if (on)
    qWarning().noquote() << "keystone correction of" << serial << "is not part of this build";
  return QString();
}

bool UiCamera::startZEZVideo(const QString &, bool on) {
  // Nothing corrected runs, so there is nothing to stop.
  return !on;
}

bool UiCamera::setZEZOption(const QString &serial, const QString &option, const QString &action,
                            QString &value) {
  const int index = findCameraBySerial(serial);
  if (index < 0 || !camera)
    return false;
  if (UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(index))
    zud->reOpentHid(0);
  if (option == kKeystonePosition) {
    value = verticesToText(value);
    // Only a saved polygon has an effect here: there is no corrected view
    // to apply one to. An unreadable polygon never replaces the camera's.
    if (action != QLatin1String("save") || value.isEmpty())
      return false;
    return camera->setOptionCmd(kKeystonePosition, value, true, false, index, kOptionWaitMs) == 0;
  }
  if (option == kKeystoneMode) {
    bool isNumber = false;
    const int mode = value.toInt(&isNumber);
    return isNumber &&
           camera->setOptionCmd(kKeystoneMode, QString::number(mode), false, false, index, kOptionWaitMs) == 0;
  }
  return false;
}

QString UiCamera::GetZEZVertices() {
  const int index = findCameraBySerial(ZudAgent::getInstance()->getCurrentUvcId());
  if (index < 0 || !camera)
    return QString();
  if (UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(index))
    zud->reOpentHid(0);
  QString text;
  camera->getOptionStrCmd(kKeystonePosition, &text, false, index, QString());
  text.remove(QLatin1Char('"')).remove(QLatin1Char(' '));
  if (text.isEmpty())
    text = QLatin1String(DEFAULT_ZEZ_VERTICES);
  return verticesToJson(text);
}

// The auto-scan detector is not part of this build: nothing starts, and no
// scan ever finds a polygon.
int UiCamera::startZEZAutoScan(bool) { return 0; }

int UiCamera::getZEZAutoScanStatus(const QString &) { return 0; }

// ---- smart gallery -----------------------------------------------------------

QString UiCamera::startSG(const QString &serial, bool on) {
  if (on)
    qWarning().noquote() << "the smart gallery of" << serial << "is not part of this build";
  return QString();
}

bool UiCamera::setSGMode(const QString &serial, const QString &value) {
  const int index = findCameraBySerial(serial);
  bool isNumber = false;
  const int layout = value.toInt(&isNumber);
  if (index < 0 || !camera || !isNumber)
    return false;
  if (UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(index))
    zud->reOpentHid(0);
  return camera->setOptionCmd(QStringLiteral("sys_sg_mode"), QString::number(layout), false, false, index,
                              kOptionWaitMs) == 0;
}

bool UiCamera::startSGVideo(bool on) { return !on; }

// ---- SD and dual-camera compositions -----------------------------------------

int UiCamera::startSD(const QString &layout, const QStringList &sources, bool on) {
  if (!on)
    return 0;
  qWarning().noquote() << "SD composition (layout" << layout << "," << sources.size()
                       << "sources) is not part of this build";
  return -1;
}

int UiCamera::startZAV2(bool on, int mode) {
  if (!on)
    return 0;
  qWarning().noquote() << "the dual-camera mode" << mode << "is not part of this build";
  return -1;
}

void UiCamera::setZAV2Mode(int mode) { zav2Mode = mode; }

// ---- virtual device -------------------------------------------------------------

int UiCamera::startVirtualDevice(const QString &url, bool enable) {
  if (url.isEmpty() || !enable)
    return 0;
  qWarning().noquote() << "virtual device:" << streamAddressForLog(url)
                       << ": the virtual speaker and microphone path is not part of this build";
  return -1;
}

