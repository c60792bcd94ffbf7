#include "Agent.h"

#include <QDebug>
#include <QSettings>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include "AgentConfig.h"
#include "HttpServer.h"
#include "PtzThread.h"
#include "ZudAgent.h"

Agent::Agent() : ptzThread(new PtzThread) {
  qDebug() << "[agent]========================New Agent!!!!!!!=========================";
  ptzThread->start();
  zudAgent = ZudAgent::getInstance();
  httpServer = new HttpServer(ptzThread);

  searchUiServer = new QWebSocketServer(QStringLiteral("WebSocket Server Search UI"),
                                        QWebSocketServer::NonSecureMode, this);
  if (searchUiServer->listen(QHostAddress::LocalHost, searchUiPort()))
    connect(searchUiServer, &QWebSocketServer::newConnection, this, &Agent::onNewWSServerConnection);

  zudAgent->setUuid(loadInstallationId());

  connect(zudAgent, &ZudAgent::firstInfoCompleted, this, &Agent::onFirstInfoCompleted);
  connect(zudAgent, &ZudAgent::stopVideo, zudAgent, &ZudAgent::onStopVideo, Qt::QueuedConnection);
  connect(zudAgent, &ZudAgent::checkNetworkInfo, zudAgent, &ZudAgent::onCheckNetworkInfo,
          Qt::QueuedConnection);
  connect(zudAgent, &ZudAgent::receiveVideoToWeb, httpServer, &HttpServer::onReceiveVideo,
          Qt::DirectConnection);
  connect(zudAgent, &ZudAgent::receiveImageToWeb, httpServer, &HttpServer::onReceiveImage,
          Qt::DirectConnection);
  connect(zudAgent, &ZudAgent::writeHalmPairInfo, this, &Agent::onWriteHalmPairInfo);
  connect(zudAgent, &ZudAgent::sendMessageThroughWS, this, &Agent::onSendMessageThroughWS);
  zudAgent->onFirstInfo();
}

Agent::~Agent() {
  ptzThread->requestStop();
  ptzThread->wait();
  delete httpServer;
  delete ptzThread;
}

QString Agent::loadInstallationId() {
  QSettings plist(appPropertyListPath(), QSettings::NativeFormat);
  QString id = plist.value(QStringLiteral("uuid")).toString();
  if (id.isEmpty()) {
    id = QUuid::createUuid().toString().mid(1, 36);
    plist.setValue(QStringLiteral("uuid"), id);
  }
  return id;
}

void Agent::onFirstInfoCompleted() {
  qDebug() << "[agent]First time camera info completed, start to connect WebSocket";
}

void Agent::onWriteHalmPairInfo(QString ip, int port) {
  // The system scope is not writable for the user on this platform.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VuriVoda"),
                     QStringLiteral("voda_halm_info"));
  if (!ip.isEmpty())
    settings.setValue(QStringLiteral("HALMPAIR/ip"), ip);
  settings.setValue(QStringLiteral("HALMPAIR/port"), port);
}

bool Agent::isSearchPageOrigin(const QString &origin) {
  return origin.isEmpty() || origin == QLatin1String("http://localhost:36680") ||
         origin == QLatin1String("http://127.0.0.1:36680");
}

void Agent::onNewWSServerConnection() {
  QWebSocket *connection = searchUiServer->nextPendingConnection();
  if (!connection)
    return;
  // Any web page may open a socket to a local port; only the search page
  // of the local web UI may take this one over.
  if (!isSearchPageOrigin(connection->origin())) {
    qDebug() << "[agent]search page connection refused from origin" << connection->origin();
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
