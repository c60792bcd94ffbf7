#include "Agent.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include "AgentConfig.h"
#include "HttpServer.h"
#include "RegularFile.h"
#include "IfIpDeviceScanner.h"
#include "PtzThread.h"
#include "Scanner.h"
#include "UpdateChecks.h"
#include "Updater.h"
#include "quarlo/connectiongate.h"
#include "quarlo/refusallog.h"
#include "quarlo/staticfilecontroller.h"
#include "WebSocketClient.h"
#include "ZudAgent.h"

namespace {

constexpr int kCheckIntervalMs = 10000;
constexpr int kUpdateCheckTicks = 4320; // 12 hours of ticks
constexpr int kKeepAliveTicks = 6;      // one minute
constexpr int kKeepAliveAnswerMs = 3000;
constexpr int kAppUpdaterType = 4;
constexpr int kPackageUpdaterType = 3;
// Search-page connections open at once, the held client and those still in
// their handshake; a connection past them gets a 503 and is closed.
constexpr int kSearchUiConnections = 8;
// A connection that has not shaken hands by then, counted from its start,
// gives its place up.
constexpr int kSearchUiHandshakeMs = 10000;

const char kNull[] = "NULL";

// The stored pairing address. The system scope is not writable for the user
// on this platform, so it lives in the user scope. Its file and the
// organization's file that QSettings reads after it are the user's: while
// either is something other than a regular file, only a regular own file is
// used, so no read waits on a named pipe there.
std::unique_ptr<QSettings> pairAddressStore() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString own = folder + QStringLiteral("/VuriVoda/voda_halm_info.ini");
  if (!vuri::sys::isRegularOrAbsent(own) || !vuri::sys::isRegularOrAbsent(folder + QStringLiteral("/VuriVoda.ini")))
    return std::make_unique<QSettings>(vuri::sys::regularFileOrNowhere(own), QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("VuriVoda"), QStringLiteral("voda_halm_info"));
}

} // namespace

Agent::Agent() : ptzThread(std::make_unique<PtzThread>()) {
  qDebug() << "[agent]========================New Agent!!!!!!!=========================";
  ptzThread->start();
  zudAgent = ZudAgent::getInstance();
  managerLink = std::make_unique<WebSocketClient>(nullptr, ptzThread.get());
  pairLink = std::make_unique<WebSocketClient>(nullptr, ptzThread.get());
  scanner = std::make_unique<Scanner>();
  httpServer = std::make_unique<HttpServer>(ptzThread.get());
  // One web UI folder: the setting tables and page templates are read where
  // the web server serves its files from.
  if (quarlo::StaticFileController *files = HttpServer::staticFiles())
    if (!files->documentRoot().isEmpty())
      zudAgent->setSettingTableFolder(files->documentRoot());
  appUpdater = std::make_unique<Updater>(kAppUpdaterType);
  packageUpdater = std::make_unique<Updater>(kPackageUpdaterType);
  updateChecks = std::make_unique<UpdateChecks>();
  ipDeviceScanner = std::make_unique<IfIpDeviceScanner>(false);
  settings.setOrganization(QStringLiteral("Vuri_Voda"));

  const QString accessCode = pairingAccessCode();
  scanner->setAccessCode(accessCode);
  managerLink->setAccessCode(accessCode);
  pairLink->setAccessCode(accessCode);

  searchUiRefusals = new quarlo::RefusalLog(this);
  searchUiServer = new QWebSocketServer(QStringLiteral("WebSocket Server Search UI"),
                                        QWebSocketServer::NonSecureMode, this);
  searchUiGate =
      new quarlo::ConnectionGate(kSearchUiConnections, kSearchUiHandshakeMs, "Agent: search page WebSocket", this);
  // Every handshake is answered: the server behind closes bad ones without
  // a word, and a page turned away for the bound learns why.
  searchUiGate->setScreen(quarlo::screenWebSocketOpening);
  searchUiGate->setRefusal(quarlo::httpOverloadReply());
  if (searchUiGate->listen(QHostAddress::LocalHost, searchUiPort())) {
    connect(searchUiGate, &quarlo::ConnectionGate::admitted, searchUiServer, &QWebSocketServer::handleConnection);
    connect(searchUiServer, &QWebSocketServer::newConnection, this, &Agent::onNewWSServerConnection);
  } else {
    qCritical("Agent: search page WebSocket server cannot listen on port %d: %s", int(searchUiPort()),
              qPrintable(searchUiGate->errorString()));
  }

  const QString installationId = loadInstallationId();
  scanner->setUuid(installationId);
  managerLink->setUuid(installationId);
  pairLink->setUuid(installationId);
  zudAgent->setUuid(installationId);

  connectSignals();
  checkAppUpdate();
  checkFirmwareUpdate();
  updateChecks->post([this] { checkZezPackage(); });

  connect(zudAgent, &ZudAgent::ConnectToHalmanager, this, &Agent::onConnectToHalmanager);
  connect(zudAgent, &ZudAgent::writeHalmPairInfo, this, &Agent::onWriteHalmPairInfo);
  connect(zudAgent, &ZudAgent::sendMessageThroughWS, this, &Agent::onSendMessageThroughWS);
  zudAgent->onFirstInfo();
  tickCount = 0;

  connect(pairLink.get(), &WebSocketClient::sendCmdToAgent, zudAgent, &ZudAgent::receiveCmdFromManager);
  connect(pairLink.get(), &WebSocketClient::connectWebSocket, this, &Agent::onConnectWebSocketByInvite);

  readPairingFile(installationId);
}

