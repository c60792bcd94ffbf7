#include "ListController.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "BigData.h"
#include "DBTool.h"
#include "LoginPacer.h"
#include "RestartMarker.h"
#include "UVCZudManager.h"
#include "WebApiReply.h"
#include "ZudAgent.h"

namespace {

constexpr int kUserProcessEvent = 0x11000002;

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

QString indented(const QJsonObject &object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString reply(const char *reason, bool result, const QString &name1 = QString(),
              const QJsonValue &value1 = QJsonValue(), const QString &name2 = QString(),
              const QJsonValue &value2 = QJsonValue(), const QString &name3 = QString(),
              const QJsonValue &value3 = QJsonValue()) {
  return ZudAgent::makeJsonReply(QString::fromLatin1(reason), result, name1, value1, name2, value2, name3, value3);
}

// The web page of this machine: a loopback peer that names this machine in
// its Host header (a page of another site reaching us through a rebound
// name is not the local web UI).
bool isLocalPage(const quarlo::HttpRequest &request) {
  if (!request.getPeerAddress().isLoopback())
    return false;
  const QByteArray host = request.getHeader("Host");
  if (host.isEmpty())
    return true;
  QByteArray name = host.startsWith('[') ? host.left(host.indexOf(']') + 1) : host.left(host.lastIndexOf(':'));
  if (!host.startsWith('[') && host.lastIndexOf(':') < 0)
    name = host;
  name = name.toLower();
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

const char *const kAccountActions[] = {"login",   "checksession", "sethmallow", "gethmallow",   "sethmaccount",
                                       "gethmaccount", "hmlogin", "hmlogout",   "showhmsetting"};

// The central-management list's values of cameras seen while no firmware
// update ran, answered while one runs; guarded by hmListLock, which also
// makes "hmgetlist" requests run one after the other.
QMutex hmListLock;
QHash<QString, QString> hmOtaFwVer;
QHash<QString, QString> hmDisplayName;
QHash<QString, QJsonObject> hmCapability;

const OtaFirmwareEntry *matchingFirmware(const QList<OtaFirmwareEntry> &list, const AgentCameraInfo &camera) {
  for (const OtaFirmwareEntry &entry : list)
    if (entry.sectionCode == camera.FwType && entry.productTag == camera.ProductTag)
      return &entry;
  return nullptr;
}

// The first field of a mode answer as a number, 0 when it is none.
int modeNumber(const QString &text) {
  const QChar separator = text.contains(QLatin1Char('|')) ? QLatin1Char('|') : QLatin1Char(',');
  return text.section(separator, 0, 0).toInt();
}

QString field(const QStringList &fields, int i) { return i < fields.size() ? fields.at(i) : QString(); }

} // namespace

ListController::ListController() : analytics(BigData::getInstance()), linkDatabase(DBTool::getInstance()) {}

void ListController::answer(quarlo::HttpResponse &response, const QString &json, bool log) {
  writeJsonReply(response, json);
  if (log)
    qDebug().noquote() << "[agent]" << json;
}

void ListController::report(QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5, QVariant v6) {
  connect(this, &ListController::sendCommand, analytics, &BigData::receiveCommand);
  emit sendCommand(kUserProcessEvent, v1, v2, v3, v4, v5, v6, -1);
  disconnect(this, &ListController::sendCommand, analytics, &BigData::receiveCommand);
}

void ListController::reportDeviceModels() {
  ZudAgent *agent = ZudAgent::getInstance();
  for (const AgentCameraInfo &camera : agent->cameraList())
    report(QStringLiteral("Device Model"), agent->toApiCameraName(camera.UvcId), -1, -1, -1, -1);
}

void ListController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  QByteArray action = request.getParameter("action");
  if (action.indexOf('\0') >= 0)
    action.truncate(action.indexOf('\0'));
  if (serveAccount(action, request, response))
    return;
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "getappstate") {
    static const char *const kStates[] = {"Working", "Updated", "MultiZud"};
    const int state = agent->getListChangeState();
    answer(response, reply("OK", true, QStringLiteral("State"),
                           QString::fromLatin1(kStates[state >= 0 && state <= 2 ? state : 0])));
    return;
  }
  if (!agent->checkAccess(request, response))
    return;
  if (serveDevices(action, request, response) || serveApplication(action, request, response))
    return;
  answerUnknownAction(request, response, "list");
}

