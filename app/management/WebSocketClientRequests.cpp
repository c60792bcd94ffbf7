// The manager's PTZ, audio, session, version, device-list, firmware and
// video requests.
#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include "PtzThread.h"
#include "UpdateChecks.h"
#include "UpdateThread.h"
#include "Updater.h"
#include "WebSocketClient.h"
#include "ZudAgent.h"

namespace {

const QString kRes = QStringLiteral("Res");
const QString kRet = QStringLiteral("Ret");
const QString kJson = QStringLiteral("Json");
const QString kString = QStringLiteral("String");
const QString kResult = QStringLiteral("Result");
const QString kOk = QStringLiteral("Ok");
const QString kFail = QStringLiteral("Fail");

int intMember(const QJsonObject &data, const char *key) {
  const QJsonValue v = data.value(QLatin1String(key));
  const double d = v.toDouble(0);
  return v.isDouble() && d == double(qint64(d)) ? int(d) : 0;
}

bool boolMember(const QJsonObject &data, const char *key) { return data.value(QLatin1String(key)).toBool(false); }

// A camera the agent lists. Its id then holds no field separator of the
// core's argument texts.
bool isListedCamera(ZudAgent *agent, const QString &uvcId) {
  return !uvcId.isEmpty() && agent->indexOfCamera(uvcId) >= 0;
}

// A firmware location the manager may name: a path on its own server, not
// a local file, another host or a climb out of its folder.
bool isManagerFirmwarePath(const QString &version) {
  return !version.contains(QLatin1String("FILE:")) && !version.contains(QLatin1String("..")) &&
         !version.contains(QLatin1String("://")) && !version.startsWith(QLatin1Char('/')) &&
         !version.contains(QLatin1Char('\\'));
}

} // namespace

// ---- PTZ and audio ---------------------------------------------------------

void WebSocketClient::sendPtzInfo(int seq, const QString &uvcId) {
  ZudAgent *agent = ZudAgent::getInstance();
  const int index = agent->indexOfCamera(uvcId);
  const QList<AgentCameraInfo> cameras = agent->cameraList();
  // An unknown camera has no ranges: all nine numbers read 0.
  const AgentCameraInfo camera = index >= 0 && index < cameras.size() ? cameras.at(index) : AgentCameraInfo();
  const QJsonObject data{{QStringLiteral("UvcId"), uvcId},
                         {QStringLiteral("PanMax"), camera.PanMax},
                         {QStringLiteral("PanMin"), camera.PanMin},
                         {QStringLiteral("PanValue"), camera.PanValue},
                         {QStringLiteral("TiltMax"), camera.TiltMax},
                         {QStringLiteral("TiltMin"), camera.TiltMin},
                         {QStringLiteral("TiltValue"), camera.TiltValue},
                         {QStringLiteral("ZoomMax"), camera.ZoomMax},
                         {QStringLiteral("ZoomMin"), camera.ZoomMin},
                         {QStringLiteral("ZoomValue"), camera.ZoomValue},
                         {QStringLiteral("PtzType"), QStringLiteral("Digital")}};
  sendMessage(seq, QStringLiteral("PtzInfo"), kRet, data, kJson);
}

void WebSocketClient::runPreset(int seq, QJsonObject data) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
  const QString method = data.value(QStringLiteral("Method")).toString();
  const int presetId = intMember(data, "PresetId");
  // Success is reported only for a command that is handed to a listed camera.
  const bool usable = isListedCamera(agent, uvcId) && !agent->isBusy();
  data.insert(kResult, usable ? kOk : kFail);
  sendMessage(seq, QStringLiteral("Preset"), kRes, data, kJson);
  if (!usable)
    return;
  const int cmd = method == QLatin1String("Set") ? ZudAgent::CMD_SET_PRESET : ZudAgent::CMD_GO_PRESET;
  agent->sendCmd(cmd, QStringLiteral("%1,%2").arg(uvcId).arg(presetId), 0, 3000);
}

