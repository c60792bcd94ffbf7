#include "DiagController.h"

#include <QFile>
#include <QFileInfo>

#include "ControllerSupport.h"
#include "UVCZudManager.h"

using namespace webapi;

namespace {

// Serves a file that the executor named. The path comes back through the
// command path, so only a regular file of the expected name is served: a
// stray reply, or a link planted in its place, is never handed out.
void answerFile(quarlo::HttpResponse &response, const QString &path, const char *logLine,
                const QString &expectedName, const QByteArray &contentType, bool attachment) {
  qDebug() << logLine << path;
  const QFileInfo info(path);
  QFile file(path);
  const bool expected = !path.isEmpty() && info.isFile() && info.fileName() == expectedName &&
                        QFileInfo(info.canonicalFilePath()).fileName() == expectedName;
  if (!expected || !file.open(QIODevice::ReadOnly)) {
    response.setHeader("Content-Type", "text/html; charset=ISO-8859-1");
    response.setStatus(404, "File not found!");
    response.write("404 File not found", true);
    return;
  }
  response.setHeader("Content-Type", contentType);
  if (attachment)
    response.setHeader("Content-Disposition",
                       QStringLiteral("attachment; filename=\"%1\"").arg(info.fileName()).toUtf8());
  response.write(file.readAll(), true);
}

void answerUtf8(quarlo::HttpResponse &response, const QString &json) {
  response.setHeader("Content-Type", "application/json;charset=UTF-8");
  response.write(json.toUtf8(), true);
  qDebug().noquote() << "[agent]" + json;
}

} // namespace

