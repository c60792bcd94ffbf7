#include "MiscController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "ProcessRunner.h"
#include <QRegularExpression>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QUrl>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "AppLog.h"
#include "ControllerSupport.h"
#include "IfIniSettings.h"

using namespace webapi;

namespace {

constexpr int kCommandTimeoutMs = 3000;

QString nowKey() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")); }

// A reply built member by member in the shape of the agent's JSON reply.
QString replyText(const QString &reason, bool result, const QJsonObject &members = QJsonObject()) {
  QJsonObject object = members;
  object.insert(QStringLiteral("Key"), nowKey());
  object.insert(QStringLiteral("Reason"), reason);
  object.insert(QStringLiteral("Result"), result);
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// A helper program is taken only from beside this program, never from the
// current folder, and only when nobody else may rewrite it.
QString findBesideProgram(const QStringList &relativePaths) {
  const QString appDir = QCoreApplication::applicationDirPath();
  for (const QString &relative : relativePaths) {
    const QFileInfo info(QDir::cleanPath(QDir(appDir).absoluteFilePath(relative)));
    if (!info.exists() || !info.isFile() || !info.isExecutable())
      continue;
    if (info.permission(QFileDevice::WriteGroup) || info.permission(QFileDevice::WriteOther)) {
      qWarning() << "[agent]refusing a program that others may write:" << info.absoluteFilePath();
      continue;
    }
    return info.absoluteFilePath();
  }
  return QString();
}

struct FlagWord {
  int bit;
  const char *reason;
};
const FlagWord kCodeFlags[] = {{0x100, "NO_CODE_ERR"},    {0x200, "NO_VURI_ERR"},   {0x400, "ZOOM_OUT_ERR"},
                               {0x800, "ZOOM_IN_ERR"},    {0x1000, "RECL_DFT_ERR"}, {0x2000, "CODE_SID_ERR"},
                               {0x4000, "CODE_ROLL_ERR"}, {0x20, "CODE_SID_WRN"},   {0x80, "ZOOM_IN_WRN"},
                               {0x10, "WLL_LOS_WRN"},     {0x40, "RECL_DFT_WRN"}};

} // namespace

// ---- dispatch ---------------------------------------------------------------------

void MiscController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (!agent->checkAccess(request, response))
    return;
  const QByteArray action = actionWord(request);

  if (action == "startac" || action == "stopac" || action == "setacside") {
    if (answeredBusy(response))
      return;
    if (action == "setacside")
      agent->sendCmd(ZudAgent::CMD_SET_SORNAC_SIDE, textParameter(request, "side"), 0, kCommandTimeoutMs);
    else
      agent->sendCmd(action == "startac" ? ZudAgent::CMD_START_SORNAC : ZudAgent::CMD_STOP_SORNAC, QString(), 0,
                     kCommandTimeoutMs);
    answer(response, QStringLiteral("OK"), true);
  } else if (action == "getaccodestatus" || action == "getacsornbounding" || action == "getacsornresult") {
    serveZivuQuery(action, response);
  } else if (action == "addaudit") {
    const QStringList fields = {textParameter(request, "name"), textParameter(request, "value"),
                                textParameter(request, "oldvalue")};
    // A comma inside one text would forge the record's other fields.
    if (std::any_of(fields.begin(), fields.end(), holdsSeparator))
      return rejectParameter(response);
    if (answeredBusy(response))
      return;
    agent->sendCmd(ZudAgent::CMD_ADD_AUDIT, fields.join(QLatin1Char(',')), 0, kCommandTimeoutMs);
    answer(response, QStringLiteral("OK"), true);
  } else if (action == "set3rdpartysystemcontrol") {
    const bool allow = textParameter(request, "allow").toInt() != 0;
    const QString url = textParameter(request, "url").trimmed();
    IfIniSettings settings;
    settings.setOrganization(QStringLiteral("Vuri_Voda"));
    settings.setValue(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"),
                      QStringLiteral("AllowControl3rdPartySystem"), allow);
    settings.setValue(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"), QStringLiteral("ThirdPartySystemURL"),
                      url);
    const QString json = ZudAgent::makeJsonReply(QStringLiteral("OK"), true);
    writeJsonReply(response, json);
    qDebug().noquote() << "[agent]set3rdpartysystemcontrol allow:" << (allow ? "true" : "false") << "url:" << url
                       << json;
  } else if (action == "get3rdpartysystemcontrol") {
    IfIniSettings settings;
    settings.setOrganization(QStringLiteral("Vuri_Voda"));
    const bool allow = settings
                           .value(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"),
                                  QStringLiteral("AllowControl3rdPartySystem"), false)
                           .toBool();
    const QString url = settings
                            .value(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"),
                                   QStringLiteral("ThirdPartySystemURL"), QString())
                            .toString();
    answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Allow"), allow,
                                             QStringLiteral("URL"), url));
  } else if (action == "startacapp" || action == "stopacapp") {
    serveAcApp(action == "startacapp", request, response);
  } else if (action == "startts" || action == "stopts" || action == "connectts" || action == "disconnectts" ||
             action == "gettsstate" || action == "inputcode" || action == "cancelts" || action == "reconnectts") {
    serveShare(action, request, response);
  } else if (action == "enablevcamdriver" || action == "disablevcamdriver" || action == "enablevaudiodriver" ||
             action == "disablevaudiodriver" || action == "vdevicedriverstatus") {
    serveDriver(action, request, response);
  } else if (action == "startauditmanager") {
    startAuditViewer(response);
  } else {
    answerUnknownAction(request, response, "misc");
  }
}