Agent::~Agent() {
  // Ends a check's wait for the server before the updaters go.
  updateChecks.reset();
  ptzThread->requestStop();
  ptzThread->wait();
}

void Agent::connectSignals() {
  WebSocketClient *manager = managerLink.get();
  connect(zudAgent, &ZudAgent::updateZudFwFinished, manager, &WebSocketClient::onUpdateZudFwFinished);
  connect(zudAgent, &ZudAgent::updateZudFwFailed, manager, &WebSocketClient::onUpdateZudFwFailed);
  connect(zudAgent, &ZudAgent::firstInfoCompleted, this, &Agent::onFirstInfoCompleted);
  connect(zudAgent, &ZudAgent::firstInfoCompleted, scanner.get(), &Scanner::onFirstInfoCompleted);
  connect(zudAgent, &ZudAgent::videoErrorToHalm, manager, &WebSocketClient::onVideoError);
  connect(zudAgent, &ZudAgent::videoStopToHalm, manager, &WebSocketClient::onVideoStop);
  connect(zudAgent, &ZudAgent::stopVideo, zudAgent, &ZudAgent::onStopVideo, Qt::QueuedConnection);
  connect(zudAgent, &ZudAgent::checkNetworkInfo, zudAgent, &ZudAgent::onCheckNetworkInfo,
          Qt::QueuedConnection);
  // The frame slots copy the frame during the call: the emitter's buffer is
  // reused as soon as they return.
  connect(zudAgent, &ZudAgent::receiveVideoToWeb, httpServer.get(), &HttpServer::onReceiveVideo,
          Qt::DirectConnection);
  connect(zudAgent, &ZudAgent::receiveVideoToHalm, manager, &WebSocketClient::onReceiveVideo,
          Qt::DirectConnection);
  connect(zudAgent, &ZudAgent::receiveImageToWeb, httpServer.get(), &HttpServer::onReceiveImage,
          Qt::DirectConnection);
  connect(zudAgent, &ZudAgent::deviceChanged, manager, &WebSocketClient::onDeviceChanged);
  connect(zudAgent, &ZudAgent::getSettingHtml, manager, &WebSocketClient::onGetSettingHtml);
  connect(zudAgent, &ZudAgent::setSettingResult, manager, &WebSocketClient::onSetSettingResult);
  connect(scanner.get(), &Scanner::connectWebSocket, this, &Agent::onConnectWebSocketByInvite);
  connect(manager, &WebSocketClient::webSocketConnected, scanner.get(), &Scanner::onWebSocketConnected);
  connect(manager, &WebSocketClient::webSocketDisconnected, scanner.get(),
          &Scanner::onWebSocketDisconnected);
  connect(manager, &WebSocketClient::webSocketConnected, this, &Agent::onWebSocketConnected);
  connect(manager, &WebSocketClient::webSocketDisconnected, this, &Agent::onWebSocketDisconnected);
  connect(manager, &WebSocketClient::reconnectAfterUpdate, this, &Agent::onReconnectAfterUpdate);
  connect(zudAgent, &ZudAgent::startScanIpDevice, this, &Agent::onStartScanIpDevice);
  connect(zudAgent, &ZudAgent::stopScanIpDevice, this, &Agent::onStopScanIpDevice);
  connect(ipDeviceScanner.get(), &IfIpDeviceScanner::deviceFound, zudAgent, &ZudAgent::onIpDeviceFound,
          Qt::DirectConnection);
  connect(ipDeviceScanner.get(), &IfIpDeviceScanner::deviceClear, zudAgent, &ZudAgent::onIpDeviceClear,
          Qt::DirectConnection);
  connect(zudAgent, &ZudAgent::checkUpdate, this, &Agent::onCheckUpdate);
  connect(zudAgent, &ZudAgent::checkZEZUpdate, this, &Agent::onCheckZEZUpdate, Qt::DirectConnection);
}

