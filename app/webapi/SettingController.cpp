#include "SettingController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "AppLog.h"
#include "BigData.h"
#include "ProcessRunner.h"
#include "RegularFile.h"
#include "WebApiReply.h"
#include "ZudAgent.h"

namespace {

constexpr int kUserProcessEvent = 0x11000002;

const QString kNoResult = QStringLiteral("ERROR_WITH_NORESULT");

// Values are joined into one command text: a separator inside one would
// shift the fields the executor reads ("|" stands for "," in some of them).
bool holdsSeparator(const QString &value) {
  return value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('|'));
}

// A decimal answer as a number; anything else reads as 0.
int decimal(const QString &text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : 0;
}

// ---- commands that read parameters into fields and pass the answer on ------

enum class Rule {
  Ok,          // "OK", true; the answer is not used
  Member,      // "OK", true and the answer as text
  Number,      // "OK", true and the answer as a number; no answer is a failure
  SentNumber,  // "OK", true and the immediate (normally empty) answer as a number
  Fail,        // "FAIL", false for the answer "FAIL" or none in the time awaited, else "OK", true (and the member)
  FailWord,    // "FAIL", false for the answer "FAIL" only; else, none included, "OK", true and the member
  NoResult,    // the answer "ERROR_WITH_NORESULT" or none is a failure; else "OK", true and the member
};

// One action that sends one command. Fields name request parameters in the
// order of the command text; "@" is the current camera, "=X" the fixed
// text X, a leading "*" marks a free text (the whole command text, or its
// last field, which the executor takes to the end), "?" a last field left
// out when empty. Every other field must hold no separator.
struct Row {
  const char *action;
  int cmd;
  QList<const char *> fields;
  int pollMs;
  int timeoutMs;
  Rule rule;
  const char *member;
  bool log;
  bool numeric; // the member is a number
};