// ---- speakerphone auto-calibration queries -------------------------------------------

void MiscController::serveZivuQuery(const QByteArray &action, quarlo::HttpResponse &response) {
  const int cmd = action == "getaccodestatus"     ? ZudAgent::CMD_GET_SORNAC_STATUS
                  : action == "getacsornbounding" ? ZudAgent::CMD_GET_SORNAC_ZIVU_EDGE
                                                  : ZudAgent::CMD_GET_SORNAC_RESULT;
  const QString r = ZudAgent::getInstance()->sendCmd(cmd, QString(), 1, kCommandTimeoutMs);
  qDebug().noquote() << QStringLiteral("[agent]%1:").arg(QString::fromLatin1(action)) << r;
  // No answer and a failed calibration are failures, not results.
  if (r.isEmpty())
    return answer(response, replyText(QStringLiteral("ERROR_WITH_NORESULT"), false));
  if (r == QLatin1String("FAIL"))
    return answer(response, replyText(QStringLiteral("FAIL"), false));
  const QStringList f = r.split(QLatin1Char(','));
  QJsonObject members;
  if (action == "getaccodestatus") {
    QString reason = QStringLiteral("OK");
    int state = 0;
    QJsonObject bounding;
    if (f.size() >= 2) {
      state = f.at(0).toInt();
      const int flags = f.at(1).toInt();
      for (const FlagWord &flag : kCodeFlags) {
        if (flags & flag.bit) {
          reason = QString::fromLatin1(flag.reason);
          break;
        }
      }
      for (int k = 1; k <= 4 && 2 * k + 1 < f.size(); ++k) {
        bounding.insert(QStringLiteral("x%1").arg(k), f.at(2 * k).toInt());
        bounding.insert(QStringLiteral("y%1").arg(k), f.at(2 * k + 1).toInt());
      }
    }
    members.insert(QStringLiteral("State"), state);
    members.insert(QStringLiteral("CodeBounding"), bounding);
    return answer(response, replyText(reason, true, members));
  }
  if (action == "getacsornbounding") {
    qDebug() << "[agent]getacsornbounding list size:" << f.size();
    if (f.size() < 16)
      return answer(response, replyText(QStringLiteral("ERROR_WITH_NORESULT"), false));
    QJsonObject bounding;
    for (int k = 1; k <= 8; ++k) {
      bounding.insert(QStringLiteral("x%1").arg(k), f.at(2 * k - 2).toInt());
      bounding.insert(QStringLiteral("y%1").arg(k), f.at(2 * k - 1).toInt());
    }
    members.insert(QStringLiteral("ZivuBounding"), bounding);
    return answer(response, replyText(QStringLiteral("OK"), true, members));
  }
  if (f.size() < 8)
    return answer(response, replyText(QStringLiteral("ERROR_WITH_NORESULT"), false));
  const char *names[] = {"X", "Y", "Z", "OP", "Tilt", "L", "Distance", "Pan"};
  QJsonObject result;
  for (int i = 0; i < 8; ++i)
    result.insert(QString::fromLatin1(names[i]), f.at(i).toDouble());
  members.insert(QStringLiteral("ZivuResult"), result);
  answer(response, replyText(QStringLiteral("OK"), true, members));
}

