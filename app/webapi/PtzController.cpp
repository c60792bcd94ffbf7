#include "PtzController.h"

#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "PtzThread.h"
#include "WebApiReply.h"
#include "ZudAgent.h"

namespace {

// The press and release actions, in the order of the repeat thread's record.
const char *const kMoves[] = {"left", "right", "up", "down", "zoomin", "zoomout",
                              nullptr /* zoom value */, "upleft", "downright", "upright", "downleft"};

} // namespace

PtzController::PtzController(PtzThread *ptzThread, int presetId, int bufferId, const QByteArray *image,
                             const QString &cameraId)
    : ptzThread(ptzThread), presetId(presetId), bufferId(bufferId), image(image), cameraId(cameraId) {}

bool PtzController::pressOrRelease(const QByteArray &action) {
  if (action.size() < 2 || (!action.endsWith('0') && !action.endsWith('1')))
    return false;
  const QByteArray move = action.left(action.size() - 1);
  const bool press = action.endsWith('1');
  int values[11] = {};
  bool known = false;
  for (int i = 0; i < 11; ++i) {
    if (kMoves[i] && move == kMoves[i]) {
      known = true;
      if (press)
        values[i] = i < 4 ? kStraightMoveMs : kZoomOrDiagonalMs;
    }
  }
  if (!known)
    return false;
  ptzThread->setAction(cameraId, !press, values[0], values[1], values[2], values[3], values[4], values[5],
                       values[6], values[7], values[8], values[9], values[10]);
  return true;
}

void PtzController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QByteArray action = request.getParameter("action");
  if (action == "show") {
    if (!agent->checkAccess(request, response))
      return;
    response.setHeader("Content-Type", "image/jpeg");
    response.setHeader("preset-index", presetId);
    response.setHeader("camera-id", cameraId.toUtf8());
    response.setHeader("camera-status", image ? "OK" : "FAIL");
    response.write(image ? *image : QByteArray(), true);
    return;
  }
  if (action == "getpresetimage") {
    if (!agent->checkAccess(request, response))
      return;
    agent->sendCmd(ZudAgent::CMD_GET_PRESET_IMAGE,
                   QStringLiteral("%1,%2,%3").arg(agent->getCurrentUvcId()).arg(presetId).arg(bufferId), 0, 3000);
    writeJsonReply(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    return;
  }
  if (action.endsWith('0') || action.endsWith('1')) {
    if (!agent->checkAccess(request, response))
      return;
    const QString busyReply = agent->getBusyReply();
    if (!busyReply.isEmpty()) {
      writeJsonReply(response, busyReply);
      return;
    }
    if (pressOrRelease(action)) {
      writeJsonReply(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
      return;
    }
  }
  answerNotImplemented(request, response, "ptz");
}
