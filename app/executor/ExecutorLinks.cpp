// Commands of the microphone-camera links that drive talker tracking:
// camera names, link records (add, change, list, reload, reset), the state
// of the linked microphones, the last talker position, the calibration flag
// and thresholds, the calibration request's camera move, and the
// speakerphone-camera calibration.
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>

#include "CommandArgs.h"
#include "IfCamera.h"
#include "DBTool.h"
#include "PTZLink.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

namespace {

// What a link record's password reads as in a listing; sent back unchanged,
// it keeps the stored password.
const QString kPasswordMask = QStringLiteral("********");
constexpr int kTextLimit = 255;

const QStringList &microphoneModels() {
  static const QStringList models = {
      QStringLiteral("Shure (MXA310/710/910)"), QStringLiteral("Sennheiser (TCC2)"),
      QStringLiteral("Yamaha RM-CG"),           QStringLiteral("Yamaha RM-TT"),
      QStringLiteral("Yamaha RM-CR"),           QStringLiteral("Yamaha RM-W Series"),
      QStringLiteral("BMA360"),                 QStringLiteral("ATND1061"),
      QStringLiteral("nureva HDL300"),          QStringLiteral("ZIVU81")};
  return models;
}

bool isInteger(const QString &text, int low, int high) {
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok && n >= low && n <= high;
}

// An address the microphone connection can use: a host name or address,
// optionally with ":port"; nothing that could reach a URL or a command.
bool isAddress(const QString &text, bool emptyAllowed) {
  if (text.isEmpty())
    return emptyAllowed;
  static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]{1,253}(:[0-9]{1,5})?$"));
  if (!form.match(text).hasMatch())
    return false;
  const int colon = text.indexOf(QLatin1Char(':'));
  return colon < 0 || isInteger(text.mid(colon + 1), 1, 65535);
}

bool isPlainText(const QString &text) {
  if (text.size() > kTextLimit)
    return false;
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control)
      return false;
  return true;
}

// Why a link column may not take this value; empty when it may. Ids hold no
// comma, since the column-change command separates its fields with commas.
QString fieldError(const QString &column, const QString &value) {
  if (column == QLatin1String("ID") || column == QLatin1String("CameraID"))
    return value.isEmpty() || value.contains(QLatin1Char(',')) || !isPlainText(value)
               ? QStringLiteral("an empty id or one with a comma")
               : QString();
  if (column == QLatin1String("MicrophoneModel"))
    return microphoneModels().contains(value) ? QString() : QStringLiteral("an unknown microphone model");
  if (column == QLatin1String("LinkType"))
    return value == QLatin1String("USB") || value == QLatin1String("IP") ? QString()
                                                                           : QStringLiteral("a link type other than USB or IP");
  if (column == QLatin1String("MicrophoneIP"))
    return isAddress(value, false) ? QString() : QStringLiteral("not a microphone address");
  if (column == QLatin1String("CameraIP"))
    return isAddress(value, true) ? QString() : QStringLiteral("not a camera address");
  if (column == QLatin1String("PresetTriggerTime"))
    return isInteger(value, 0, 5) ? QString() : QStringLiteral("a trigger time outside 0 to 5");
  if (column == QLatin1String("ReturnToPreset0Time"))
    return isInteger(value, 0, 86400) ? QString() : QStringLiteral("a return time outside 0 to 86400 s");
  if (column.startsWith(QLatin1String("PresetBindingChannel")))
    return isInteger(value, 0, 255) ? QString() : QStringLiteral("a preset outside 0 to 255");
  if (column == QLatin1String("LinkEnable"))
    return isInteger(value, 0, 1) ? QString() : QStringLiteral("a switch other than 0 or 1");
  return isPlainText(value) ? QString() : QStringLiteral("text with control characters or too long");
}

QString jsonText(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

// A number member as an integer; a missing or non-numeric member is 0, a
// fraction or a value outside int never passes as a valid one.
QString jsonNumberText(const QJsonObject &o, const QString &key) {
  const QJsonValue v = o.value(key);
  if (!v.isDouble())
    return QStringLiteral("0");
  const double d = v.toDouble();
  if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
    return QStringLiteral("x");
  return QString::number(static_cast<qint64>(d));
}

} // namespace