// ---- calibration service ---------------------------------------------------------------

QString MiscController::findAcAppExecutable() {
  const QString bundle = QStringLiteral("VuriACApp.app/Contents/MacOS/VuriACApp");
  return findBesideProgram({QStringLiteral("../Resources/") + bundle, bundle, QStringLiteral("VuriACApp")});
}

quint16 MiscController::acAppPort() {
  bool ok = false;
  const uint port = qEnvironmentVariable("VURI_ACAPP_PORT").toUInt(&ok);
  return ok && port > 0 && port < 65536 ? quint16(port) : quint16(36690);
}

bool MiscController::acAppArguments(const QString &qrnum, const QStringList &serials, QStringList *arguments,
                                    int *targetCount) {
  bool isNumber = false;
  const int requested = qrnum.trimmed().toInt(&isNumber, 10);
  const int count = isNumber ? std::clamp(requested, 1, 5) : 5;
  QStringList args = {QStringLiteral("--no-browser"), QStringLiteral("--qrnum"), QString::number(count)};
  // Serial numbers become process arguments: only the maker's form passes.
  static const QRegularExpression serialForm(QStringLiteral("^W?\\d+$"));
  for (int i = 0; i < serials.size() && i < 3; ++i) {
    const QString serial = serials.at(i).trimmed();
    if (serial.isEmpty())
      continue;
    if (!serialForm.match(serial).hasMatch())
      return false;
    args << QStringLiteral("--sn%1").arg(i + 1) << serial;
  }
  if (acAppPort() != 36690)
    args << QStringLiteral("--http-port") << QString::number(acAppPort()) << QStringLiteral("--mjpeg-base-port")
         << QStringLiteral("0");
  *arguments = args;
  *targetCount = count;
  return true;
}