void DiagController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (!agent->checkAccess(request, response))
    return;
  const QByteArray action = actionWord(request);
  const QString uvcId = agent->getCurrentUvcId();

  if (action == "getlog" || action == "hmgetlog") {
    const bool device = action == "hmgetlog";
    if (device && UVCZudManager::getInstance()->remoteFirmwareUpdating) {
      qDebug() << "\033[91m" << "FW is updateing, unable to run hmgetlog!!" << "\033[0m";
      return answer(response, QStringLiteral("BUSY"), false);
    }
    const QString devid = textParameter(request, "devid");
    if (holdsSeparator(devid))
      return rejectParameter(response);
    const QString path = agent->sendCmd(ZudAgent::CMD_GET_APP_LOG,
                                        (device ? QStringLiteral("DEVICE:") : QStringLiteral("SN:")) + devid, 100,
                                        device ? 120000 : 60000);
    if (device)
      answerFile(response, path, "[agent]device log path:", QStringLiteral("fwLog.tar.gz"), "application/gzip", true);
    else
      answerFile(response, path, "[agent]log path:", QStringLiteral("TroubleShooting.zip"), "application/zip", false);
  } else if (action == "getdiagimage") {
    const QString reply = agent->sendCmd(ZudAgent::CMD_GET_DIAGNOSTIC_IMAGE, uvcId, 100, 5000);
    const QString path = reply.contains(QLatin1Char(',')) ? reply.section(QLatin1Char(','), 1, 1) : reply;
    answerFile(response, path, "[agent]image path:", QStringLiteral("device.svg"), "image/svg+xml", false);
  } else if (action == "getdiagcount") {
    const QString reply = agent->sendCmd(ZudAgent::CMD_GET_DIAGNOSTIC_COUNT, uvcId, 100, 5000);
    // A count that never came is not a count of zero devices.
    if (reply.isEmpty())
      return answerUtf8(response, ZudAgent::makeJsonReply(QStringLiteral("ERROR_WITH_NORESULT"), false));
    answerUtf8(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("DiagnosticCount"), reply));
  } else if (action == "startrecaudio") {
    if (answeredBusy(response))
      return;
    QString id = textParameter(request, "UVCID");
    if (id.isEmpty())
      id = uvcId;
    if (holdsSeparator(id))
      return rejectParameter(response);
    const QString reply = agent->sendCmd(ZudAgent::CMD_REC_AUDIO_START, id, 1, 3000);
    if (reply == QLatin1String("FAIL"))
      answer(response, QStringLiteral("FAIL"), false);
    else if (reply == QLatin1String("BUSY"))
      answer(response, QStringLiteral("BUSY"), false);
    else if (reply == QLatin1String("NODEVICE"))
      answer(response, QStringLiteral("NO_DEVICE"), false);
    else if (reply.isEmpty())
      answer(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
    else
      answer(response, QStringLiteral("OK"), true);
  } else if (action == "stoprecaudio" || action == "stopplayaudio") {
    if (answeredBusy(response))
      return;
    agent->sendCmd(action == "stoprecaudio" ? ZudAgent::CMD_REC_AUDIO_STOP : ZudAgent::CMD_PLAY_AUDIO_STOP, QString(),
                   0, 3000);
    answer(response, QStringLiteral("OK"), true);
  } else if (action == "startplayaudio") {
    if (answeredBusy(response))
      return;
    const QString reply = agent->sendCmd(ZudAgent::CMD_PLAY_AUDIO_START, QString(), 1, 3000);
    if (reply == QLatin1String("FAIL"))
      answer(response, QStringLiteral("FAIL"), false);
    else if (reply == QLatin1String("NOFILE"))
      answer(response, QStringLiteral("NO_FILE"), false);
    else if (reply.isEmpty())
      answer(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
    else
      answer(response, QStringLiteral("OK"), true);
  } else if (action == "pairbtdev" || action == "unpairbtdev") {
    if (answeredBusy(response))
      return;
    agent->sendCmd(action == "pairbtdev" ? ZudAgent::CMD_PAIR_BTDEVICE : ZudAgent::CMD_UNPAIR_BTDEVICE, uvcId, 0,
                   3000);
    answer(response, QStringLiteral("OK"), true);
  } else if (action == "getbtdevname") {
    const QString reply = agent->sendCmd(ZudAgent::CMD_GET_PAIRED_BTDEVICE, uvcId, 10, 3000);
    QString name;
    if (reply.contains(QLatin1Char(',')) && reply.contains(QLatin1String("getbtdevname")))
      name = reply.section(QLatin1Char(','), 2, 2);
    if (name.isEmpty())
      return answerUtf8(response, ZudAgent::makeJsonReply(QStringLiteral("NO_PAIRED_DEVICE"), false));
    answerUtf8(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("BTDevice"), name));
  } else if (action == "getbtstate") {
    const QString support = agent->sendCmd(ZudAgent::CMD_GET_BT_SUPPORT, uvcId, 100, 3000);
    if (!support.contains(QLatin1Char(',')))
      return answer(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
    if (support.section(QLatin1Char(','), 1, 1) != QLatin1String("1"))
      return answer(response,
                    ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("State"), QStringLiteral("NoSupport")));
    const QString link = agent->sendCmd(ZudAgent::CMD_GET_BT_LINK_STATE, uvcId, 100, 3000);
    if (!link.contains(QLatin1Char(',')))
      return answer(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
    const bool linked = link.section(QLatin1Char(','), 1, 1) == QLatin1String("1");
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("State"),
                                             linked ? QStringLiteral("Linked") : QStringLiteral("Unlinked")));
  } else if (action == "setbtstate") {
    const QString linked = textParameter(request, "linked");
    if (linked != QLatin1String("1") && linked != QLatin1String("0"))
      return answer(response, QStringLiteral("ERROR_PARAMETERS"), false);
    if (answeredBusy(response))
      return;
    agent->sendCmd(ZudAgent::CMD_SET_BT_LINK_STATE, QStringLiteral("%1,%2").arg(uvcId).arg(linked.toInt()), 0, 3000);
    answer(response, QStringLiteral("OK"), true);
  } else {
    answerUnknownAction(request, response, "diag");
  }
}