// ---- login, page session, central-management account -------------------------

bool ListController::isOpenAction(const QByteArray &action) {
  if (action == "getappstate")
    return true;
  for (const char *word : kAccountActions)
    if (action == word)
      return true;
  return false;
}

bool ListController::serveAccount(const QByteArray &action, quarlo::HttpRequest &request,
                                  quarlo::HttpResponse &response) {
  if (action == "getappstate" || !isOpenAction(action))
    return false;

  ZudAgent *agent = ZudAgent::getInstance();
  const QString peer = request.getPeerAddress().toString();
  if (action == "login" || action == "hmlogin") {
    // One checked guess per delay: a login inside its address's delay is
    // answered as a wrong one when the delay ends, its key unchecked. The
    // delay holds no handler thread: waves of wrong logins from one machine
    // would otherwise take every handler and refuse everybody else.
    LoginPacer &pacer = LoginPacer::shared();
    const LoginPacer::Turn turn = pacer.take(request.getPeerAddress());
    int result = 1; // wrong
    if (turn.check && action == "login") {
      result = agent->login(textParameter(request, "key"), peer) ? 0 : 1;
    } else if (turn.check) {
      // The manager's password is a user's choice: guesses at it from many
      // addresses are paced together too. While the account may not be
      // logged in to at all, nothing is guessed.
      if (!agent->isHalmAllowed() || pacer.takeAccount())
        result = agent->halmLogin(textParameter(request, "account"), textParameter(request, "password"), peer);
      if (result == 0)
        pacer.accountSucceeded();
    }
    if (result == 0)
      pacer.succeeded(request.getPeerAddress());
    else
      response.sendAfter(turn.delayMs);
    if (action == "login") {
      answer(response, result == 0 ? reply("OK", true) : reply("ERROR_KEY", false));
      return true;
    }
    answer(response, result == 0   ? reply("OK", true)
                     : result == 2 ? reply("ERROR_NOTALLOW", false)
                                   : reply("ERROR_ACCOUNT", false));
    return true;
  }
  if (action == "hmlogout") {
    agent->halmLogout(peer);
    answer(response, reply("OK", true));
    return true;
  }

  // The page session and the central-management settings belong to the
  // web page of this machine: another machine could otherwise take the
  // page session, or let itself in as a central manager.
  if (!isLocalPage(request)) {
    qDebug().noquote() << "[agent]" << action << "refused for" << peer;
    answer(response, reply("NOT_LOGIN", false));
    return true;
  }
  if (action == "checksession") {
    const bool ok = agent->checkSession(textParameter(request, "session"));
    answer(response, ok ? reply("OK", true) : reply("Used", false));
    report(QStringLiteral("Razoza Version"), agent->getAppInfo(), -1, -1, -1, -1);
    reportDeviceModels();
  } else if (action == "sethmallow") {
    agent->setHalmAllowed(request.getParameter("allow") == "1");
    answer(response, reply("OK", true));
  } else if (action == "gethmallow") {
    answer(response, reply("OK", true, QStringLiteral("Allow"), agent->isHalmAllowed()));
  } else if (action == "sethmaccount") {
    // "keeppassword=1" keeps the stored password without the page sending
    // the marker word.
    QString password = textParameter(request, "password");
    if (request.getParameter("keeppassword") == "1")
      password = ZudAgent::kKeepPasswordMarker;
    agent->setHalmAccount(textParameter(request, "account"), password);
    answer(response, reply("OK", true));
  } else if (action == "gethmaccount") {
    QString account;
    agent->getHalmAccount(&account, nullptr);
    answer(response, reply("OK", true, QStringLiteral("Account"), account, QStringLiteral("PasswordLength"),
                           agent->halmPasswordLength()));
  } else {
    agent->emitSendMessageThroughWS(QStringLiteral("RestoreJVUI"));
    answer(response, reply("OK", true));
  }
  return true;
}