bool MiscController::waitReply(const QString &url, QByteArray *body, bool *unreachable) {
  // The calibration helper listens on this machine. The handler's own
  // thread waits on the socket for 800 ms at most, without an event loop.
  if (unreachable)
    *unreachable = false;
  const QUrl target(url);
  const QDeadlineTimer deadline(800);
  QTcpSocket socket;
  socket.connectToHost(target.host(), quint16(target.port(80)));
  if (!socket.waitForConnected(int(deadline.remainingTime()))) {
    if (unreachable)
      *unreachable = socket.error() == QAbstractSocket::ConnectionRefusedError;
    return false;
  }
  socket.write("GET " + target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
               " HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  QByteArray reply;
  int headerEnd = -1;
  qint64 length = -1;
  // Until the helper closes, or the body its header announces is in.
  while (!deadline.hasExpired()) {
    const bool more = socket.waitForReadyRead(int(deadline.remainingTime()));
    reply += socket.readAll();
    if (headerEnd < 0 && (headerEnd = reply.indexOf("\r\n\r\n")) >= 0) {
      for (const QByteArray &line : reply.left(headerEnd).split('\n'))
        if (line.toLower().startsWith("content-length:"))
          length = line.mid(15).trimmed().toLongLong();
    }
    if (headerEnd >= 0 && length >= 0 && reply.size() - headerEnd - 4 >= length)
      break;
    if (!more && socket.state() != QAbstractSocket::ConnectedState)
      break;
  }
  const bool complete = headerEnd >= 0 && (length < 0 ? socket.state() != QAbstractSocket::ConnectedState
                                                      : reply.size() - headerEnd - 4 >= length);
  if (!complete)
    return false;  // out of time, as a helper that does not answer
  // "HTTP/1.x 200 OK"
  const QList<QByteArray> status = reply.left(reply.indexOf("\r\n")).split(' ');
  const int code = status.size() > 1 ? status.at(1).toInt() : 0;
  if (body)
    *body = reply.mid(headerEnd + 4, length < 0 ? -1 : int(length));
  return code >= 200 && code <= 299;
}

bool MiscController::waitAcAppReady(int count, int timeoutMs) {
  const QString url = QStringLiteral("http://localhost:%1/misc?action=getappstatus").arg(acAppPort());
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    QByteArray body;
    if (waitReply(url, &body)) {
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(body, &error);
      const QJsonObject object = document.object();
      if (error.error == QJsonParseError::NoError && document.isObject() &&
          object.value(QStringLiteral("Result")) == QJsonValue(true) &&
          object.value(QStringLiteral("Reason")) == QJsonValue(QStringLiteral("OK")) &&
          object.value(QStringLiteral("QrTargetCount")).isDouble() &&
          object.value(QStringLiteral("QrTargetCount")).toDouble() == count)
        return true;
    }
    // Nothing of this handler's thread needs to run meanwhile: each try
    // makes its own request.
    QThread::msleep(200);
  }
  return false;
}

void MiscController::serveAcApp(bool start, quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  if (!start) {
    QByteArray body;
    bool unreachable = false;
    const bool ok =
        waitReply(QStringLiteral("http://localhost:%1/misc?action=closeapp").arg(acAppPort()), &body, &unreachable);
    // With no service running there is nothing to close: that is no failure.
    const QString json = ok || unreachable ? ZudAgent::makeJsonReply(QStringLiteral("OK"), true)
                                           : ZudAgent::makeJsonReply(QStringLiteral("FAIL"), false);
    writeJsonReply(response, json);
    qDebug().noquote() << "[agent]stopacapp"
                       << "closeapp request" << ok << "body" << QString::fromUtf8(body.left(128)) << json;
    return;
  }
  QStringList arguments;
  int count = 5;
  if (!acAppArguments(textParameter(request, "qrnum"),
                      {textParameter(request, "sn1"), textParameter(request, "sn2"), textParameter(request, "sn3")},
                      &arguments, &count))
    return rejectParameter(response);
  const QString program = findAcAppExecutable();
  qint64 pid = 0;
  bool ok = false;
  if (!program.isEmpty() &&
      vuri::sys::startDetached(program, arguments, QFileInfo(program).absolutePath(), &pid))
    ok = waitAcAppReady(count);
  const QString json = ZudAgent::makeJsonReply(ok ? QStringLiteral("OK") : QStringLiteral("FAIL"), ok);
  writeJsonReply(response, json);
  qDebug().noquote() << "[agent]startacapp"
                     << "path" << program << "args" << arguments.join(QLatin1Char(' ')) << "pid" << pid << json;
}

// ---- screen share ----------------------------------------------------------------------