const QList<Row> &passThroughRows() {
  static const QList<Row> rows = {
      // links, microphones and tracking
      {"SetCameraName", ZudAgent::CMD_SET_ZUD_NAME, {"UVCID", "CameraName"}, 0, 3000, Rule::Ok, "", true, false},
      {"SetPTZLink", ZudAgent::CMD_SET_ADD_PTZLINK, {"*LinkInfomation"}, 0, 3000, Rule::Ok, "", true, false},
      {"GetPTZLink", ZudAgent::CMD_GET_PTZLINK, {"UVCID"}, 1, 3000, Rule::Member, "LinkList", true, false},
      {"UpdatePTZLink", ZudAgent::CMD_SET_UPDATE_PTZLINK, {"UpdateID", "UpdateCameraID", "UpdateField", "UpdateValue"},
       0, 3000, Rule::Ok, "", true, false},
      {"ReloadPTZLink", ZudAgent::CMD_RELOAD_PTZLINK, {"UVCID", "?ChangeZAV2"}, 1, 3000, Rule::Ok, "", true, false},
      {"ResetPTZLink", ZudAgent::CMD_RESET_PTZLINK, {"UVCID"}, 1, 3000, Rule::Ok, "", true, false},
      {"GetPTZPosition", ZudAgent::CMD_GET_ZUD_PTZ_VALUE, {"UVCID"}, 1, 3000, Rule::Member, "PTZPosition", true, false},
      {"SetPTZRatio", ZudAgent::CMD_SET_ZUD_PTZ_RATIO, {"UVCID", "Pan", "Tilt", "ZoomRatio", "Framing"}, 0, 3000,
       Rule::Ok, "", true, false},
      {"GetMicrophoneStatus", ZudAgent::CMD_GET_MICROPHONE_STATUS,
       {"UVCID", "PresetLinkNumber", "MicrophoneIP", "LinkType", "MicrophoneModel"}, 1, 3000, Rule::Member,
       "MicrophoneStatus", true, false},
      {"GetMicrophoneChannelInfo", ZudAgent::CMD_GET_MICROPHONE_CHANNELINFO,
       {"UVCID", "PresetLinkNumber", "MicrophoneIP", "LinkType"}, 1, 3000, Rule::Member, "MicrophoneChannelInfo", true,
       false},
      {"GetMicrophoneVoicePosition", ZudAgent::CMD_GET_MICROPHONE_VOICEPOSITION, {}, 1, 3000, Rule::Member,
       "MicrophoneVoicePosition", false, false},
      {"SetCameraCalibrating", ZudAgent::CMD_SET_CAMERACALIBRATING, {"Calibrating"}, 1, 3000, Rule::Ok, "", true, false},
      {"SetDiffTalkerThreshold", ZudAgent::CMD_SET_DIFFTALKERTHRESHOLD, {"X", "Y", "Z"}, 1, 3000, Rule::Ok, "", true,
       false},
      {"getsmarttrackingtargets", ZudAgent::CMD_GET_SMARTTRACKING_TARGETS, {"isTracking", "UVCID"}, 1, 3000,
       Rule::Member, "Value", false, false},
      {"setsmarttrackingtarget", ZudAgent::CMD_SET_SMARTTRACKING_TARGET, {"x", "y", "width", "height", "UVCID"}, 0,
       3000, Rule::Fail, "", false, false},
      {"exportaudiotrackingsetting", ZudAgent::CMD_EXPORT_ZIVU81_AUDIOTRACKING_SETTING, {"*config"}, 1, 3000, Rule::Ok,
       "", true, false},
      // keystone, whiteboard and gallery
      {"kscoutline", ZudAgent::CMD_SET_ZEZ_VERTICES, {"@", "type", "*vertices"}, 1, 3000, Rule::Fail, "", true, false},
      {"kscmode", ZudAgent::CMD_SET_ZEZ_MODE, {"@", "mode"}, 1, 3000, Rule::Fail, "", true, false},
      {"kscstartautoscan", ZudAgent::CMD_ZEZ_AUTOSCAN, {"=Start"}, 1, 10000, Rule::Member, "NeededMemory", true, false},
      {"kscstopautoscan", ZudAgent::CMD_ZEZ_AUTOSCAN, {"=Stop"}, 1, 3000, Rule::Ok, "", true, false},
      {"kscautoscanstatus", ZudAgent::CMD_ZEZ_AUTOSCAN_STATUS, {"*WhiteboardDetection"}, 1, 3000, Rule::Member,
       "status", true, false},
      {"sglayout", ZudAgent::CMD_SET_SG_LAYOUT, {"@", "layout"}, 1, 3000, Rule::Fail, "", true, false},
      // language and the network box's settings page
      {"setweblanguage", ZudAgent::CMD_SET_WEB_LANGUAGE, {"language"}, 1, 3000, Rule::Fail, "", true, false},
      // A read of the program's own setting: no answer is no language, not a failure.
      {"getweblanguage", ZudAgent::CMD_GET_WEB_LANGUAGE, {}, 1, 3000, Rule::FailWord, "Value", true, false},
      {"checkQW38settingopen", ZudAgent::CMD_GET_QW38SETTINGOPEN, {}, 1, 3000, Rule::Member, "Value", true, false},
      // audio and device modes
      {"setspeakersources", ZudAgent::CMD_SET_SPEAKER_SOURCES, {"enable", "speakersourcename"}, 1, 3000, Rule::Fail,
       "", true, false},
      {"getmiclevel", ZudAgent::CMD_GET_MIC_LEVEL, {"UVCID"}, 1, 3000, Rule::Member, "Level", false, false},
      {"setmiclevel", ZudAgent::CMD_SET_MIC_LEVEL, {"UVCID", "level"}, 0, 3000, Rule::Ok, "", false, false},
      {"getwhitebalancergain", ZudAgent::CMD_GET_WHITEBALANCE_RGAIN, {"UVCID"}, 1, 3000, Rule::Number, "Value", false,
       true},
      {"getwhitebalancebgain", ZudAgent::CMD_GET_WHITEBALANCE_BGAIN, {"UVCID"}, 1, 3000, Rule::Number, "Value", false,
       true},
      {"setwhitebalancergainbgain", ZudAgent::CMD_SET_WHITEBALANCE_RGAIN_BGAIN, {"UVCID", "RGain", "BGain"}, 0, 3000,
       Rule::SentNumber, "Value", false, true},
      {"getautosetmode", ZudAgent::CMD_GET_AUTOSET_MODE, {"UVCID"}, 1, 3000, Rule::NoResult, "Value", false, true},
      {"setautosetmode", ZudAgent::CMD_SET_AUTOSET_MODE, {"UVCID", "Value"}, 0, 3000, Rule::SentNumber, "Value", false,
       true},
      {"getautosleepmode", ZudAgent::CMD_GET_AUTOSLEEP_MODE, {"UVCID"}, 1, 3000, Rule::NoResult, "Value", false, true},
      {"setautosleepmode", ZudAgent::CMD_SET_AUTOSLEEP_MODE, {"UVCID", "Value"}, 0, 3000, Rule::SentNumber, "Value",
       false, true},
      {"getQN7teamsmode", ZudAgent::CMD_GET_QN7TEAMS_MODE, {"UVCID"}, 1, 3000, Rule::NoResult, "Value", false, true},
      {"setQN7teamsmode", ZudAgent::CMD_SET_QN7TEAMS_MODE, {"UVCID", "Value"}, 0, 3000, Rule::SentNumber, "Value",
       false, true},
      {"RavikisQN7", ZudAgent::CMD_GET_RAVIK_ISQN7, {"UVCID"}, 1, 3000, Rule::Number, "Value", false, true},
      {"GetUSBValuesContinuously", ZudAgent::CMD_GET_USB_VALUES_CONTINUOUSLY, {"state", "UVCID", "type"}, 1, 3000,
       Rule::NoResult, "Value", true, false},
  };
  return rows;
}

