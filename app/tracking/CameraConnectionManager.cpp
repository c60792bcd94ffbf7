#include "CameraConnectionManager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// A text as a JSON string literal, quotes included, so that no value can
// add members to a body.
QByteArray jsonString(const QString &text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

} // namespace

CameraConnectionManager::CameraConnectionManager(QString ip, QString account, QString password,
                                                 QObject *parent)
    : QObject(parent), cameraIp(ip), account(account), password(password),
      network(new QNetworkAccessManager(this)),
      webSocket(QString(), QWebSocketProtocol::Version13) {
  connect(network, &QNetworkAccessManager::finished, this, &CameraConnectionManager::RequestReply,
          Qt::QueuedConnection);
  connect(&webSocket, &QWebSocket::connected, this, &CameraConnectionManager::onConnectedWebsocket);
  connect(&webSocket, &QWebSocket::disconnected, this,
          &CameraConnectionManager::onDisconnectedWebsocket);
  connect(&webSocket, &QWebSocket::textMessageReceived, this,
          &CameraConnectionManager::onMessageWebsocket);
}

void CameraConnectionManager::post(const QString &path, const QByteArray &body, bool authorised) {
  QNetworkRequest request(QUrl(QStringLiteral("http://") + cameraIp + QStringLiteral("//") + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("application/x-www-form-urlencoded"));
  if (authorised)
    request.setRawHeader("Authorization", "bearer " + token.toUtf8());
  network->post(request, body);
}

void CameraConnectionManager::LoginCamera() {
  post(QStringLiteral("login_name"),
       "{\"name\":" + jsonString(account) + ", \"password\":" + jsonString(password) + "}", false);
}

void CameraConnectionManager::SetPreset(int PresetNumber) {
  const bool videoBar = option.contains(QLatin1String("TL"));
  // The token itself stays out of the log.
  qDebug() << (videoBar ? "SetDPreset: " : "SetPreset: ") << PresetNumber << "token set:" << hasToken();
  post(QStringLiteral("camera_preset"),
       QStringLiteral("{\"method\":\"%1\", \"operate\":0, \"id\":%2}")
           .arg(videoBar ? QStringLiteral("SetDPreset") : QStringLiteral("SetPreset"))
           .arg(PresetNumber)
           .toUtf8(),
       true);
}

void CameraConnectionManager::GetOptionString(QString OptionName) {
  qDebug() << "GetOptionString: " << OptionName << " token set:" << hasToken();
  post(QStringLiteral("get_option"),
       "{\"method\":\"GetString\", \"option\":" + jsonString(OptionName) + "}", true);
}

void CameraConnectionManager::ConncetWebsocket() {
  const QString host = cameraIp.section(QLatin1Char(':'), 0, 0);
  const QUrl url(QStringLiteral("ws://%1:%2/ws").arg(host).arg(webSocketPort));
  qDebug() << "WebSocket server:" << url.toString();
  qDebug() << "Websocket state:" << webSocket.state();
  if (webSocket.state() != QAbstractSocket::ConnectedState)
    webSocket.open(url);
}

void CameraConnectionManager::RequestReply(QNetworkReply *reply) {
  const QString path = reply->request().url().path();
  if (reply->error() != QNetworkReply::NoError) {
    const QString status =
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    qDebug() << "Reply = " << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    qDebug() << "HTTP Error = " << status;
    qDebug() << "RequestPath = " << cameraIp << path;
    if ((status == QLatin1String("401") || status == QLatin1String("500")) &&
        path.contains(QLatin1String("camera_preset")))
      LoginCamera();
  } else {
    QByteArray body = reply->readAll();
    const int zero = body.indexOf('\0');
    if (zero >= 0)
      body.truncate(zero);
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isNull()) {
      // Only a login reply carries the token; an empty one keeps the last.
      const QString newToken =
          doc.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
      if (path.contains(QLatin1String("login_name")) && !newToken.isEmpty()) {
        token = newToken;
        ConncetWebsocket();
        qDebug() << "AccessToken received";
      }
      if (path.contains(QLatin1String("get_option")))
        option = doc.object().value(QStringLiteral("data")).toString();
    }
  }
  reply->deleteLater();
}

void CameraConnectionManager::onConnectedWebsocket() {
  qDebug() << "WebSocket connected";
  webSocket.sendTextMessage(QStringLiteral("token:") + token);
  GetOptionString(QStringLiteral("sys_name"));
}

void CameraConnectionManager::onDisconnectedWebsocket() { qDebug() << "WebSocket Disconnected"; }

void CameraConnectionManager::onMessageWebsocket(QString Msg) { qDebug() << "WebSocket Message" << Msg; }

QString CameraConnectionManager::GetCameraIP() { return cameraIp; }
