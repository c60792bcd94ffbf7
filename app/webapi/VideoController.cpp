#include "VideoController.h"

#include <QDebug>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "WebApiReply.h"
#include "ZudAgent.h"

namespace {

// A text parameter: its bytes up to the first NUL, as UTF-8.
QString textParameter(const quarlo::HttpRequest &request, const char *name) {
  QByteArray bytes = request.getParameter(name);
  const int nul = bytes.indexOf('\0');
  return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

int selectedStream(const quarlo::HttpRequest &request) {
  return request.getParameter("streamindex") == "1" ? 1 : 0;
}

constexpr int kWebFps = 30;

// The camera feature-mode actions, which this build does not serve yet.
const char *const kNotServed[] = {
    "startvcstream", "stopvcstream", "startksc", "stopksc", "startkscstream", "stopkscstream",
    "startsg", "stopsg", "startsgstream", "stopsgstream", "startsd", "stopsd", "startsdm1",
    "stopsdm1", "startsdm2", "stopsdm2", "setsdm2mode"};

} // namespace

VideoController::VideoController(const QString &cameraId, int streamIndex, const QByteArray *snapshot,
                                 std::atomic<bool> *frameWanted)
    : cameraId(cameraId), streamIndex(streamIndex), frameData(snapshot), frameRequest(frameWanted) {}

void VideoController::answer(quarlo::HttpResponse &response, const QString &json, bool log) {
  writeJsonReply(response, json);
  if (log)
    qDebug().noquote() << "[agent]" << json;
}

void VideoController::answerStart(quarlo::HttpResponse &response, int result) {
  if (result == -2)
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("FAIL"), false));
  else if (result == -1)
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("BUSY"), false));
  else
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
}

void VideoController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  QByteArray action = request.getParameter("action");
  if (action.indexOf('\0') >= 0)
    action.truncate(action.indexOf('\0'));
  for (const char *word : kNotServed)
    if (action == word)
      return answerNotImplemented(request, response, "video");
  if (!agent->checkAccess(request, response))
    return;

  const bool streamAction = action == "start" || action == "stop" || action == "pause" ||
                            action == "resume" || action == "setquality";
  if (streamAction) {
    const QString busy = agent->getBusyReply();
    if (!busy.isEmpty())
      return answer(response, busy);
  }
  // The camera id goes into a command text, where a separator would shift
  // its fields.
  QString camera = textParameter(request, "UVCID");
  if (camera.contains(QLatin1Char(',')) || camera.contains(QLatin1Char('|')))
    return answer(response, ZudAgent::makeJsonReply(QStringLiteral("ERROR_PARAM"), false));
  const bool push = textParameter(request, "pushmode").toInt() != 0;

  if (action == "start") {
    *frameRequest = true;
    if (camera.isEmpty())
      camera = agent->getCurrentUvcId();
    answerStart(response, agent->RunVideoStart(camera, selectedStream(request), kWebFps, agent->webStreamWidth(),
                                               agent->webStreamHeight(), 0, true, push));
  } else if (action == "stop") {
    if (camera.isEmpty())
      camera = agent->getCurrentUvcId();
    agent->RunVideoStop(camera, selectedStream(request), 0, true);
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
  } else if (action == "pause") {
    agent->RunVideoPause(agent->getCurrentUvcId(), selectedStream(request));
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
  } else if (action == "resume") {
    agent->RunVideoResume();
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
  } else if (action == "gethalmstate") {
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("HalmState"),
                                             agent->isOpenVideoByRemote()));
  } else if (action == "getpeoplecount") {
    int count = 0, interval = 0;
    agent->getPeopleCount(&count, &interval);
    if (count < 0)
      answer(response, ZudAgent::makeJsonReply(QStringLiteral("NO_SUPPORT"), false), false);
    else
      answer(response,
             ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Count"), count,
                                     QStringLiteral("Interval"), interval),
             false);
  } else if (action == "setquality") {
    agent->RunVideoStop(agent->getCurrentUvcId(), 0, 0, false);
    if (camera.isEmpty())
      camera = agent->getCurrentUvcId();
    const QByteArray level = request.getParameter("level");
    const int width = level == "low" ? 640 : level == "medium" ? 1280 : level == "high" ? 1920 : 0;
    const int height = width * 9 / 16;
    if (width == 0)
      return answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    answerStart(response, agent->RunVideoStart(camera, 0, kWebFps, width, height, 0, false, push));
  } else {
    pictureReply(request, response);
  }
}

void VideoController::pictureReply(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  const int stream = selectedStream(request);
  response.setHeader("Content-Type", "image/jpeg");
  response.setHeader("Cache-Control", "no-cache,no-store");
  response.setHeader("camera-id", cameraId.toLocal8Bit());
  response.setHeader("stream-index", QByteArray::number(stream));
  // A stored frame of no bytes is no picture.
  const bool present = frameData && !frameData->isEmpty();
  response.setHeader("camera-status", present ? "OK" : "FAIL");
  response.write(present ? *frameData : QByteArray(), true);
  *frameRequest = true;
}
