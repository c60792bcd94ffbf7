#include "WebSocketClient.h"

#include <QDebug>
#include <QHostInfo>
#include <QUrlQuery>

WebSocketClient::WebSocketClient(QObject *parent, PtzThread *ptz)
    : QObject(parent), ptzThread(ptz) {}

void WebSocketClient::setUuid(const QString &id) { uuid = id; }

void WebSocketClient::setSocketType(int socketType) { type = socketType; }

void WebSocketClient::setInviteInfo(const QString &info) { inviteInfo = info; }

void WebSocketClient::setPairInfo(const QString &info) { pairText = info; }

void WebSocketClient::setAccessCode(const QString &code) { accessCode = code; }

void WebSocketClient::open(const QString &address, int port, bool app2) {
  QUrl url;
  url.setScheme(QStringLiteral("ws"));
  url.setHost(address);
  url.setPort(port);
  if (type == kAgentSocket) {
    url.setPath(QStringLiteral("/AgentSocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("LoginName"), QHostInfo::localHostName());
    query.addQueryItem(QStringLiteral("AccessCode"), accessCode);
    url.setQuery(query);
  } else {
    url.setPath(app2 ? QStringLiteral("/App2Socket") : QStringLiteral("/AccidentSocket"));
  }
  targetUrl = url;
  // The query carries the access code: it stays out of the log.
  qDebug().noquote() << "[agent]WebSocket server:" << url.toString(QUrl::RemoveQuery);
  qDebug() << "[agent]Websocket state:" << state();
}

void WebSocketClient::close() {
  qDebug() << "[agent]WebSocket disconneting...";
  alive = false;
}

int WebSocketClient::state() const { return 0; }

void WebSocketClient::setActive(bool isActive) { active = isActive; }

void WebSocketClient::sendKeepAlive() {
  qDebug() << "[agent]send KeepAlive failed!";
  alive = false;
}

void WebSocketClient::dropMessage(const char *what) const {
  qDebug() << "[agent]WebSocket not connected, not sent:" << what;
}

void WebSocketClient::sendSwVer(int, const QString &) { dropMessage("software version"); }

void WebSocketClient::sendUvcList(int, const QString &) { dropMessage("camera list"); }

void WebSocketClient::onUpdateZudFwFinished() { dropMessage("firmware update finished"); }

void WebSocketClient::onUpdateZudFwFailed() { dropMessage("firmware update failed"); }

void WebSocketClient::onVideoError(QString) { dropMessage("video error"); }

void WebSocketClient::onVideoStop() { dropMessage("video stop"); }

void WebSocketClient::onReceiveVideo(QString, char *, int, bool, int) {}

void WebSocketClient::onDeviceChanged() { dropMessage("camera list"); }

void WebSocketClient::onGetSettingHtml(QString) { dropMessage("settings page"); }

void WebSocketClient::onSetSettingResult(QString) { dropMessage("settings result"); }