void WebSocketClient::runPtzMove(int seq, QJsonObject data) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
  const bool stop = boolMember(data, "Stop");
  const bool usable = isListedCamera(agent, uvcId) && !agent->isBusy();
  data.insert(kResult, usable ? kOk : kFail);
  sendMessage(seq, QStringLiteral("PtzMove"), kRes, data, kJson);
  if (!usable)
    return;
  if (intMember(data, "StartFraming") == 1) {
    agent->sendCmd(ZudAgent::CMD_SET_USB_COMMAND, QStringLiteral("%1,UVCX6,6,1").arg(uvcId), 0, 3000);
    return;
  }
  if (ptzThread)
    ptzThread->setAction(uvcId, stop, intMember(data, "PanLeft"), intMember(data, "PanRight"),
                         intMember(data, "TiltUp"), intMember(data, "TiltDown"), intMember(data, "ZoomIn"),
                         intMember(data, "ZoomOut"), intMember(data, "ZoomValue"), 0, 0, 0, 0);
}

void WebSocketClient::sendAudioSetting(int seq, const QString &uvcId) {
  pendingAudioSequence = seq;
  ZudAgent *agent = ZudAgent::getInstance();
  // The camera is read on its own worker: the answer goes out when it comes.
  const QPointer<WebSocketClient> self(this);
  const auto answer = [self, seq, uvcId](const QString &reply) {
    if (!self)
      return;
    const bool muted = !reply.isEmpty() && reply.section(QLatin1Char(','), 1, 1).toInt() != 0;
    const QJsonObject data{{kResult, reply.isEmpty() ? kFail : kOk},
                           {QStringLiteral("UvcId"), uvcId},
                           {QStringLiteral("MicMute"), muted},
                           {QStringLiteral("MicVolume"), 0},
                           {QStringLiteral("SpeakerMute"), false},
                           {QStringLiteral("SpeakerVolume"), 0}};
    self->sendMessage(seq, QStringLiteral("AudioSetting"), kRet, data, kJson);
  };
  if (isListedCamera(agent, uvcId))
    agent->sendCmdThen(ZudAgent::CMD_GET_MIC_MUTE, uvcId, 3000, answer);
  else
    answer(QString());
}

void WebSocketClient::setAudioSetting(int seq, QJsonObject data) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
  const bool mute = boolMember(data, "MicMute");
  const bool usable = isListedCamera(agent, uvcId) && !agent->isBusy();
  if (usable)
    agent->sendCmd(ZudAgent::CMD_SET_MIC_MUTE, QStringLiteral("%1,%2").arg(uvcId).arg(mute ? 1 : 0), 0, 3000);
  data.insert(kResult, usable ? kOk : kFail);
  sendMessage(seq, QStringLiteral("AudioSetting"), kRes, data, kJson);
}

// ---- session, version, devices, firmware -----------------------------------

void WebSocketClient::echoSessionId(int seq) {
  sendMessage(seq, QStringLiteral("SessionId"), QStringLiteral("Echo"), sessionId, kString, false);
}

void WebSocketClient::answerClock(int seq) {
  sendMessage(seq, QStringLiteral("Clock"), kRes, 0, QStringLiteral("Number"), false);
  clockBase = QDateTime::currentDateTime();
}

void WebSocketClient::sendSwVer(int seq, const QString &cmdType) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QJsonObject data{{QStringLiteral("Version"), agent->getAppInfo()},
                         {QStringLiteral("OtaVersion"), QString()},
                         {QStringLiteral("Os"), QStringLiteral("Mac")}};
  sendMessage(seq, QStringLiteral("SwVer"), cmdType, data, kJson);
}