QString Agent::loadInstallationId() {
  QSettings plist(vuri::sys::regularFileOrNowhere(appPropertyListPath()), QSettings::NativeFormat);
  QString id = plist.value(QStringLiteral("uuid")).toString();
  if (id.isEmpty()) {
    id = QUuid::createUuid().toString().mid(1, 36);
    plist.setValue(QStringLiteral("uuid"), id);
  }
  return id;
}

// The code central managers must present to pair; each installation may
// set its own instead of the factory code.
QString Agent::pairingAccessCode() const {
  return settings
      .value(QStringLiteral("voda_halm_info"), QStringLiteral("PAIRING"), QStringLiteral("accessCode"),
             QStringLiteral("9617"))
      .toString();
}

QString Agent::pairingFilePath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/HalmanagerPair.ini");
}

void Agent::readPairingFile(const QString &installationId) {
  const QSettings file(vuri::sys::regularFileOrNowhere(pairingFilePath()), QSettings::IniFormat);
  const QString halmId = file.value(QStringLiteral("Razoza/HalmanagerPair4Code"), kNull).toString();
  const QString address = file.value(QStringLiteral("Razoza/HalmanagerPairIP"), kNull).toString();
  const int port = file.value(QStringLiteral("Razoza/HalmanagerPairPort"), kNull).toInt();
  if (halmId == QLatin1String(kNull) || address == QLatin1String(kNull))
    return;

  QJsonArray list;
  const QString pcName = QHostInfo::localHostName();
  for (const AgentCameraInfo &camera : zudAgent->cameraList()) {
    list.append(QJsonObject{{"Ip", ZudAgent::getIpAddresses()},
                            {"Port", 80},
                            {"UvcId", camera.UvcId},
                            {"PcId", installationId},
                            {"DevType", camera.DevModel},
                            {"PcName", pcName},
                            {"SwVer", "2.0.1043.46"},
                            {"FwVer", camera.FwVer},
                            {"Account", ""},
                            {"Password", ""}});
  }
  const QJsonObject pairing{{"Count", list.size()}, {"List", list}, {"HalmID", halmId},
                            {"IP", address},         {"Port", port}};
  connectPairLink(QString::fromUtf8(QJsonDocument(pairing).toJson(QJsonDocument::Indented)));
  onWriteHalmPairInfo(address, port);
}