// Replies whose member may carry camera accounts are logged without it.
bool memberIsSecret(int cmd) {
  return cmd == ZudAgent::CMD_GET_PTZLINK || cmd == ZudAgent::CMD_GET_CGI_COMMAND;
}

} // namespace

SettingController::SettingController() : bigData(BigData::getInstance()) {}

QString SettingController::urlOpener() { return vuri::sys::desktopOpener(); }

void SettingController::service(quarlo::HttpRequest &req, quarlo::HttpResponse &resp) {
  ZudAgent *agent = ZudAgent::getInstance();
  request = &req;
  response = &resp;
  if (!agent->checkAccess(req, resp))
    return;
  QByteArray action = req.getParameter("action");
  if (action.indexOf('\0') >= 0)
    action.truncate(action.indexOf('\0'));
  if (serveSettingsPage(action) || serveOptions(action) || serveNetwork(action) || servePassThrough(action) ||
      serveCalibrationPicture(action) || serveKeystone(action) || serveManagement(action) ||
      serveSpeakerSources(action))
    return;
  // An action that matches none is answered with nothing: the server ends
  // the request with an empty reply.
}

// ---- shared steps ------------------------------------------------------------

QString SettingController::param(const char *name) const {
  QByteArray bytes = request->getParameter(name);
  const int nul = bytes.indexOf('\0');
  return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString SettingController::cameraParam() const {
  const QString id = param("UVCID");
  return id.isEmpty() ? ZudAgent::getInstance()->getCurrentUvcId() : id;
}

bool SettingController::answeredBusy() {
  const QString busy = ZudAgent::getInstance()->getBusyReply();
  if (busy.isEmpty())
    return false;
  answer(busy);
  return true;
}

void SettingController::answer(const QString &json, bool log) {
  writeJsonReply(*response, json);
  if (log)
    qDebug().noquote() << QStringLiteral("[agent] ") + json;
}

void SettingController::refuseParameter() { answer(ZudAgent::makeJsonReply(QStringLiteral("ERROR_PARAM"), false)); }

void SettingController::emitEvent(QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5, QVariant v6,
                                  QVariant v7) {
  connect(this, &SettingController::sendCommand, bigData, &BigData::receiveCommand);
  emit sendCommand(kUserProcessEvent, v1, v2, v3, v4, v5, v6, v7);
  disconnect(this, &SettingController::sendCommand, bigData, &BigData::receiveCommand);
}

// ---- settings page, one setting, factory default --------------------------------

bool SettingController::serveSettingsPage(const QByteArray &action) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "getallsetting") {
    if (answeredBusy())
      return true;
    const QString html = agent->sendCmd(ZudAgent::CMD_GEN_SETTING_HTML,
                                        QStringLiteral("%1,EN").arg(agent->getCurrentUvcId()), 10, 3000);
    // The page is asked for in English, so Latin-1 holds every text of it.
    response->setHeader("Content-Type", "text/html; charset=ISO-8859-1");
    response->write(html.toLatin1(), true);
    return true;
  }
  if (action == "setsetting") {
    if (answeredBusy())
      return true;
    // One control's object name and its value.
    const QStringList parts = param("parameter").split(QLatin1Char(','));
    if (parts.size() != 2 || parts.at(0).isEmpty() || holdsSeparator(parts.at(1))) {
      refuseParameter();
      return true;
    }
    agent->sendCmd(ZudAgent::CMD_SET_SETTING, QStringList{agent->getCurrentUvcId(), parts.at(0), parts.at(1)}.join(','),
                   0, 3000);
    answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    return true;
  }
  if (action == "resetdefault") {
    if (answeredBusy())
      return true;
    const QString keepIp = param("reserveip"), keepPassword = param("reservepw"), id = param("UVCID");
    if (holdsSeparator(keepIp) || holdsSeparator(keepPassword) || holdsSeparator(id)) {
      refuseParameter();
      return true;
    }
    const QString result = agent->runFactoryDefault(keepIp, keepPassword, id);
    // A camera that is not listed, or a core that never answered, was not reset.
    if (result == QLatin1String("SUCCESS"))
      answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    else
      answer(ZudAgent::makeJsonReply(QStringLiteral("FAIL"), false));
    return true;
  }
  return false;
}

