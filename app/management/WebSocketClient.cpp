// The link to the central manager: connection, opening exchange, keep-alive,
// clock, the envelope of every message and the dispatcher. The handlers of
// the manager's requests are in the WebSocketClient*.cpp files beside it.
#include "WebSocketClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include "UpdateChecks.h"
#include "UpdateThread.h"
#include "ZudAgent.h"

WebSocketClient::WebSocketClient(QObject *parent, PtzThread *ptz)
    : QObject(parent), ptzThread(ptz), updateThread(new UpdateThread), checks(std::make_unique<UpdateChecks>()),
      socket(QString(), QWebSocketProtocol::Version13) {
  connect(&socket, &QWebSocket::connected, this, &WebSocketClient::onConnected);
  connect(&socket, &QWebSocket::disconnected, this, &WebSocketClient::onDisconnected);
  connect(&socket, &QWebSocket::textMessageReceived, this, &WebSocketClient::onTextMessageReceived);
  connect(&socket, &QWebSocket::pong, this, &WebSocketClient::onPong);
}

WebSocketClient::~WebSocketClient() {
  socket.disconnect(this);
  // An update that is still downloading ends with the process; wait for it
  // only as long as the updater's own time limits allow.
  if (updateThread->isRunning())
    updateThread->wait(30000);
  if (!updateThread->isRunning())
    delete updateThread;
}

QString WebSocketClient::redactForLog(const QString &text) {
  static const QRegularExpression secretMember(
      QStringLiteral("\"(AccessCode|Password)\"(\\s*):(\\s*)\"(?:[^\"\\\\]|\\\\.)*\""));
  static const QRegularExpression pairCode(QStringLiteral("RazozaConnectToHalmByPair![^\\s\"]*"));
  static const QRegularExpression queryCode(QStringLiteral("AccessCode=[^&\\s\"]*"));
  QString out = text;
  out.replace(secretMember, QStringLiteral("\"\\1\"\\2:\\3\"***\""));
  out.replace(pairCode, QStringLiteral("RazozaConnectToHalmByPair!***"));
  out.replace(queryCode, QStringLiteral("AccessCode=***"));
  return out;
}