void WebSocketClient::startAppUpdate(int seq, const QString &text) {
  updateType = 2;
  if (text.contains(QLatin1String("Razoza")))
    updateType = QString(text).remove(QStringLiteral("Razoza")).toInt();
  if (updateThread->isRunning() || ZudAgent::getInstance()->isBusy()) {
    answerAppUpdate(seq, text, updateType, 2);
    return;
  }
  // The check waits for the maker's server, on the checks' thread; the
  // manager is answered when it has ended.
  const QPointer<WebSocketClient> self(this);
  checks->post([self, seq, text, type = updateType] {
    Updater updater(type);
    QString version, package;
    const int check = updater.checkAppUpdate(version, package);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, seq, text, type, check] {
          if (self)
            self->answerAppUpdate(seq, text, type, check);
        },
        Qt::QueuedConnection);
  });
}

void WebSocketClient::answerAppUpdate(int seq, const QString &text, int type, int check) {
  int interval = 0;
  QString result = kFail;
  if (updateThread->isRunning()) {
    // The running update goes on; its progress is not set back.
    interval = 60;
    result = QStringLiteral("Updating");
  } else if (check == 0) {
    appUpdatePercent.storeRelease(0);
    interval = 60;
    result = kOk;
  } else if (check == 1) {
    result = QStringLiteral("Latest");
  }
  const QJsonObject data{{QStringLiteral("UvcId"), QJsonValue(QJsonValue::Null)},
                         {QStringLiteral("Method"), text},
                         {QStringLiteral("Interval"), interval},
                         {QStringLiteral("Version"), QString()},
                         {kResult, result}};
  sendMessage(seq, QStringLiteral("SwVer"), kRes, data, kJson);
  if (result != kOk)
    return;
  emit uiDisabled(true);
  ZudAgent::getInstance()->setAppUpdateRunning(true);
  emit reconnectAfterUpdate();
  updateThread->setClient(this);
  updateThread->setType(type);
  updateThread->start(QThread::InheritPriority);
}

void WebSocketClient::breakUp(int seq) {
  active = false;
  sendMessage(seq, QStringLiteral("BreakUp"), kRes, kOk, kString);
  onDisconnected();
}

void WebSocketClient::sendUvcList(int seq, const QString &cmdType) {
  const QList<AgentCameraInfo> cameras = ZudAgent::getInstance()->cameraList();
  QJsonArray list;
  for (const AgentCameraInfo &c : cameras) {
    const bool done = c.Progress < 0;
    const QString state = done ? QStringLiteral("Ready") : c.Status;
    int audio = 0;
    if (c.AudioSupport == 1)
      audio = 7;
    else if (c.AudioSupport == 3)
      audio = 3;
    else if (c.AudioSupport == 2)
      audio = 6;
    const int video = c.VideoSupport == 1 ? (c.AISupport > 0 ? 15 : 11) : 0;
    list.append(QJsonObject{{QStringLiteral("UvcId"), c.UvcId},
                            {QStringLiteral("DevName"), c.DevModel},
                            {QStringLiteral("DevType"), c.DevModel},
                            {QStringLiteral("FwVer"), c.FwVer},
                            {QStringLiteral("FwOtaVer"), c.OtaFwVer},
                            {QStringLiteral("Version"), c.FwVer},
                            {QStringLiteral("OtaVersion"), c.OtaFwVer},
                            {QStringLiteral("PresetLevel"), c.PresetLevel},
                            {QStringLiteral("FwStat"), state},
                            {QStringLiteral("Status"), state},
                            {QStringLiteral("Progress"), done ? 100 : c.Progress},
                            {QStringLiteral("AudioLevel"), audio},
                            {QStringLiteral("VideoLevel"), video}});
  }
  const QJsonObject data{{QStringLiteral("Count"), list.size()}, {QStringLiteral("List"), list}};
  sendMessage(seq, QStringLiteral("UvcList"), cmdType, data, kJson);
}

void WebSocketClient::sendAppObject(int seq) {
  const int percent = appUpdatePercent.loadAcquire();
  const QString state = percent == -1 ? kFail : QStringLiteral("Updating");
  const QJsonObject data{{QStringLiteral("UvcId"), QJsonValue(QJsonValue::Null)},
                         {QStringLiteral("DevName"), QStringLiteral("Razoza2")},
                         {QStringLiteral("DevType"), QStringLiteral("App")},
                         {QStringLiteral("Version"), QString()},
                         {QStringLiteral("FwStat"), state},
                         {QStringLiteral("Status"), state},
                         {QStringLiteral("Progress"), percent == -1 ? 0 : percent}};
  sendMessage(seq, QStringLiteral("UvcObj"), kRet, data, kJson);
}