// ---- device options and CGI requests -----------------------------------------------

bool SettingController::serveOptions(const QByteArray &action) {
  ZudAgent *agent = ZudAgent::getInstance();
  static const QList<QByteArray> reads = {"getcmd", "getcmdrange", "getoptionstrcmd", "getoptionintarraycmd"};
  if (action == "setcmd") {
    if (answeredBusy())
      return true;
    const QString type = param("cmdtype"), selector = param("selector"), value = param("value"),
                  valueType = param("valuetype"), camera = cameraParam();
    // "|" stands for "," inside an integer array.
    if (holdsSeparator(type) || holdsSeparator(selector) || value.contains(QLatin1Char(',')) ||
        holdsSeparator(camera)) {
      refuseParameter();
      return true;
    }
    QStringList fields{camera, type.toUpper(), selector, value};
    if (valueType == QLatin1String("string") || valueType == QLatin1String("intarray"))
      fields << valueType;
    agent->sendCmd(ZudAgent::CMD_SET_USB_COMMAND, fields.join(','), 0, 3000);
    answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    return true;
  }
  if (reads.contains(action)) {
    if (answeredBusy())
      return true;
    const QString type = param("cmdtype"), selector = param("selector"), camera = cameraParam();
    if (type == QLatin1String("NONE")) {
      answer(ZudAgent::makeJsonReply(kNoResult, false));
      return true;
    }
    if (holdsSeparator(type) || holdsSeparator(selector) || holdsSeparator(camera)) {
      refuseParameter();
      return true;
    }
    const int cmd = action == "getcmd"           ? ZudAgent::CMD_GET_USB_COMMAND
                    : action == "getcmdrange"    ? ZudAgent::CMD_GET_USB_COMMAND_RANGE
                    : action == "getoptionstrcmd" ? ZudAgent::CMD_GET_OPTIONSTR_COMMAND
                                                  : ZudAgent::CMD_GET_OPTIONINTARRAY_COMMAND;
    const QString reply =
        agent->sendCmd(cmd, QStringList{camera, type.toUpper(), selector}.join(','), 1, 3000);
    // The core always answers these; no answer means none came in time.
    if (reply.isEmpty() || reply == kNoResult) {
      answer(ZudAgent::makeJsonReply(kNoResult, false));
    } else if (cmd == ZudAgent::CMD_GET_USB_COMMAND) {
      answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Value"), decimal(reply)));
    } else if (cmd == ZudAgent::CMD_GET_USB_COMMAND_RANGE) {
      const QStringList range = reply.split(QLatin1Char(','));
      bool minOk = false, maxOk = false;
      const int min = range.value(0).toInt(&minOk), max = range.value(1).toInt(&maxOk);
      if (range.size() < 2 || !minOk || !maxOk)
        answer(ZudAgent::makeJsonReply(kNoResult, false));
      else
        answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("min"), min, QStringLiteral("max"),
                                       max));
    } else {
      answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Value"), reply));
    }
    return true;
  }
  if (action == "setcgicmd" || action == "getcgicmd") {
    const bool set = action == "setcgicmd";
    if (set && answeredBusy())
      return true;
    const QString camera = cameraParam(), cgi = param("cgicmd");
    // The request goes to the one camera named; "|" stands for "," in it.
    if (holdsSeparator(camera) || cgi.contains(QLatin1Char(','))) {
      refuseParameter();
      return true;
    }
    const QString fields = QStringList{camera, cgi}.join(',');
    if (set) {
      agent->sendCmd(ZudAgent::CMD_SET_CGI_COMMAND, fields, 0, 3000);
      answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
      return true;
    }
    const QString reply = agent->sendCmd(ZudAgent::CMD_GET_CGI_COMMAND, fields, 1, 10000);
    if (reply.isEmpty() || reply == kNoResult) {
      answer(ZudAgent::makeJsonReply(kNoResult, false));
    } else {
      // The camera's answer may hold its account: it is not logged.
      answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Value"), reply), false);
      qDebug().noquote() << QStringLiteral("[agent] ") +
                                ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Value"),
                                                        QStringLiteral("<%1 characters>").arg(reply.size()));
    }
    return true;
  }
  return false;
}