void Agent::connectPairLink(const QString &pairInfo) {
  if (pairLink->state() == QAbstractSocket::ConnectedState) {
    qDebug() << "[agent]current halmpair websocket is connected, stop it first!";
    pairLink->close();
  }
  const QJsonObject pairing = QJsonDocument::fromJson(pairInfo.toUtf8()).object();
  const QString address = pairing.value(QStringLiteral("IP")).toString();
  // A pairing text without an address names no manager to pair with.
  if (address.isEmpty()) {
    qWarning() << "[agent]pairing request without a manager address ignored";
    return;
  }
  pairLink->setPairInfo(pairInfo);
  pairLink->setSocketType(WebSocketClient::kAppSocket);
  pairLink->open(address, pairing.value(QStringLiteral("Port")).toInt(0), false);
  pairLink->setActive(true);
}

void Agent::checkAppUpdate() {
  updateChecks->post([this] {
    QString version, package;
    if (appUpdater->checkAppUpdate(version, package) != 2)
      zudAgent->setAppUpdateCheckResult(version, package, appUpdater->appPackageChecksum());
  });
}

void Agent::checkFirmwareUpdate() {
  updateChecks->post([this] {
    QList<OtaFirmwareEntry> list;
    if (appUpdater->getOtaFirmwareList(list) == 0)
      zudAgent->setOtaFirmwareList(list);
  });
}

void Agent::onFirstInfoCompleted() {
  qDebug() << "[agent]First time camera info completed, start to connect WebSocket";
  managerLink->setActive(false);
  if (checkTimer)
    return;
  qDebug() << "[agent]Starting check timer!";
  checkTimer = new QTimer(this);
  connect(checkTimer, &QTimer::timeout, this, &Agent::onCheckTimer);
  checkTimer->start(kCheckIntervalMs);
}

void Agent::onConnectWebSocketByInvite(QString address, int port, QString info, int socketType) {
  qDebug() << "[agent]connect to Halm by Halm's invitation";
  managerLink->setSocketType(socketType);
  if (socketType > WebSocketClient::kAgentSocket)
    managerLink->setInviteInfo(info);
  if (managerLink->state() == QAbstractSocket::ConnectedState) {
    qDebug() << "[agent]current websocket is connected, stop it first!";
    managerLink->close();
  }
  managerIp = address;
  managerPort = port;
  managerLink->open(address, port, true);
  managerLink->setActive(true);
  settings.setValue(QStringLiteral("voda_halm_info"), QStringLiteral("SERVER"),
                    QStringLiteral("ipaddress"), QString());
  settings.setValue(QStringLiteral("voda_halm_info"), QStringLiteral("SERVER"), QStringLiteral("port"),
                    -1);
}

void Agent::onCheckTimer() {
  const int tick = ++tickCount;
  if (tick % kUpdateCheckTicks == 0) {
    checkAppUpdate();
    checkFirmwareUpdate();
    if (!managerConnected)
      return;
    managerLink->sendSwVer(0, QStringLiteral("Ack"));
    managerLink->sendUvcList(0, QStringLiteral("Ack"));
  }

  const auto store = pairAddressStore();
  const QString pairIp = store->value(QStringLiteral("HALMPAIR/ip")).toString();
  if (!pairIp.isEmpty()) {
    pairLink->setPairInfo(QStringLiteral("CheckConnectToHalm"));
    pairLink->setSocketType(WebSocketClient::kAppSocket);
    pairLink->open(pairIp, store->value(QStringLiteral("HALMPAIR/port")).toInt(), false);
    pairLink->setActive(true);
  }

  if (!managerConnected || tick % kKeepAliveTicks != 0)
    return;
  if (managerLink->state() == QAbstractSocket::ConnectedState)
    managerLink->sendKeepAlive();
  QTimer::singleShot(kKeepAliveAnswerMs, this, &Agent::onCheckKeepAlive);
}

