#include "VideoController.h"

#include <QDebug>
#include <iterator>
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

// The layout words of a composition and the code that heads its command.
int compositionLayout(const QString &word) {
  static const char *const kLayouts[] = {"dual",   "pip_tl",  "pip_tr",  "pip_bl", "pip_br",
                                         "stack_t", "stack_b", "stack_l", "stack_r"};
  for (int i = 0; i < int(std::size(kLayouts)); ++i)
    if (word == QLatin1String(kLayouts[i]))
      return i + 1;
  return 0;
}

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
  } else if (serveFeatureMode(action, request, response)) {
    // answered
  } else if (action == "setquality") {
    if (camera.isEmpty())
      camera = agent->getCurrentUvcId();
    const QByteArray level = request.getParameter("level");
    const int width = level == "low" ? 640 : level == "medium" ? 1280 : level == "high" ? 1920 : 0;
    const int height = width * 9 / 16;
    if (width == 0) {
      agent->RunVideoStop(agent->getCurrentUvcId(), 0, 0, false);
      return answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    }
    // A restart at the new size: the stream's client stays connected when
    // the restart keeps pushing; without pushmode it is let go.
    answerStart(response, agent->RunVideoRestart(camera, kWebFps, width, height, push));
  } else {
    pictureReply(request, response);
  }
}

bool VideoController::serveFeatureMode(const QByteArray &action, quarlo::HttpRequest &request,
                                       quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  const bool push = textParameter(request, "pushmode").toInt() != 0;
  const QString mode = textParameter(request, "mode");
  QString status;
  bool withStatus = false;
  if (action == "startvcstream") {
    *frameRequest = true;
    agent->startVcVideo(push);
  } else if (action == "stopvcstream") {
    agent->stopVcVideo();
  } else if (action == "startksc") {
    status = agent->startZez(agent->getCurrentUvcId());
    withStatus = true;
  } else if (action == "stopksc") {
    agent->stopZez(agent->getCurrentUvcId());
  } else if (action == "startkscstream") {
    *frameRequest = true;
    // Like the other feature streams, the corrected pictures can be pushed.
    if (!textParameter(request, "pushmode").isEmpty())
      agent->setPushMode(push);
    agent->startZezVideo(mode);
  } else if (action == "stopkscstream") {
    agent->stopZezVideo();
  } else if (action == "startsg") {
    status = agent->startSg(agent->getCurrentUvcId());
    withStatus = true;
  } else if (action == "stopsg") {
    agent->stopSg(agent->getCurrentUvcId());
  } else if (action == "startsgstream") {
    *frameRequest = true;
    agent->startSgVideo(push);
  } else if (action == "stopsgstream") {
    agent->stopSgVideo();
  } else if (action == "startsd") {
    agent->startSd(compositionLayout(textParameter(request, "layout")), textParameter(request, "device1"),
                   textParameter(request, "device2"), textParameter(request, "device3"),
                   textParameter(request, "device4"));
  } else if (action == "stopsd") {
    agent->stopSd();
  } else if (action == "startsdm1") {
    agent->startSdm1();
  } else if (action == "stopsdm1") {
    agent->stopSdm1();
  } else if (action == "startsdm2") {
    agent->startZav2(mode.isEmpty() ? QStringLiteral("1") : mode);
  } else if (action == "stopsdm2") {
    agent->stopZav2();
  } else if (action == "setsdm2mode") {
    agent->setZav2Mode(mode);
  } else {
    return false;
  }
  // The commands are not confirmed; the two starts that wait hand on the answer.
  answer(response, withStatus ? ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Status"), status)
                              : ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
  return true;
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