// ---- network, hot keys, usage consent ---------------------------------------------------

bool SettingController::serveNetwork(const QByteArray &action) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "setip") {
    if (answeredBusy())
      return true;
    const QString mode = param("mode");
    QString result;
    // Only a known mode is sent; the agent checks that a fixed address is
    // a complete IPv4 setting before it reaches the camera.
    if (mode == QLatin1String("1"))
      result = agent->setNetwork(1, QString(), QString(), QString(), QString());
    else if (mode == QLatin1String("0"))
      result = agent->setNetwork(0, param("ip"), param("subnet"), param("gateway"), param("dns"));
    if (result == QLatin1String("SUCCESS")) {
      // The camera list picks up the new address when the core answers.
      agent->sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
      answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    } else {
      answer(ZudAgent::makeJsonReply(QStringLiteral("Fail"), false));
    }
    return true;
  }
  if (action == "getip") {
    if (answeredBusy())
      return true;
    const QString camera = cameraParam();
    if (holdsSeparator(camera)) {
      refuseParameter();
      return true;
    }
    const QStringList fields = agent->sendCmd(ZudAgent::CMD_GET_NETWORK, camera, 1, 3000).split(QLatin1Char(','));
    if (fields.size() < 6) {
      answer(ZudAgent::makeJsonReply(QStringLiteral("Fail"), false));
      return true;
    }
    answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Mode"), decimal(fields.at(1)),
                                   QStringLiteral("IP"), fields.at(2), QStringLiteral("Subnet"), fields.at(3),
                                   QStringLiteral("Gateway"), fields.at(4), QStringLiteral("DNS"), fields.at(5)));
    return true;
  }
  if (action == "checkip") {
    agent->checkIpChanged();
    answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    return true;
  }
  if (action == "sethotkey" || action == "setallowusagedata") {
    const bool hotKey = action == "sethotkey";
    const QByteArray raw = request->getParameter(hotKey ? "enable" : "agree");
    agent->sendCmd(hotKey ? ZudAgent::CMD_SET_HOTKEY : ZudAgent::CMD_SET_ALLOW_USAGEDATA, param(hotKey ? "enable" : "agree"),
                   0, 3000);
    answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    if (hotKey)
      emitEvent(request->getParameter("action"), raw, -1, -1, -1, -1, -1);
    return true;
  }
  if (action == "gethotkey" || action == "getallowusagedata") {
    const bool hotKey = action == "gethotkey";
    const QString reply = agent->sendCmd(hotKey ? ZudAgent::CMD_GET_HOTKEY : ZudAgent::CMD_GET_ALLOW_USAGEDATA,
                                         QString(), 1, 3000);
    // The core always answers a number: no answer is no stored 0.
    if (reply.isEmpty())
      answer(ZudAgent::makeJsonReply(kNoResult, false));
    else
      answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QLatin1String(hotKey ? "Enable" : "Agree"),
                                     decimal(reply)));
    return true;
  }
  return false;
}

// ---- actions that pass one command through -------------------------------------------------