void WebSocketClient::sendCameraObject(int seq, const QString &uvcId) {
  const QList<AgentCameraInfo> cameras = ZudAgent::getInstance()->cameraList();
  if (cameras.isEmpty()) {
    const QJsonObject data{{QStringLiteral("UvcId"), uvcId},
                           {QStringLiteral("DevName"), QStringLiteral("Unknown")},
                           {QStringLiteral("DevType"), QStringLiteral("Unknown")},
                           {QStringLiteral("Version"), QString()},
                           {QStringLiteral("FwStat"), QStringLiteral("Ready")},
                           {QStringLiteral("Status"), QStringLiteral("Ready")},
                           {QStringLiteral("Progress"), 100}};
    sendMessage(seq, QStringLiteral("UvcObj"), kRet, data, kJson);
    return;
  }
  for (const AgentCameraInfo &c : cameras) {
    if (c.UvcId != uvcId)
      continue;
    QString state = c.Status;
    int progress = c.Progress;
    if (c.Progress == -3) {
      state = QStringLiteral("Error.1");
      progress = 0;
    } else if (c.Progress == -1) {
      state = QStringLiteral("Latest");
      progress = 100;
    } else if (c.Progress == -2 || c.Progress == -4) {
      state = kFail;
      progress = 0;
    }
    const QJsonObject data{{QStringLiteral("UvcId"), c.UvcId},
                           {QStringLiteral("DevName"), c.DevModel},
                           {QStringLiteral("DevType"), c.DevModel},
                           {QStringLiteral("Version"), c.FwVer},
                           {QStringLiteral("OtaVersion"), c.OtaFwVer},
                           {QStringLiteral("FwStat"), state},
                           {QStringLiteral("Status"), state},
                           {QStringLiteral("Progress"), progress}};
    sendMessage(seq, QStringLiteral("UvcObj"), kRet, data, kJson);
    return;
  }
}

void WebSocketClient::sendFwAnswer(int seq, const QString &uvcId, int interval, const QString &result) {
  const QJsonObject data{{QStringLiteral("UvcId"), uvcId},
                         {QStringLiteral("Version"), QString()},
                         {QStringLiteral("Interval"), interval},
                         {kResult, result}};
  sendMessage(seq, QStringLiteral("FwVer"), kRes, data, kJson);
}

void WebSocketClient::startZudFwUpdate(int seq, const QString &uvcId, const QString &version) {
  if (!connected())
    return;
  ZudAgent *agent = ZudAgent::getInstance();
  if (agent->isBusy()) {
    sendFwAnswer(seq, uvcId, 600, kFail);
    return;
  }
  if (!isManagerFirmwarePath(version)) {
    qDebug() << "[agent]firmware location of the manager refused";
    sendFwAnswer(seq, uvcId, 0, kFail);
    return;
  }
  pendingSequence = seq;
  fwFailAnswered = false;
  const QString started = agent->runZudFwUpdate(uvcId, version, true);
  // A failure the agent did not signal (unknown camera, no download host)
  // is still answered, so the manager does not wait for ever.
  if ((started == QLatin1String("ERROR_DEVID") || started == QLatin1String("FAILED")) && !fwFailAnswered)
    sendFwAnswer(seq, uvcId, 0, kFail);
}

void WebSocketClient::onUpdateZudFwFailed() {
  if (!connected())
    return;
  fwFailAnswered = true;
  sendFwAnswer(pendingSequence, ZudAgent::getInstance()->updatingCameraId(), 0, kFail);
}

void WebSocketClient::onUpdateZudFwFinished() {
  if (!connected())
    return;
  checkFwState(0);
}