void UiCMSManager::handleLinks(int cmd, const QString &text) {
  const CommandArgs args(text);
  switch (cmd) {
  case ZudAgent::CMD_SET_ZUD_NAME:
    if (linkDatabase && !args.text(0).isEmpty())
      linkDatabase->DBInsertCameraName(args.text(0), args.text(1));
    break;
  case ZudAgent::CMD_SET_ADD_PTZLINK:
    addLink(text);
    break;
  case ZudAgent::CMD_SET_UPDATE_PTZLINK:
    updateLinkField(args.text(0), args.text(1), args.text(2), args.text(3));
    break;
  case ZudAgent::CMD_GET_PTZLINK:
    reply(cmd, linkList(text));
    break;
  case ZudAgent::CMD_RELOAD_PTZLINK:
    if (args.count() >= 2 && args.number(1) == 1)
      emit ReloadPTZLink(args.text(0), true);
    else
      emit ReloadPTZLink(text, false);
    reply(cmd, QStringLiteral("SUCCESS"));
    break;
  case ZudAgent::CMD_RESET_PTZLINK:
    if (ptzLink)
      ptzLink->resetLinks(text);
    reply(cmd, QStringLiteral("SUCCESS"));
    break;
  case ZudAgent::CMD_GET_MICROPHONE_STATUS:
    answerMicrophoneStatus(cmd, args);
    break;
  case ZudAgent::CMD_GET_MICROPHONE_CHANNELINFO: {
    if (args.number(3) == 1) {
      reply(cmd, QString());
      break;
    }
    const QStringList info = ptzLink ? ptzLink->getChannelInfo(args.text(2)) : QStringList();
    QStringList entries;
    for (int i = 0; i < 16; ++i)
      entries << info.value(i);
    reply(cmd, entries.join(QLatin1Char(' ')));
    break;
  }
  case ZudAgent::CMD_GET_MICROPHONE_VOICEPOSITION: {
    const PTZLink::Point target = ptzLink ? ptzLink->groupTarget() : PTZLink::Point{};
    reply(cmd, QStringLiteral(" %1 %2 %3").arg(target.x).arg(target.y).arg(target.z));
    break;
  }
  case ZudAgent::CMD_SET_CAMERACALIBRATING:
    if (ptzLink)
      ptzLink->setCameraCalibrating(text);
    reply(cmd, QStringLiteral("SUCCESS"));
    break;
  case ZudAgent::CMD_SET_DIFFTALKERTHRESHOLD:
    if (ptzLink)
      ptzLink->setDiffTalkerThreshold(args.number(0), args.number(1), args.number(2));
    reply(cmd, QStringLiteral("SUCCESS"));
    break;
  default:
    break;
  }
}

void UiCMSManager::addLink(const QString &text) {
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (document.isNull())
    return;
  if (!linkDatabase)
    return;
  // Only a whole record is stored: an array, a wrong type or a value out of
  // range stores nothing rather than a row the engine cannot use.
  if (!document.isObject()) {
    qWarning() << "[executor] link not stored: not a JSON object";
    return;
  }
  const QJsonObject o = document.object();
  QList<int> presets;
  QStringList checks;
  for (int c = 1; c <= 8; ++c) {
    const QString key = QStringLiteral("PresetBindingChannel%1").arg(c);
    const QString value = jsonNumberText(o, key);
    presets << value.toInt();
    checks << key << value;
  }
  const QString id = jsonText(o, "ID");
  const QString cameraId = jsonText(o, "CameraID");
  QString password = jsonText(o, "CameraPassword");
  const QStringList fields = {QStringLiteral("ID"), id,
                              QStringLiteral("CameraID"), cameraId,
                              QStringLiteral("LinkName"), jsonText(o, "LinkName"),
                              QStringLiteral("MicrophoneModel"), jsonText(o, "MicrophoneModel"),
                              QStringLiteral("LinkType"), jsonText(o, "LinkType"),
                              QStringLiteral("CameraIP"), jsonText(o, "CameraIP"),
                              QStringLiteral("CameraAccount"), jsonText(o, "CameraAccount"),
                              QStringLiteral("CameraPassword"), password,
                              QStringLiteral("MicrophoneIP"), jsonText(o, "MicrophoneIP"),
                              QStringLiteral("PresetTriggerTime"), jsonNumberText(o, QStringLiteral("PresetTriggerTime")),
                              QStringLiteral("ReturnToPreset0Time"), jsonNumberText(o, QStringLiteral("ReturnToPreset0Time")),
                              QStringLiteral("LinkEnable"), jsonNumberText(o, QStringLiteral("LinkEnable"))};
  const QStringList all = fields + checks;
  for (int i = 0; i + 1 < all.size(); i += 2) {
    const QString error = fieldError(all.at(i), all.at(i + 1));
    if (!error.isEmpty()) {
      qWarning().noquote() << "[executor] link not stored:" << all.at(i) << "is" << error;
      return;
    }
  }
  // The listing masks passwords; a record sent back with the mask keeps the
  // password of the link it came from.
  if (password == kPasswordMask) {
    password.clear();
    for (const Link &stored : linkDatabase->DBGetLinks(cameraId))
      if (stored.ID == id)
        password = stored.CameraPassword;
  }
  linkDatabase->DBInsertLink(id, cameraId, fields.at(5), fields.at(7), fields.at(9), fields.at(11), fields.at(13),
                             password, fields.at(17), fields.at(19).toInt(), fields.at(21).toInt(), presets,
                             fields.at(23).toInt());
}