void MiscController::serveShare(const QByteArray &action, quarlo::HttpRequest &request,
                                quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "gettsstate") {
    const QString state = agent->sendCmd(ZudAgent::CMD_GET_TS_STATE, QString(), 1, kCommandTimeoutMs);
    if (state != QLatin1String("DISCOVERING")) {
      // The web UI shows the receiver's code from this answer; the log does not.
      const auto reply = [](const QString &s) {
        return ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("State"), s);
      };
      writeJsonReply(response, reply(state));
      qDebug().noquote() << "[agent]" + reply(ZudAgent::shareStateForLog(state));
      return;
    }
    const QStringList fields =
        agent->sendCmd(ZudAgent::CMD_GET_TS_SERVER_LIST, QString(), 1, kCommandTimeoutMs).split(QLatin1Char(','));
    const int count = fields.size() / 2;
    QJsonArray list;
    for (int i = 0; i < count; ++i)
      list.append(QJsonObject{{QStringLiteral("ServerName"), fields.at(2 * i)},
                              {QStringLiteral("IpAddress"), fields.at(2 * i + 1)}});
    QJsonObject members{{QStringLiteral("State"), state},
                        {QStringLiteral("Count"), count},
                        {QStringLiteral("DiscoverList"), list}};
    return answer(response, replyText(QStringLiteral("OK"), true, members));
  }
  if (action == "inputcode") {
    const QString r = agent->sendCmd(ZudAgent::CMD_INPUT_TS_CODE, textParameter(request, "code"), 1, kCommandTimeoutMs);
    return r == QLatin1String("OK") ? answer(response, QStringLiteral("OK"), true)
                                    : answer(response, QStringLiteral("Failed"), false);
  }
  if (answeredBusy(response))
    return;
  int cmd = ZudAgent::CMD_START_TS;
  QString args;
  if (action == "stopts")
    cmd = ZudAgent::CMD_STOP_TS;
  else if (action == "disconnectts")
    cmd = ZudAgent::CMD_DISCONNECT_TS;
  else if (action == "cancelts")
    cmd = ZudAgent::CMD_CANCEL_TS;
  else if (action == "reconnectts")
    cmd = ZudAgent::CMD_RECONNECT_TS;
  else if (action == "connectts") {
    cmd = ZudAgent::CMD_CONNECT_TS;
    args = textParameter(request, "ipaddr");
  }
  agent->sendCmd(cmd, args, 0, kCommandTimeoutMs);
  answer(response, QStringLiteral("OK"), true);
}

// ---- virtual device drivers ------------------------------------------------------------

void MiscController::serveDriver(const QByteArray &action, quarlo::HttpRequest &request,
                                 quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "vdevicedriverstatus") {
    const QString type = textParameter(request, "type");
    int status = 0;
    if (type == QLatin1String("enabled") || type == QLatin1String("installed"))
      status = agent
                   ->sendCmd(ZudAgent::CMD_GET_VC_INSTALLED,
                             type == QLatin1String("enabled") ? QStringLiteral("VDeviceEnabled")
                                                              : QStringLiteral("VDeviceInstalled"),
                             1, kCommandTimeoutMs)
                   .toInt();
    return answer(response,
                  ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("VDeviceStatus"), status));
  }
  const int type = action.contains("vcam") ? 0 : 1;
  const bool enable = action.startsWith("enable");
  QString reply = QStringLiteral("OK");
  // A choice that could not be stored is a failure, for every switch.
  const bool stored = agent->setVDeviceDriver(type, enable, action == "enablevaudiodriver" ? nullptr : &reply);
  answer(response, stored ? reply : QStringLiteral("FAIL"), stored);
}

// ---- audit viewer ------------------------------------------------------------------------

QString MiscController::findAuditViewerExecutable() {
  const QString bundle = QStringLiteral("Scrivel.app/Contents/MacOS/Scrivel");
  return findBesideProgram({QStringLiteral("../Library/LaunchServices/") + bundle, bundle, QStringLiteral("Scrivel")});
}

void MiscController::startAuditViewer(quarlo::HttpResponse &response) {
  const QString program = findAuditViewerExecutable();
  // The user's audit configuration names the folder the program writes;
  // the product's file beside the program names the product only.
  QString config = QDir::cleanPath(appDataFolder() + QStringLiteral("/audit.ini"));
  if (!QFileInfo::exists(config))
    config = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/auditconfig.ini"));
  QStringList arguments;
  if (QFileInfo::exists(config))
    arguments << QStringLiteral("--audit-config") << config;
  const bool started = !program.isEmpty() && vuri::sys::startDetached(program, arguments);
  // A viewer that did not start is a failure.
  answer(response, started ? QStringLiteral("OK") : QStringLiteral("FAIL"), started);
}