void Agent::onCheckUpdate() {
  checkFirmwareUpdate();
  checkAppUpdate();
}

// A web request's check: on its handler, which answers from the result.
void Agent::onCheckZEZUpdate() { checkZezPackage(); }

void Agent::checkZezPackage() {
  std::lock_guard<std::mutex> one(packageCheck);
  QString version, package;
  int state = 0;
  if (packageUpdater->checkZezPackageUpdate(version, package, state) == 1)
    zudAgent->setZezUpdateCheckResult(version, package, state, packageUpdater->addOnChecksum());
}

void Agent::onCheckKeepAlive() {
  if (managerLink->state() != QAbstractSocket::UnconnectedState && !managerLink->isAlive()) {
    qDebug() << "[agent]KeepAlive not response, so disconnect WebSocket.";
    managerLink->close();
  }
}

void Agent::onWebSocketConnected(QHostAddress address) {
  qDebug().noquote() << "[agent]Halmanager connected! IP address:"
                     << QStringLiteral("\"%1\"").arg(address.toString());
  managerConnected = true;
}

void Agent::onWebSocketDisconnected() { managerConnected = false; }

void Agent::onReconnectAfterUpdate() {}

void Agent::onStartScanIpDevice(QString filter) { ipDeviceScanner->startScan(filter); }

void Agent::onStopScanIpDevice() { ipDeviceScanner->stopScan(); }

void Agent::onConnectToHalmanager(QString pairInfo) { connectPairLink(pairInfo); }

void Agent::onWriteHalmPairInfo(QString ip, int port) {
  const auto store = pairAddressStore();
  if (!ip.isEmpty())
    store->setValue(QStringLiteral("HALMPAIR/ip"), ip);
  store->setValue(QStringLiteral("HALMPAIR/port"), port);
}

bool Agent::isSearchPageOrigin(const QString &origin) {
  return origin.isEmpty() || origin == QLatin1String("http://localhost:36680") ||
         origin == QLatin1String("http://127.0.0.1:36680");
}

void Agent::onNewWSServerConnection() {
  QWebSocket *connection = searchUiServer->nextPendingConnection();
  if (!connection)
    return;
  connection->setMaxAllowedIncomingFrameSize(searchPageMessageBytes);
  connection->setMaxAllowedIncomingMessageSize(searchPageMessageBytes);
  connection->setReadBufferSize(searchPageReadBufferBytes);
  // Any web page may open a socket to a local port; only the search page
  // of the local web UI may take this one over.
  if (!isSearchPageOrigin(connection->origin())) {
    searchUiRefusals->note(connection->peerAddress(), "[agent]search page connections refused for their origin",
                           "[agent]search page connection refused from origin \"" +
                               connection->origin().toUtf8() + '"');
    connection->close(QWebSocketProtocol::CloseCodePolicyViolated);
    connection->deleteLater();
    return;
  }
  if (searchUiClient) {
    searchUiClient->disconnect(this);
    searchUiClient->close(QWebSocketProtocol::CloseCodeNormal, QString());
    searchUiClient->deleteLater();
  }
  searchUiClient = connection;
  connect(searchUiClient, &QWebSocket::textMessageReceived, this, &Agent::processTextMessage);
}

void Agent::processTextMessage(QString text) {
  if (!searchUiClient)
    return;
  if (text == QLatin1String("ShowHMSetting") && restoreRequested) {
    restoreRequested = false;
    searchUiClient->sendTextMessage(QStringLiteral("ShowHMSetting"));
  } else if (text == QLatin1String("ping")) {
    searchUiClient->sendTextMessage(QStringLiteral("pong"));
  }
}

void Agent::onSendMessageThroughWS(QString text) {
  if (text != QLatin1String("RestoreJVUI"))
    return;
  restoreRequested = true;
  emit restoreAction();
}