// ---- device lists, change polling, current camera ----------------------------

bool ListController::serveDevices(const QByteArray &action, quarlo::HttpRequest &request,
                                  quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "getlist") {
    getList(response);
  } else if (action == "hmgetlist") {
    hmGetList(response);
  } else if (action == "listchanged") {
    listChanged(response);
  } else if (action == "set") {
    const QString busy = agent->getBusyReply();
    if (!busy.isEmpty()) {
      answer(response, busy);
      return true;
    }
    // The id heads the text of every later command on the current camera.
    const QString id = textParameter(request, "uvcid");
    if (id.isEmpty() || holdsSeparator(id)) {
      answer(response, reply("ERROR_PARAM", false));
      return true;
    }
    agent->setCurrentUvcId(id);
    answer(response, reply("OK", true));
  } else {
    return false;
  }
  return true;
}

void ListController::getList(quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QList<AgentCameraInfo> cameras = agent->cameraList();
  const QList<OtaFirmwareEntry> firmwares = agent->otaFirmwares();
  QJsonArray list;
  for (const AgentCameraInfo &camera : cameras) {
    const OtaFirmwareEntry *entry = matchingFirmware(firmwares, camera);
    list.append(QJsonObject{
        {"UvcId", camera.UvcId},
        {"DevType", camera.DevModel},
        {"Status", camera.Status},
        {"FwVer", camera.FwVer},
        {"ProductTag", camera.ProductTag},
        {"IpAddress", camera.IpAddress},
        {"MacAddress", camera.MacAddress},
        {"OtaFwVer", entry ? entry->version : QString()},
        {"ForceUpdateStartVer", entry ? entry->forceUpdateStartVersion : QString()},
        {"ForceUpdateEndVer", entry ? entry->forceUpdateEndVersion : QString()},
        {"VideoSupport", camera.VideoSupport},
        {"AudioSupport", camera.AudioSupport},
        {"NetworkSupport", camera.NetworkSupport},
        {"AISupport", camera.AISupport},
        {"AILevel", camera.AILevel},
        {"DiagImageSupport", camera.DiagImageSupport != 0},
        {"CameraName", linkDatabase->DBGetCameraName(camera.UvcId)},
    });
  }
  const int chromium =
      agent->sendCmd(ZudAgent::CMD_GET_RUN_CHROMIUM_BROWSER, QString(), 1, 3000).trimmed().toInt();
  answer(response, indented(QJsonObject{{"List", list},
                                        {"Count", list.size()},
                                        {"SwVer", agent->getAppInfo()},
                                        {"OtaSwVer", agent->getLatestAppVersion()},
                                        {"VcInstalled", agent->getVcInstalled()},
                                        {"isRunChromiumBrowser", chromium}}));
}

void ListController::hmGetList(quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  QMutexLocker lock(&hmListLock);
  agent->updateRebootLogSupport();
  const bool updating = UVCZudManager::getInstance()->remoteFirmwareUpdating;
  const QList<OtaFirmwareEntry> firmwares = updating ? QList<OtaFirmwareEntry>() : agent->otaFirmwares();
  QJsonArray list;
  for (const AgentCameraInfo &camera : agent->cameraList()) {
    if (!camera.DevModel.contains(QLatin1String("PX")))
      continue;
    QString otaFwVer, displayName;
    QJsonObject capability;
    if (updating) {
      qDebug().noquote() << "\x1b[93m" << "read cache data when updating FW" << "\x1b[0m";
      otaFwVer = hmOtaFwVer.value(camera.UvcId);
      displayName = hmDisplayName.value(camera.UvcId);
      capability = hmCapability.value(camera.UvcId);
    } else {
      const OtaFirmwareEntry *entry = matchingFirmware(firmwares, camera);
      otaFwVer = entry ? entry->version : QString();
      displayName = linkDatabase->DBGetCameraName(camera.UvcId);
      // Only a "no" the agent stored denies a capability: a value still
      // unknown (-1, the camera's answer not read yet) claims it.
      capability = QJsonObject{{"SupportIsp", camera.SupportIsp},
                               {"SupportReboot", camera.SupportReboot != 0},
                               {"SupportGetLog", camera.SupportGetLog != 0}};
      hmOtaFwVer.insert(camera.UvcId, otaFwVer);
      hmDisplayName.insert(camera.UvcId, displayName);
      hmCapability.insert(camera.UvcId, capability);
    }
    list.append(QJsonObject{{"DevId", camera.UvcId},
                            {"DevModel", camera.DevModel},
                            {"Status", camera.Status},
                            {"FwVer", camera.FwVer},
                            {"ProductTag", camera.ProductTag},
                            {"IpAddress", camera.IpAddress},
                            {"MacAddress", camera.MacAddress},
                            {"OtaFwVer", otaFwVer},
                            {"DisplayName", displayName},
                            {"Capability", capability}});
  }
  answer(response, indented(QJsonObject{{"List", list},
                                        {"Count", list.size()},
                                        {"JvId", agent->getInstallationKey()},
                                        {"SwVer", agent->getAppInfo()}}));
}