bool SettingController::servePassThrough(const QByteArray &action) {
  const Row *row = nullptr;
  for (const Row &r : passThroughRows()) {
    if (action == r.action) {
      row = &r;
      break;
    }
  }
  if (!row)
    return false;
  ZudAgent *agent = ZudAgent::getInstance();
  QStringList values;
  for (int i = 0; i < row->fields.size(); ++i) {
    const QByteArray field(row->fields.at(i));
    const bool last = i == row->fields.size() - 1;
    if (field == "@") {
      values << agent->getCurrentUvcId();
    } else if (field.startsWith('=')) {
      values << QString::fromLatin1(field.mid(1));
    } else if (field.startsWith('*') && last) {
      values << param(field.constData() + 1);
    } else if (field.startsWith('?')) {
      const QString value = param(field.constData() + 1);
      if (holdsSeparator(value)) {
        refuseParameter();
        return true;
      }
      if (!value.isEmpty())
        values << value;
    } else {
      const QString value = param(field.constData());
      if (holdsSeparator(value)) {
        refuseParameter();
        return true;
      }
      values << value;
    }
  }
  bool unanswered = false;
  const QString reply =
      agent->sendCmd(row->cmd, values.join(QLatin1Char(',')), row->pollMs, row->timeoutMs, &unanswered);
  const QString member = QLatin1String(row->member);
  const QJsonValue value = row->numeric ? QJsonValue(decimal(reply)) : QJsonValue(reply);
  QString json;
  switch (row->rule) {
  case Rule::Ok:
    json = ZudAgent::makeJsonReply(QStringLiteral("OK"), true);
    break;
  case Rule::Member:
  case Rule::SentNumber:
    json = ZudAgent::makeJsonReply(QStringLiteral("OK"), true, member, value);
    break;
  case Rule::Number:
    json = reply.isEmpty() ? ZudAgent::makeJsonReply(kNoResult, false)
                           : ZudAgent::makeJsonReply(QStringLiteral("OK"), true, member, value);
    break;
  case Rule::Fail:
    // A command still under way when the wait ended (a switch-off the
    // camera has not answered yet) is not reported as done.
    json = reply == QLatin1String("FAIL") || unanswered ? ZudAgent::makeJsonReply(QStringLiteral("FAIL"), false)
                                          : ZudAgent::makeJsonReply(QStringLiteral("OK"), true, member, value);
    break;
  case Rule::FailWord:
    json = reply == QLatin1String("FAIL") ? ZudAgent::makeJsonReply(QStringLiteral("FAIL"), false)
                                          : ZudAgent::makeJsonReply(QStringLiteral("OK"), true, member, value);
    break;
  case Rule::NoResult:
    json = reply.isEmpty() || reply == kNoResult ? ZudAgent::makeJsonReply(kNoResult, false)
                                                 : ZudAgent::makeJsonReply(QStringLiteral("OK"), true, member, value);
    break;
  }
  if (row->log && memberIsSecret(row->cmd) && !reply.isEmpty()) {
    answer(json, false);
    qDebug().noquote() << QStringLiteral("[agent] ") +
                              ZudAgent::makeJsonReply(QStringLiteral("OK"), true, member,
                                                      QStringLiteral("<%1 characters>").arg(reply.size()));
  } else {
    answer(json, row->log);
  }
  return true;
}

// ---- the calibration picture -------------------------------------------------------------------

bool SettingController::serveCalibrationPicture(const QByteArray &action) {
  if (action != "GetCalibrationResult")
    return false;
  ZudAgent *agent = ZudAgent::getInstance();
  QStringList values;
  for (const char *name : {"SN", "X", "Y", "Z", "OrigPan", "UpsideDown", "Step"}) {
    values << param(name);
    if (holdsSeparator(values.last())) {
      refuseParameter();
      return true;
    }
  }
  const QString reply =
      agent->sendCmd(ZudAgent::CMD_GET_CALIBRATION_RESULT, values.join(QLatin1Char(',')), 1, 3000);
  QThread::msleep(1000);
  const QString path = reply.contains(QLatin1Char(',')) ? reply.section(QLatin1Char(','), 1, 1) : reply;
  qDebug().noquote() << QStringLiteral("[agent]GetCalibration image path:") + path;
  if (param("Step") == QLatin1String("GoPTZ")) {
    writeJsonReply(*response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true));
    return true;
  }
  // Only the picture the core saves for the calibration is served.
  const QString picture = QDir(appDataFolder()).filePath(QStringLiteral("live.jpg"));
  QFile file(path);
  const bool expected = !path.isEmpty() && QFileInfo(path).canonicalFilePath() == QFileInfo(picture).canonicalFilePath();
  if (expected && vuri::sys::openRegularFile(file, QIODevice::ReadOnly)) {
    response->setHeader("Content-Type", "image/jpeg");
    response->setHeader("Cache-Control", "no-store");
    response->write(file.readAll(), true);
    return true;
  }
  response->setHeader("Content-Type", "text/html; charset=ISO-8859-1");
  response->setStatus(404, "File not found!");
  response->write("404 File not found", true);
  return true;
}