void WebSocketClient::open(const QString &host, int port, bool app2) {
  // The address parts are percent-encoded: an invitation's code must not be
  // able to change the path or query this program asks for.
  QUrl url;
  if (currentSocketType == kAgentSocket || currentSocketType == kAppSocket) {
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
  }
  if (currentSocketType == kAgentSocket) {
    url.setPath(QStringLiteral("/AgentSocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("LoginName"), QHostInfo::localHostName());
    query.addQueryItem(QStringLiteral("AccessCode"),
                       QString::fromLatin1(QUrl::toPercentEncoding(accessCode)));
    url.setQuery(query);
  } else if (currentSocketType == kAppSocket) {
    url.setPath(app2 ? QStringLiteral("/App2Socket") : QStringLiteral("/AccidentSocket"));
  }
  targetUrl = url;
  // The query carries the access code: it stays out of the log.
  qDebug().noquote() << "[agent]WebSocket server:" << url.toString(QUrl::RemoveQuery);
  qDebug() << "[agent]Websocket state:" << socket.state();
  socket.open(url);
  serverIp = host;
  serverPort = port;
}

void WebSocketClient::close() {
  qDebug() << "[agent]WebSocket disconneting...";
  emit webSocketDisconnected();
  socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketClient::addClock(QJsonObject &message) const {
  const qint64 since = clockBase.isValid() ? clockBase.msecsTo(QDateTime::currentDateTime()) : 0;
  message.insert(QStringLiteral("Clock"), since + clockLag);
}

qint64 WebSocketClient::sendMessage(int seq, const QString &cmd, const QString &cmdType,
                                    const QJsonValue &data, const QString &dataType, bool clock, bool log) {
  QJsonObject message{{QStringLiteral("Sequence"), seq},
                      {QStringLiteral("Cmd"), cmd},
                      {QStringLiteral("CmdType"), cmdType},
                      {QStringLiteral("Data"), data},
                      {QStringLiteral("DataType"), dataType},
                      {QStringLiteral("Sender"), QStringLiteral("Razoza2")}};
  if (clock)
    addClock(message);
  const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Indented);
  const int nul = bytes.indexOf('\0');
  const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
  const qint64 sent = socket.sendTextMessage(text);
  if (log)
    qDebug().noquote() << "[agent]" + redactForLog(text);
  return sent;
}

void WebSocketClient::sendLogin() {
  const QJsonObject data{{QStringLiteral("AccessCode"), QString::fromLatin1(accessCode.toUtf8().toBase64())},
                         {QStringLiteral("PcId"), uuid},
                         {QStringLiteral("PcName"), QHostInfo::localHostName()}};
  sendMessage(0, QStringLiteral("Login"), QStringLiteral("Set"), data, QStringLiteral("Json"), false, true);
}

void WebSocketClient::sendOpeningRequest() {
  if (pairText == QLatin1String("CheckConnectToHalm")) {
    sendMessage(0, QStringLiteral("CheckForConnectToHalm"), QStringLiteral("Set"), uuid, QStringLiteral("Json"),
                false, false);
    return;
  }
  if (pairText.isEmpty())
    return;
  const QJsonObject pair = QJsonDocument::fromJson(pairText.toUtf8()).object();
  const int count = pair.value(QStringLiteral("Count")).toInt();
  const QJsonArray given = pair.value(QStringLiteral("List")).toArray();
  const QString pcName = QHostInfo::localHostName();
  QJsonArray list;
  // The count is the manager's: a bounded number of entries however large.
  for (int i = 0; i < count && i < 1024; ++i) {
    const QJsonObject e = given.at(i).toObject();
    auto text = [&e](const char *key) { return e.value(QLatin1String(key)).toString(); };
    list.append(QJsonObject{{QStringLiteral("Ip"), text("Ip")},
                            {QStringLiteral("Port"), e.value(QStringLiteral("Port")).toInt()},
                            {QStringLiteral("UvcId"), text("UvcId")},
                            {QStringLiteral("PcId"), uuid},
                            {QStringLiteral("DevType"), text("DevType")},
                            {QStringLiteral("PcName"), pcName},
                            {QStringLiteral("SwVer"), text("SwVer")},
                            {QStringLiteral("FwVer"), text("FwVer")},
                            {QStringLiteral("Account"), text("Account")},
                            {QStringLiteral("Password"), text("Password")}});
  }
  const QJsonObject data{{QStringLiteral("Count"), count},
                         {QStringLiteral("List"), list},
                         {QStringLiteral("HalmID"), pair.value(QStringLiteral("HalmID")).toString()}};
  sendMessage(0, QStringLiteral("ConnectToHalm"), QStringLiteral("Set"), data, QStringLiteral("Json"), false,
              false);
}

void WebSocketClient::onConnected() {
  qDebug() << "[agent]WebSocket connected";
  if (currentSocketType > kAgentSocket)
    sendLogin();
  sendOpeningRequest();
  ZudAgent::getInstance()->setFwDownloadHost(QStringLiteral("%1:%2").arg(serverIp).arg(serverPort));
  alive = true;
  emit webSocketConnected(socket.peerAddress());
}

void WebSocketClient::onDisconnected() {
  qDebug() << "[agent]WebSocket disconnected";
  clockLag = 0;
  videoUvcId.clear();
  if (pairText.isEmpty()) {
    ZudAgent *agent = ZudAgent::getInstance();
    agent->RunVideoStop(agent->getCurrentUvcId(), 0, 1, false);
  }
  pairText.clear();
  socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
  qDebug() << "[agent]WebSocket disconnected, reason:" << socket.closeReason();
  socket.abort();
  emit webSocketDisconnected();
}

void WebSocketClient::sendKeepAlive() {
  const qint64 sent =
      sendMessage(sequence, QStringLiteral("KeepAlive"), QStringLiteral("Ack"), QJsonValue(QJsonValue::Null),
                  QStringLiteral("None"), true, false);
  if (sent < 1) {
    qDebug() << "[agent]send KeepAlive failed!";
    alive = false;
  }
  ++sequence;
}

void WebSocketClient::sendPing() {
  qDebug() << "[agent]send ping";
  ++pingCount;
  socket.ping(QByteArrayLiteral("test"));
}

void WebSocketClient::onPong(qulonglong, QByteArray) {
  ++pongCount;
  qDebug() << "[agent]receive pong";
}

void WebSocketClient::endSwUpdate() {
  appUpdatePercent.storeRelease(-1);
  emit uiDisabled(false);
  ZudAgent::getInstance()->setAppUpdateRunning(false);
}

void WebSocketClient::onTextMessageReceived(QString text) {
  qDebug().noquote() << "[agent]Message received:" << redactForLog(text);
  if (text == QLatin1String("SendRequestCompleted") || text == QLatin1String("Halm4CodeError")) {
    emit sendCmdToAgent(ZudAgent::CMD_CONNECT_HALMANAGER, text);
    close();
    return;
  }
  const bool byPair = text.contains(QLatin1String("RazozaConnectToHalmByPair"));
  if (byPair || text.contains(QLatin1String("RazozaDoNotConnectToHalm"))) {
    close();
    if (byPair) {
      const QStringList parts = text.split(QLatin1Char('!'));
      // A notice without a code names nothing to connect with.
      if (parts.size() < 2 || parts.at(1).isEmpty()) {
        qDebug() << "[agent]pairing notice without a code ignored";
        return;
      }
      emit connectWebSocket(serverIp, serverPort, parts.at(1), kAppSocket);
    }
    return;
  }
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  qDebug().noquote() << "[agent]" + redactForLog(QString::fromUtf8(QJsonDocument(message).toJson()));
  qDebug() << "[agent]---------------------------------";
  const QJsonValue seqValue = message.value(QStringLiteral("Sequence"));
  const int seq = seqValue.isDouble() ? seqValue.toInt() : 0;
  dispatch(seq, message.value(QStringLiteral("Cmd")).toString(), message);
}

void WebSocketClient::dispatch(int seq, const QString &cmd, const QJsonObject &message) {
  const QJsonValue dataValue = message.value(QStringLiteral("Data"));
  const QString cmdType = message.value(QStringLiteral("CmdType")).toString();
  const QString dataText = dataValue.isString() ? dataValue.toString() : QString();
  const QJsonObject data = dataValue.toObject();
  const bool get = cmdType == QLatin1String("Get");

  if (cmd == QLatin1String("SessionId")) {
    sessionId = dataText;
    echoSessionId(seq);
  } else if (cmd == QLatin1String("Clock")) {
    if (cmdType == QLatin1String("Set")) {
      answerClock(seq);
    } else {
      const double lag = dataValue.toDouble(0);
      clockLag = (dataValue.isDouble() && lag == qint64(lag)) ? qint64(lag) / 2 : 0;
      qDebug() << "[agent]time lag: " << clockLag;
    }
  } else if (cmd == QLatin1String("SwVer")) {
    if (get)
      sendSwVer(seq, QStringLiteral("Ret"));
    else
      startAppUpdate(seq, dataText);
  } else if (cmd == QLatin1String("BreakUp")) {
    breakUp(seq);
  } else if (cmd == QLatin1String("UvcList")) {
    sendUvcList(seq, QStringLiteral("Ret"));
  } else if (cmd == QLatin1String("FwVer")) {
    const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
    if (data.value(QStringLiteral("Method")).toString() == QLatin1String("Auto"))
      startZudFwUpdate(seq, uvcId, QString());
    else
      startZudFwUpdate(seq, uvcId, data.value(QStringLiteral("Version")).toString());
  } else if (cmd == QLatin1String("UvcObj")) {
    if (dataValue.isString())
      sendCameraObject(seq, dataText);
    else
      sendAppObject(seq);
  } else if (cmd == QLatin1String("Language")) {
    sendLanguageTable(seq, dataText);
  } else if (cmd == QLatin1String("SettingPage")) {
    if (get && message.value(QStringLiteral("DataType")).toString() == QLatin1String("String"))
      sendSettingPage(seq, Setting, dataText);
    else if (get)
      requestCoreSettingPage(seq, data);
    else
      applySettingPage(seq, data);
  } else if (cmd == QLatin1String("AudioPage")) {
    if (get)
      sendSettingPage(seq, Audio, dataText);
  } else if (cmd == QLatin1String("SystemPage")) {
    if (get)
      sendSettingPage(seq, System, dataText);
  } else if (cmd == QLatin1String("OptionList")) {
    if (get)
      sendOptionList(seq, dataText);
    else
      setOptions(seq, data);
  } else if (cmd == QLatin1String("Option")) {
    if (get) {
      if (data.value(QStringLiteral("Option")).toString() == QLatin1String("GetSpeakerSourceOption"))
        sendSpeakerSources(seq);
      else
        sendOption(seq, data);
    } else if (data.contains(QStringLiteral("SetSpeakerSourceOption"))) {
      const QStringList parts = data.value(QStringLiteral("SetSpeakerSourceOption"))
                                    .toString()
                                    .split(QStringLiteral("&speakersourcename="));
      if (parts.size() < 2) {
        // Without a source name there is nothing to choose.
        sendMessage(seq, QStringLiteral("SetSpeakerSource"), QStringLiteral("Res"), QStringLiteral("FAIL"),
                    QStringLiteral("String"));
        return;
      }
      applySpeakerSource(seq, parts.at(0).toInt(), parts.at(1));
    } else {
      setOptions(seq, data);
    }
  } else if (cmd == QLatin1String("PtzInfo")) {
    sendPtzInfo(seq, dataText);
  } else if (cmd == QLatin1String("Preset")) {
    runPreset(seq, data);
  } else if (cmd == QLatin1String("PtzMove")) {
    runPtzMove(seq, data);
  } else if (cmd == QLatin1String("StartVideo") || cmd == QLatin1String("StartVideoTwoStream")) {
    startManagerVideo(seq, dataText, cmd);
  } else if (cmd == QLatin1String("StopVideo")) {
    stopManagerVideo(seq);
  } else if (cmd == QLatin1String("AudioSetting")) {
    if (get)
      sendAudioSetting(seq, dataText);
    else
      setAudioSetting(seq, data);
  } else {
    sendMessage(seq, cmd, QStringLiteral("Res"), QStringLiteral("UnknownCMD"), QStringLiteral("String"));
  }
}

void WebSocketClient::simulateSwVerSet() {
  onTextMessageReceived(QStringLiteral("{\n"
                                       "    \"Sequence\":  5,\n"
                                       "    \"Cmd\":       \"SwVer\",\n"
                                       "    \"CmdType\":   \"Set\",\n"
                                       "    \"Data\":      \"Razoza3\",\n"
                                       "    \"DataType\":  \"String\",\n"
                                       "    \"Sender\":    \"Vazozorode2\"\n"
                                       "}"));
}