void ListController::listChanged(quarlo::HttpResponse &response) {
  const bool changed = ZudAgent::getInstance()->takeHttpDeviceChanged();
  if (changed)
    reportDeviceModels();
  const QString marker = restartMarkerPath();
  if (QFile::exists(marker)) {
    answer(response, reply("WebRefresh", true), false);
    QFile::remove(marker);
    return;
  }
  answer(response, reply("OK", changed), false);
}

// ---- application state, camera mode, network, scan, virtual stream -----------

bool ListController::serveApplication(const QByteArray &action, quarlo::HttpRequest &request,
                                      quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "getw32info") {
    const QStringList parts = agent->sendCmd(ZudAgent::CMD_GET_W32_INFO, QString(), 1, 13000).split(QLatin1Char(','));
    const bool two = parts.size() >= 2;
    answer(response, reply("OK", true, QStringLiteral("SerialNumber"), two ? parts.at(0) : QString(),
                           QStringLiteral("ConsoleVersion"), two ? parts.at(1) : QString(),
                           QStringLiteral("Vant58Version"), parts.size() >= 3 ? parts.at(2) : QString()));
  } else if (action == "isw32device") {
    const QString isW32 = agent->sendCmd(ZudAgent::CMD_IS_W32_DEVICE, QString(), 1, 3000);
    answer(response, reply("OK", true, QStringLiteral("IsW32"), isW32 == QLatin1String("1")));
  } else if (action == "getmode") {
    getMode(response);
  } else if (action == "getip") {
    answer(response, reply("OK", true, QStringLiteral("IpAddress"), ZudAgent::getIpAddresses()));
  } else if (action == "getmacandip") {
    answer(response, reply("OK", true, QStringLiteral("IPandMacAddress"), ZudAgent::getIPandMacAddress()));
  } else if (action == "startscanipdev") {
    agent->beginIpDeviceScan(textParameter(request, "filter"));
    answer(response, reply("OK", true));
  } else if (action == "stopscanipdev") {
    agent->endIpDeviceScan();
    answer(response, reply("OK", true));
  } else if (action == "getipdevlist") {
    QJsonArray list;
    agent->lockIpDeviceList();
    for (const IpDeviceInfo &device : agent->ipDeviceList())
      list.append(QJsonObject{
          {"DevType", device.modelName}, {"DevMode", device.deviceFamily}, {"IpAddress", device.ipAddress}});
    agent->unlockIpDeviceList();
    answer(response, indented(QJsonObject{{"Count", list.size()}, {"List", list}}));
  } else if (action == "startvc") {
    startVc(request, response);
  } else if (action == "stopvc") {
    const QString name = textParameter(request, "name");
    if (holdsSeparator(name)) {
      answer(response, reply("ERROR_PARAM", false));
      return true;
    }
    agent->sendCmd(ZudAgent::CMD_STOP_VC, name, 0, 3000);
    answer(response, reply("OK", true));
    report(QStringLiteral("system"), QStringLiteral("Stop Virtual Stream"), QString(), QString(), QString(),
           QStringLiteral("Virtual Stream: Off"));
  } else if (action == "chromiumbrowserclosed") {
    // The executor answers, then closes the web UI's windows; the page that
    // asked is gone by then, so nothing is written.
    agent->sendCmd(ZudAgent::CMD_CLOSE_CHROMIUM_BROWSER, QString(), 1, 3000);
  } else {
    return false;
  }
  return true;
}