// The camera's state is read again every 500 ms while it still reads 0, on
// a timer so the GUI thread keeps running, for at most a minute.
void WebSocketClient::checkFwState(int round) {
  if (!connected())
    return;
  ZudAgent *agent = ZudAgent::getInstance();
  const int state = agent->getZudFwUpdateState(0, nullptr, nullptr, nullptr);
  if (state == 0 && round < 120) {
    qDebug() << "[agent]update progess:0...";
    QTimer::singleShot(500, this, [this, round] { checkFwState(round + 1); });
    return;
  }
  qDebug() << "[agent]update progess:" << state;
  QString result = kOk;
  if (state == -10 || state == -2)
    result = kFail;
  else if (state == -1)
    result = QStringLiteral("Latest");
  sendFwAnswer(pendingSequence, agent->updatingCameraId(), 600, result);
}

void WebSocketClient::onSwUpdateProgress(int percent) {
  qDebug() << "[agent]download:" << percent;
  appUpdatePercent.storeRelease(percent);
}

void WebSocketClient::onDeviceChanged() {
  if (!connected())
    return;
  qDebug() << "[agent]send device changed event to Vavuvirav...";
  sendUvcList(0, QStringLiteral("Ack"));
}

// ---- video -------------------------------------------------------------------

void WebSocketClient::startManagerVideo(int seq, const QString &uvcId, const QString &cmd) {
  videoFrameCount = 0;
  pendingSequence = seq;
  ZudAgent *agent = ZudAgent::getInstance();
  if (agent->isBusy()) {
    onVideoError(QStringLiteral("FAIL"));
    return;
  }
  QString id = uvcId;
  if (id.isEmpty() && !agent->cameraList().isEmpty())
    id = agent->cameraList().first().UvcId;
  // An empty request means the first listed camera: its frames are the ones
  // the manager asked for.
  videoUvcId = id;
  QString started = id;
  agent->RunVideoStart(started, 0, 5, 320, 180, 1, true, false);
  if (cmd == QLatin1String("StartVideoTwoStream")) {
    QString second = id;
    agent->RunVideoStart(second, 1, 5, 320, 180, 1, true, false);
  }
}

void WebSocketClient::stopManagerVideo(int seq) {
  ZudAgent *agent = ZudAgent::getInstance();
  const QString current = agent->getCurrentUvcId();
  agent->RunVideoStop(current, 0, 1, false);
  agent->RunVideoStop(current, 1, 1, false);
  videoUvcId.clear();
  if (connected())
    sendMessage(seq, QStringLiteral("StopVideo"), kRes, kOk, kString);
}

void WebSocketClient::onReceiveVideo(QString uvcId, char *data, int length, bool first, int stream) {
  if (videoUvcId.isEmpty())
    return;
  ZudAgent *agent = ZudAgent::getInstance();
  if (uvcId != videoUvcId) {
    agent->clearOpenVideoByRemote();
    videoUvcId.clear();
    onVideoStop();
    return;
  }
  if (first) {
    if (!connected())
      return;
    sendMessage(pendingSequence, QStringLiteral("StartVideo"), kRes, kOk, kString);
    qDebug() << "[agent]receive first frame!";
  }
  if (!connected())
    return;
  const int divisor = qMax(1, agent->getVideoFps() / 5);
  if (videoFrameCount % divisor == 0 && data && length > 0) {
    QByteArray frame;
    frame.reserve(length + 7);
    if (stream == 1)
      frame.append("Stream2", 7);
    frame.append(data, length);
    socket.sendBinaryMessage(frame);
  }
  ++videoFrameCount;
}

void WebSocketClient::onVideoError(QString text) {
  videoUvcId.clear();
  sendMessage(pendingSequence, QStringLiteral("StartVideo"), kRes,
              text == QLatin1String("BUSY") ? QStringLiteral("Busy") : kFail, kString);
}

void WebSocketClient::onVideoStop() {
  videoUvcId.clear();
  sendMessage(0, QStringLiteral("StopVideo"), QStringLiteral("Ack"), QString(), kString);
}
