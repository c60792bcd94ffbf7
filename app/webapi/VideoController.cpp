#include "VideoController.h"

#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "WebApiReply.h"
#include "ZudAgent.h"

VideoController::VideoController(const QString &cameraId, int streamIndex, const QByteArray *snapshot,
                                 std::atomic<bool> *frameWanted)
    : cameraId(cameraId), streamIndex(streamIndex), snapshot(snapshot), frameWanted(frameWanted) {}

void VideoController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  if (!request.getParameter("action").contains("show")) {
    answerNotImplemented(request, response, "video");
    return;
  }
  if (!ZudAgent::getInstance()->checkAccess(request, response))
    return;
  response.setHeader("Content-Type", "image/jpeg");
  response.setHeader("camera-id", cameraId.toUtf8());
  response.setHeader("stream-index", streamIndex);
  response.setHeader("camera-status", snapshot ? "OK" : "FAIL");
  response.write(snapshot ? *snapshot : QByteArray(), true);
  *frameWanted = true;
}
