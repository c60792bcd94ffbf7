#include "RequestMapper.h"

#include <QDebug>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>
#include <quarlo/staticfilecontroller.h>

#include "AudioController.h"
#include "ControllerSupport.h"
#include "DiagController.h"
#include "HttpServer.h"
#include "ListController.h"
#include "MiscController.h"
#include "PtzController.h"
#include "SettingController.h"
#include "UpdateController.h"
#include "VideoController.h"
#include "ZudAgent.h"

namespace {

// A notice that arrived on this connection thread before its request was
// routed; it is acted on only for a firmware upload that has passed the
// access check.
thread_local QString pendingNotice;

int intParameter(quarlo::HttpRequest &request, const char *name) {
  return request.getParameter(name).toInt(); // missing or unreadable: 0
}

// Whether the request is one of the two firmware uploads, the only uploads
// that keep the program from quitting while they start an update.
bool isFirmwareUpload(quarlo::HttpRequest &request) {
  if (!request.getPath().startsWith("/update"))
    return false;
  const QByteArray action = webapi::actionWord(request);
  return action == "fwmanualupdate" || action == "hmispmanual";
}

// Whether the request's handler refuses a peer that may not use the API
// whatever the request's body holds. Every API path checks access before it
// reads a parameter, but for "/list" the account actions and the
// application state, which have no check. A "/list" request whose action
// is not in its query is judged by its handler once its body, bounded as a
// form, has been read.
bool checksAccessWhateverTheBody(quarlo::HttpRequest &request) {
  const QByteArray path = request.getPath();
  if (path.startsWith("/list")) {
    const QByteArray action = webapi::actionWord(request);
    return !action.isEmpty() && !ListController::isOpenAction(action);
  }
  if (path.startsWith("/ptz")) // showing no preset image answers nothing, unchecked
    return !(request.getParameter("action") == "getpresetimage" && intParameter(request, "presetid") == -1);
  for (const char *prefix : {"/video", "/audio", "/setting", "/update", "/diag", "/misc"})
    if (path.startsWith(prefix))
      return true;
  return false; // the static files
}

} // namespace

quarlo::HttpRequestHandler::Body RequestMapper::admitHead(quarlo::HttpRequest &request,
                                                          quarlo::HttpResponse &response) {
  if (checksAccessWhateverTheBody(request) && !ZudAgent::getInstance()->checkAccess(request, response))
    return Body::Refused;
  // Only a firmware upload by a peer that may use the API has a use for a
  // large body; every other body is a form, held in memory and never stored.
  return isFirmwareUpload(request) ? Body::Upload : Body::Form;
}

RequestMapper::RequestMapper(QObject *parent, PtzThread *ptzThread)
    : quarlo::HttpRequestHandler(parent), ptzThread(ptzThread) {
  for (auto &wanted : streamFrameWanted)
    wanted = true;
  qDebug() << "[agent]RequestMapper: created";
}

RequestMapper::~RequestMapper() { qDebug() << "[agent]RequestMapper: deleted"; }

void RequestMapper::serviceNotice(const QString &notice) { pendingNotice = notice; }

void RequestMapper::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  const QByteArray path = request.getPath();
  const QString notice = std::exchange(pendingNotice, QString());
  if (!notice.isEmpty() && isFirmwareUpload(request) && ZudAgent::getInstance()->accessRefusal(request).isEmpty())
    UpdateController().serviceNotice(notice);

  if (path.startsWith("/list")) {
    ListController().service(request, response);
  } else if (path.startsWith("/ptz")) {
    servePtz(request, response);
  } else if (path.startsWith("/video")) {
    serveVideo(request, response);
  } else if (path.startsWith("/audio")) {
    AudioController().service(request, response);
  } else if (path.startsWith("/setting")) {
    SettingController().service(request, response);
  } else if (path.startsWith("/update")) {
    UpdateController().service(request, response);
  } else if (path.startsWith("/diag")) {
    DiagController().service(request, response);
  } else if (path.startsWith("/misc")) {
    MiscController().service(request, response);
  } else if (quarlo::StaticFileController *files = HttpServer::staticFiles()) {
    files->service(request, response);
  } else {
    response.setStatus(404);
  }
}

QString RequestMapper::currentCameraId() const {
  QMutexLocker lock(&cameraIdLock);
  return cameraId;
}

void RequestMapper::setCameraId(const QString &id) {
  QMutexLocker lock(&cameraIdLock);
  cameraId = id;
}

void RequestMapper::servePtz(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  const int presetId = intParameter(request, "presetid");
  const int b = intParameter(request, "bufferid");
  const QByteArray action = request.getParameter("action");
  // A buffer id from the request that names no buffer gets no image.
  const bool validBuffer = b >= 0 && b < kPresetBuffers;
  if (action == "show") {
    QMutexLocker lock(&presetLock);
    Buffer *buffer = validBuffer ? &presetImage[b] : nullptr;
    const QByteArray *image = buffer && buffer->present ? &buffer->bytes : nullptr;
    PtzController(ptzThread, validBuffer ? presetImageId[b] : 0, b, image, currentCameraId())
        .service(request, response);
    if (buffer)
      *buffer = Buffer(); // each stored image is delivered once
    return;
  }
  if (action == "getpresetimage" && presetId == -1)
    return;
  // Only showing reads the preset images (the controller reads the action up
  // to a NUL). The other actions run side by side: the agent pairs each
  // reply with its own request, and holding the lock over a command's round
  // trip to the core would queue every PTZ request behind the one waiting.
  const int nul = action.indexOf('\0');
  if (nul >= 0 && action.left(nul) == "show") {
    QMutexLocker lock(&presetLock);
    const QByteArray *image = validBuffer && presetImage[b].present ? &presetImage[b].bytes : nullptr;
    PtzController(ptzThread, presetId, b, image, currentCameraId()).service(request, response);
    return;
  }
  PtzController(ptzThread, presetId, b, nullptr, currentCameraId()).service(request, response);
}

void RequestMapper::serveVideo(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  const QString action = QString::fromUtf8(request.getParameter("action"));
  if (action.contains(QLatin1String("show"))) {
    const int s = request.getParameter("streamindex") == "1" ? 1 : 0;
    QMutexLocker lock(&streamLock);
    const Buffer &frame = streamFrame[s];
    VideoController(currentCameraId(), s, frame.present ? &frame.bytes : nullptr, &streamFrameWanted[s])
        .service(request, response);
    return;
  }
  VideoController(currentCameraId(), 0, nullptr, &streamFrameWanted[0]).service(request, response);
}

void RequestMapper::setStreamFrame(const QString &id, int stream, const char *data, int size, int force) {
  if (stream < 0 || stream >= kStreams || size < 0 || (size > 0 && !data))
    return;
  QMutexLocker lock(&streamLock);
  if (!force && !streamFrameWanted[stream])
    return;
  setCameraId(id);
  streamFrameWanted[stream] = false;
  streamFrame[stream].bytes = QByteArray(data, size);
  streamFrame[stream].present = true;
}

void RequestMapper::setPresetImage(const QString &id, int buffer, int presetId, const char *data, int size) {
  if (buffer < 0 || buffer >= kPresetBuffers || size < 0 || (size > 0 && !data)) {
    qDebug() << "[agent]preset image for buffer" << buffer << "dropped";
    return;
  }
  QMutexLocker lock(&presetLock);
  setCameraId(id);
  if (size != 0)
    presetImageId[buffer] = presetId;
  presetImage[buffer].bytes = QByteArray(data, size);
  presetImage[buffer].present = true;
}