void ListController::getMode(quarlo::HttpResponse &response) {
  const QString text = ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_GET_ZUD_MODE, QString(), 1, 3000);
  const int mode = modeNumber(text);
  if (mode < 1 || mode > 4) {
    answer(response, reply("OK", true, QStringLiteral("Mode"), mode, QStringLiteral("DevType"), QString(),
                           QStringLiteral("IpAddress"), QString()));
    return;
  }
  QString working = text;
  if (!text.contains(QLatin1Char(','))) {
    qDebug().noquote() << "[agent] Log for crash on result: " + text;
    if (!text.contains(QLatin1Char('|'))) {
      // A bare mode number (the virtual-camera flag) says nothing to answer.
      qDebug().noquote() << "[agent] Unspecified result: " + text;
      return;
    }
    working.replace(QLatin1Char('|'), QLatin1Char(','));
    qDebug().noquote() << "[agent] Log on replaced result: " + working;
  }
  const QStringList fields = working.split(QLatin1Char(','));
  const QStringList raw = text.split(QLatin1Char('|'));
  QString json;
  if (mode == 1 && fields.size() >= 3) {
    json = fields.size() >= 5
               ? ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Mode"), 1, QStringLiteral("DevType"),
                                         fields.at(1), QStringLiteral("IpAddress"), fields.at(2),
                                         QStringLiteral("DevType2"), fields.at(3), QStringLiteral("IpAddress2"),
                                         fields.at(4))
               : reply("OK", true, QStringLiteral("Mode"), 1, QStringLiteral("DevType"), fields.at(1),
                       QStringLiteral("IpAddress"), fields.at(2));
  } else if (mode == 2 && fields.size() >= 3) {
    json = ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Mode"), 2, QStringLiteral("DevType"),
                                   fields.at(1), QStringLiteral("IpAddress"), fields.at(2), QStringLiteral("SGMode"),
                                   field(fields, 3).toInt());
  } else if (mode == 3 && raw.size() >= 3) {
    json = ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Mode"), 3, QStringLiteral("DevType"),
                                   raw.at(1), QStringLiteral("IpAddress"), raw.at(2), QStringLiteral("ZEZMode"),
                                   field(raw, 3).toInt(), QStringLiteral("ZEZVertices"), field(raw, 4));
  } else if (mode == 4 && raw.size() >= 3) {
    json = reply("OK", true, QStringLiteral("Mode"), 4, QStringLiteral("DevType"), raw.at(1),
                 QStringLiteral("IpAddress"), raw.at(2));
  }
  // Too few fields: the header and an empty body.
  response.setHeader("Content-Type", "application/json");
  response.write(json.toUtf8(), true);
  qDebug().noquote() << "[agent]" << json;
}

void ListController::startVc(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  static const char *const kNames[] = {"name", "ip", "id", "pw", "name2", "ip2", "id2", "pw2"};
  QStringList values;
  for (const char *name : kNames)
    values << textParameter(request, name);
  for (int i : {2, 6})
    if (values[i].isEmpty())
      values[i] = QStringLiteral("admin");
  // "|" separates the eight fields: inside a value it would move a password
  // into the address of the other device.
  for (const QString &value : qAsConst(values)) {
    if (value.contains(QLatin1Char('|'))) {
      answer(response, reply("ERROR_PARAM", false));
      return;
    }
  }
  const QString text = ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_START_VC, values.join(QLatin1Char('|')), 1, 6000);
  answer(response, ZudAgent::makeJsonReply(text, text == QLatin1String("OK")));
  report(QStringLiteral("system"), QStringLiteral("Start Virtual Stream"), values[0], values[1], QString(),
         QStringLiteral("Virtual Stream: On"));
}