void UiCMSManager::updateLinkField(const QString &id, const QString &cameraId, const QString &column,
                                   const QString &value) {
  if (!linkDatabase)
    return;
  if (column == QLatin1String("CameraPassword") && value == kPasswordMask)
    return; // unchanged
  const QString error = fieldError(column, value);
  if (!error.isEmpty()) {
    qWarning().noquote() << "[executor] link not changed:" << column << "is" << error;
    return;
  }
  linkDatabase->DBUpdateLinkOneField(id, cameraId, column, value);
}

QString UiCMSManager::linkList(const QString &cameraId) {
  if (!linkDatabase)
    return QStringLiteral("{}");
  QJsonObject all;
  for (const Link &link : linkDatabase->DBGetLinks(cameraId)) {
    QJsonObject o;
    o.insert(QStringLiteral("ID"), link.ID);
    o.insert(QStringLiteral("CameraID"), link.CameraID);
    o.insert(QStringLiteral("LinkName"), link.LinkName);
    o.insert(QStringLiteral("MicrophoneModel"), link.MicrophoneModel);
    o.insert(QStringLiteral("LinkType"), link.LinkType);
    o.insert(QStringLiteral("CameraIP"), link.CameraIP);
    o.insert(QStringLiteral("CameraAccount"), link.CameraAccount);
    o.insert(QStringLiteral("CameraPassword"), link.CameraPassword.isEmpty() ? QString() : kPasswordMask);
    o.insert(QStringLiteral("MicrophoneIP"), link.MicrophoneIP);
    o.insert(QStringLiteral("PresetTriggerTime"), link.PresetTriggerTime);
    o.insert(QStringLiteral("ReturnToPreset0Time"), link.ReturnToPreset0Time);
    for (int c = 0; c < 8; ++c)
      o.insert(QStringLiteral("PresetBindingChannel%1").arg(c + 1), link.Presets.value(c));
    o.insert(QStringLiteral("LinkEnable"), link.LinkEnable);
    o.insert(QStringLiteral("MicrophoneConnected"),
             ptzLink && ptzLink->isMicrophoneConnected(link.MicrophoneIP, link.MicrophoneModel));
    all.insert(link.ID, o);
  }
  return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

namespace {

// "connected v1 .. v8": whether the microphone is connected, then for each
// of its eight directions whether a voice comes from there.
QString statusText(int connected, const qint64 (&values)[8]) {
  QStringList out{QString::number(connected)};
  for (qint64 v : values)
    out << QString::number(v);
  return out.join(QLatin1Char(' '));
}

} // namespace

void UiCMSManager::answerMicrophoneStatus(int cmd, const CommandArgs &args) {
  qint64 values[8] = {};
  if (args.number(3) != 1) {
    int connected = 0;
    if (ptzLink) {
      connected = ptzLink->isMicrophoneConnected(args.text(2), args.text(4)) ? 1 : 0;
      const std::vector<qint64> voices = ptzLink->getVoiceDirections(args.text(2), args.text(4));
      for (size_t i = 0; i < 8 && i < voices.size(); ++i)
        values[i] = voices[i];
    }
    reply(cmd, statusText(connected, values));
    return;
  }
  // A microphone on the device itself: its state is in the device's
  // options, read on its worker. A device that cannot be asked is not a
  // connected microphone.
  const QString unknown = statusText(0, values);
  const UiCamera::Named device = cameraWindow ? cameraWindow->deviceNamed(args.text(0)) : UiCamera::Named();
  if (!device) {
    reply(cmd, unknown);
    return;
  }
  const int n = args.number(1) + 1;
  answerFromDevice(cmd, device.device.uniqueId, unknown,
                   [facade = cameraWindow->cameraFacade(), index = device.index,
                    stateOption = QStringLiteral("edge_set%1_connect_st").arg(n),
                    directionOption = QStringLiteral("edge_set%1_vocie_direction").arg(n)] {
                     int state = 0;
                     int direction = 0;
                     facade->getOptionIntCmd(stateOption, &state, true, index);
                     facade->getOptionIntCmd(directionOption, &direction, true, index);
                     qint64 directions[8] = {};
                     for (int i = 1; i <= 8; ++i)
                       directions[i - 1] = i == direction ? 1 : 0;
                     return statusText(state > 0 ? 1 : 0, directions);
                   });
}

// ---- the calibration request's camera move ------------------------------------------

void UiCMSManager::handleCalibrationResult(const QString &text) {
  if (!cameraWindow)
    return;
  const CommandArgs args(text);
  const QString serial = args.text(0);
  const double x = args.number(1);
  const double y = args.number(2);
  const double z = args.number(3);
  const int origin = args.number(4);
  const bool upsideDown = args.number(5) == 1;
  const QString step = args.text(6);
  if (step == QLatin1String("CaptureImage")) {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Vuri/Vuri_Voda");
    emit captureCamera(folder);
    reply(ZudAgent::CMD_GET_CALIBRATION_RESULT, QStringLiteral("%1/live.jpg").arg(folder));
    return;
  }
  if (step != QLatin1String("GoPTZ"))
    return;

  constexpr double kDegrees = 57.29577951308232;
  float a = static_cast<float>(std::atan2(y, x) * kDegrees);
  if (a < 0)
    a += 360;
  float t = a - static_cast<float>(origin);
  if (t >= 360)
    t -= 360;
  float pan = t > 270 ? 360 - t + 90 : -t + 90;
  float tilt = static_cast<float>(std::atan2(z, std::sqrt(x * x + y * y)) * kDegrees);
  if (upsideDown) {
    pan = -pan;
    tilt = -tilt;
  }
  pan = std::min(170.0f, std::max(-170.0f, pan));
  tilt = std::min(90.0f, std::max(-29.0f, tilt));
  float zoom = static_cast<float>(std::sqrt(x * x + y * y + z * z) * 10 / 45 * 2.61 / 3.9);
  zoom = std::min(120.0f, std::max(10.0f, zoom));
  const int p = static_cast<int>(pan);
  const int ti = static_cast<int>(tilt);
  // The camera moves on its worker; the request answers once it has.
  const UiCamera::Named camera = cameraWindow->deviceNamed(serial);
  if (!camera) {
    reply(ZudAgent::CMD_GET_CALIBRATION_RESULT, QString());
    return;
  }
  answerFromDevice(ZudAgent::CMD_GET_CALIBRATION_RESULT, camera.device.uniqueId, QString(),
                   [facade = cameraWindow->cameraFacade(), index = camera.index, p, ti, zoom] {
                     UiCamera::pointCamera(*facade, index, p, ti, static_cast<int>(zoom), 1,
                                           QStringLiteral("%1").arg(static_cast<double>(zoom)));
                     return QString();
                   });
}

// ---- the speakerphone-camera calibration ---------------------------------------------

void UiCMSManager::handleSpeakerphoneCalibration(int cmd, const QString &text) {
  if (!cameraWindow)
    return;
  switch (cmd) {
  case ZudAgent::CMD_START_SORNAC:
  case ZudAgent::CMD_STOP_SORNAC:
    // Answered once the analyser runs, or has ended.
    cameraWindow->startZivuAC(cmd == ZudAgent::CMD_START_SORNAC,
                              [self = QPointer<UiCMSManager>(this), cmd, resume = keepReply()] {
                                if (self)
                                  resume([&] { self->reply(cmd, QStringLiteral("OK")); });
                              });
    break;
  case ZudAgent::CMD_SET_SORNAC_SIDE:
    cameraWindow->setZivuACSide(text);
    break;
  case ZudAgent::CMD_GET_SORNAC_STATUS: {
    const QString status = cameraWindow->getZivuACStatus();
    qDebug().noquote() << "handleGetZivuACStatus:" + status;
    reply(cmd, status);
    break;
  }
  case ZudAgent::CMD_GET_SORNAC_ZIVU_EDGE: {
    const QString edge = cameraWindow->getZivuACZivuEdge();
    qDebug().noquote() << "handleGetZivuACZivuEdge:" + edge;
    reply(cmd, edge);
    break;
  }
  case ZudAgent::CMD_GET_SORNAC_RESULT: {
    const QString result = cameraWindow->getZivuACResult();
    qDebug().noquote() << "handleGetZivuACResult:" + result;
    reply(cmd, result);
    break;
  }
  default:
    break;
  }
}