// ---- keystone support and the AI add-on package -------------------------------------------------

bool SettingController::serveKeystone(const QByteArray &action) {
  if (action != "kscsupport")
    return false;
  ZudAgent *agent = ZudAgent::getInstance();
  const QString mode = param("mode");
  QString value;
  const QString packageFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/RazozaAIPackage");
  if (mode == QLatin1String("full")) {
    value = agent->sendCmd(ZudAgent::CMD_ZEZ_SUPPORT, QString(), 1, 10000);
    if (value == QLatin1String("OK")) {
      // Runs the package check to its end on this thread.
      agent->emitCheckZEZUpdate();
      const QString result = agent->getLatestZezVersion();
      if (QDir(packageFolder).exists() && result == QLatin1String("LatestAIPack"))
        value = QStringLiteral("OK");
      else if (result == QLatin1String("RazozaNoMatchedAIPack") || result == QLatin1String("GET_NEW_VERSION_FAIL"))
        value = result;
      else
        value = QStringLiteral("ZEZUpdateCheck ") + result;
    }
  } else if (mode == QLatin1String("aipackageexistence")) {
    QSettings version(packageFolder + QStringLiteral("/AIVersion.ini"), QSettings::IniFormat);
    value = version.value(QStringLiteral("VERSION/AIPACKAGE"), QStringLiteral("NULL")).toString() ==
                    QLatin1String("NULL")
                ? QStringLiteral("AIPackageNotExist")
                : QStringLiteral("AIPackageExist");
  }
  answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Value"), value));
  return true;
}

// ---- central management, analytics, browser --------------------------------------------------------

bool SettingController::serveManagement(const QByteArray &action) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (action == "ConnectToVavuvirav") {
    const QString pairing = param("RequestDeviceList");
    const QString reply = agent->sendCmd(ZudAgent::CMD_CONNECT_HALMANAGER, pairing, 1, 3000);
    const bool ok = !reply.isEmpty() && reply != QLatin1String("Halm4CodeError");
    answer(ZudAgent::makeJsonReply(reply.isEmpty() ? QStringLiteral("ConnectFailed") : reply, ok));
    if (ok)
      agent->writeHalmPairInfoFromJson(param("RequestDeviceList"));
    return true;
  }
  if (action == "googleanalyticsevent") {
    const QString id = agent->getCurrentUvcId();
    emitEvent(param("eventcategory"), param("eventaction"), agent->toApiCameraName(id), id,
              agent->getCameraFwVersion(id), param("eventlabel"), -1);
    answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true), false);
    return true;
  }
  if (action == "getbigdatacountry") {
    answer(ZudAgent::makeJsonReply(QStringLiteral("OK"), true, QStringLiteral("Value"), BigData::getCountry()));
    return true;
  }
  if (action == "OpenWebUI") {
    const QString device = param("Device"), address = param("URL");
    // Only a web page is opened: never a local file, a program or an option.
    const QUrl url(address, QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty() && !address.startsWith(QLatin1Char('-')) &&
                     (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (!web) {
      qDebug() << "[agent]OpenWebUI refused: not a web address";
      return true;
    }
    if (device == QLatin1String("QW38") || device == QLatin1String("GW34"))
      agent->sendCmd(ZudAgent::CMD_OPEN_WEB_IN_QWEBENGINE, address, 0, 3000);
    else
      vuri::sys::runProcess(urlOpener(), {QString::fromLatin1(address.toLatin1())}, 30000);
    return true;
  }
  if (action == "FullScreenMainWindow") {
    agent->sendCmd(ZudAgent::CMD_SET_FULLSCREEN_MAINWINDOW, QString(), 1, 3000);
    return true;
  }
  return false;
}

// ---- speaker sources -----------------------------------------------------------------------------

bool SettingController::serveSpeakerSources(const QByteArray &action) {
  if (action != "getspeakersources")
    return false;
  const QStringList parts =
      ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_GET_SPEAKER_SOURCES, QString(), 1, 6000).split(QLatin1Char(','));
  const QJsonObject object{{QStringLiteral("SelectedSpeaker"), parts.first()},
                           {QStringLiteral("SpeakerSources"), QJsonArray::fromStringList(parts.mid(1))}};
  answer(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
  return true;
}
