#include "PtzController.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "BigData.h"
#include "PtzThread.h"
#include "WebApiReply.h"
#include "ZudAgent.h"

namespace {

constexpr int kUserProcessEvent = 0x11000002;
constexpr int kPresetBuffers = 10;

// A text parameter: its bytes up to the first NUL, as UTF-8.
QString textParameter(const quarlo::HttpRequest &request, const char *name) {
  QByteArray bytes = request.getParameter(name);
  const int nul = bytes.indexOf('\0');
  return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// Values are joined into one command text: a separator inside one would
// shift the fields the executor reads.
bool holdsSeparator(const QString &value) {
  return value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('|'));
}

// A preset number travels to the camera in one byte (and its preview image
// is asked for by the same byte), so only 0 to 255 name a preset.
constexpr int kMaxPresetIndex = 255;

// The decimal preset number of "index", or -1 when it is not one: no sign,
// no spaces, no other base, nothing out of range.
int presetIndex(const QString &text) {
  if (text.isEmpty() || text.size() > 3)
    return -1;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return -1;
  const int value = text.toInt();
  return value <= kMaxPresetIndex ? value : -1;
}

// A pan, tilt or zoom value: empty (sent as an empty field) or a decimal
// integer. Anything else would reach the camera as 0 and move it there.
bool isPtzValue(const QString &text) {
  if (text.isEmpty())
    return true;
  const int digits = text.startsWith(QLatin1Char('-')) ? 1 : 0;
  if (text.size() == digits)
    return false;
  for (int i = digits; i < text.size(); ++i)
    if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
      return false;
  bool ok = false;
  text.toInt(&ok);
  return ok;
}

void rejectParameter(quarlo::HttpResponse &response) {
  writeJsonReply(response, ZudAgent::makeJsonReply(QStringLiteral("ERROR_PARAM"), false));
}

// The press actions in the order of the repeat thread's record; "" marks
// its zoom-to-value slot, which no button sets.
const char *const kMoves[] = {"left", "right", "up", "down", "zoomin", "zoomout", "",
                              "upleft", "downright", "upright", "downleft"};

} // namespace

PtzController::PtzController(PtzThread *ptzThread, int presetId, int bufferId, const QByteArray *image,
                             const QString &cameraId)
    : ptzThread(ptzThread), presetId(presetId), bufferId(bufferId), image(image), cameraId(cameraId) {}

void PtzController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (!agent->checkAccess(request, response))
    return;
  const QString uvcId = agent->getCurrentUvcId();
  // While the application is busy nothing moves and nothing is written.
  if (!agent->getBusyReply().isEmpty())
    return;
  QByteArray action = request.getParameter("action");
  if (action.indexOf('\0') >= 0)
    action.truncate(action.indexOf('\0'));

  if (action == "setpreset") {
    servePreset(ZudAgent::CMD_SET_PRESET, action, request, response, uvcId);
  } else if (action == "gopreset") {
    servePreset(ZudAgent::CMD_GO_PRESET, action, request, response, uvcId);
  } else if (action == "clearpreset") {
    servePreset(ZudAgent::CMD_CLEAR_PRESET, action, request, response, uvcId);
  } else if (action == "setptzvalue") {
    const QStringList values = {textParameter(request, "UVCID"), textParameter(request, "PanValue"),
                                textParameter(request, "TiltValue"), textParameter(request, "ZoomValue")};
    if (holdsSeparator(values[0]) || !std::all_of(values.begin() + 1, values.end(), isPtzValue))
      return rejectParameter(response);
    agent->sendCmd(ZudAgent::CMD_SET_ZUD_PTZ_VALUE, values.join(QLatin1Char(',')), 0, 3000);
  } else if (action == "getraviktrackingtargets") {
    const QString id = textParameter(request, "UVCID");
    if (holdsSeparator(id))
      return rejectParameter(response);
    const QString rects = agent->sendCmd(ZudAgent::CMD_GET_RAVIK_TRACKING_TARGETS, id, 1, 3000);
    writeJsonReply(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Rects"), rects));
  } else if (pressOrRelease(action, uvcId)) {
    // The repeat thread sends the move; nothing is answered.
  } else if (action == "getpresetimage") {
    if (bufferId < 0 || bufferId >= kPresetBuffers)
      return rejectParameter(response);
    agent->sendCmd(ZudAgent::CMD_GET_PRESET_IMAGE,
                   QStringLiteral("%1,%2,%3").arg(agent->getCurrentUvcId()).arg(presetId).arg(bufferId), 0, 3000);
    writeJsonReply(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
  } else if (action == "show") {
    showImage(response);
  } else {
    // A client error is said so rather than answered with an empty page.
    answerUnknownAction(request, response, "ptz");
  }
}

void PtzController::servePreset(int cmd, const QByteArray &action, quarlo::HttpRequest &request,
                                quarlo::HttpResponse &response, const QString &uvcId) {
  ZudAgent *agent = ZudAgent::getInstance();
  const int number = presetIndex(textParameter(request, "index"));
  if (number < 0)
    return rejectParameter(response);
  const QString index = QString::number(number);
  agent->sendCmd(cmd, QStringLiteral("%1,%2").arg(agent->getCurrentUvcId(), index), 0, 3000);
  if (cmd == ZudAgent::CMD_SET_PRESET) {
    report(QString::fromLatin1(action), uvcId, index, -1, -1, -1);
  } else if (cmd == ZudAgent::CMD_GO_PRESET) {
    report(QStringLiteral("camera"), QStringLiteral("preset point load"), agent->toApiCameraName(uvcId), uvcId,
           agent->getCameraFwVersion(uvcId),
           QStringLiteral("preset:preset-%1, time:%2")
               .arg(index, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
  }
}

bool PtzController::pressOrRelease(const QByteArray &action, const QString &uvcId) {
  if (!action.endsWith('0') && !action.endsWith('1'))
    return false;
  const QByteArray button = action.left(action.size() - 1);
  const bool press = action.endsWith('1');
  int values[11] = {};
  for (int i = 0; i < 11; ++i) {
    if (*kMoves[i] && button == kMoves[i]) {
      if (press)
        values[i] = i < 4 ? kStraightMoveMs : kZoomOrDiagonalMs;
      qDebug().noquote() << "[agent]click" << button << (press ? "pressed" : "released");
      ptzThread->setAction(uvcId, !press, values[0], values[1], values[2], values[3], values[4], values[5],
                           values[6], values[7], values[8], values[9], values[10]);
      return true;
    }
  }
  return false;
}

void PtzController::showImage(quarlo::HttpResponse &response) {
  response.setHeader("Content-Type", "image/jpeg");
  response.setHeader("Cache-Control", "no-cache,no-store");
  response.setHeader("preset-index", presetId);
  response.setHeader("camera-id", cameraId.toUtf8());
  // An image of no bytes is no picture.
  const bool present = image && !image->isEmpty();
  response.setHeader("camera-status", present ? "OK" : "FAIL");
  response.write(present ? *image : QByteArray(), true);
}

void PtzController::report(QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5, QVariant v6) {
  BigData *analytics = BigData::getInstance();
  connect(this, &PtzController::sendCommand, analytics, &BigData::receiveCommand);
  emit sendCommand(kUserProcessEvent, v1, v2, v3, v4, v5, v6, -1);
  disconnect(this, &PtzController::sendCommand, analytics, &BigData::receiveCommand);
}
