#include "GoogleAnalytic.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QUuid>

namespace {

constexpr int kPostTimeoutMs = 15000;

// A JSON string literal of the text: quoted, escaped, UTF-8.
QByteArray jsonString(const QString &text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

QByteArray jsonMember(const char *key, const QString &value) {
  return '"' + QByteArray(key) + "\":" + jsonString(value);
}

} // namespace

GoogleAnalytic::GoogleAnalytic(QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)),
      clientId(QUuid::createUuid().toString()), trackingId(QStringLiteral("UA-31946072-4")),
      hostName(QHostInfo::localHostName() + QLatin1Char('.') + QHostInfo::localDomainName()) {
  connect(network, &QNetworkAccessManager::finished, this, &GoogleAnalytic::getNetworkReply);
  postTimer.setInterval(kPostTimeoutMs);
  postTimer.setSingleShot(true);
  connect(&postTimer, &QTimer::timeout, this, &GoogleAnalytic::postTimeout);
}

void GoogleAnalytic::setClientInfo(const QString &clientId, const QString &trackingId, const QString &hostName) {
  if (!clientId.isEmpty())
    this->clientId = clientId;
  if (!trackingId.isEmpty())
    this->trackingId = trackingId;
  if (!hostName.isEmpty())
    this->hostName = hostName;
}

bool GoogleAnalytic::isAllowedServer(const QUrl &server) {
  if (!server.isValid() || server.host().isEmpty())
    return false;
  if (server.scheme() == QLatin1String("https"))
    return true;
  const QHostAddress address(server.host());
  const bool loopback = server.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
  return server.scheme() == QLatin1String("http") && loopback;
}

QString GoogleAnalytic::userAgent(const QString &platform) {
  return QStringLiteral("Opera/9.80 (") + platform + QStringLiteral(") Presto/2.12.388 Version/12.14");
}

bool GoogleAnalytic::sendPage(const QString &page, const QString &title, const QString &language,
                              const QString &platform) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("v"), QStringLiteral("1"));
  query.addQueryItem(QStringLiteral("tid"), trackingId);
  query.addQueryItem(QStringLiteral("cid"), clientId);
  if (!platform.isEmpty()) {
    query.addQueryItem(QStringLiteral("ua"), userAgent(platform));
    query.addQueryItem(QStringLiteral("sc"), QStringLiteral("start"));
  }
  query.addQueryItem(QStringLiteral("t"), QStringLiteral("pageview"));
  query.addQueryItem(QStringLiteral("dh"), hostName);
  query.addQueryItem(QStringLiteral("dp"), page);
  query.addQueryItem(QStringLiteral("dt"), title);
  query.addQueryItem(QStringLiteral("ul"), language);
  const QByteArray body = query.toString().toUtf8();
  if (!post(QStringLiteral("sendPage"), endpoint.server.resolved(QUrl(QStringLiteral("/collect"))),
            "application/x-www-form-urlencoded", body))
    return false;
  qDebug() << "postPageview query = \n" << body;
  return true;
}

bool GoogleAnalytic::sendEvent(const QString &category, const QString &action, const QString &label,
                               const QString &appName, const QString &appId, const QString &appVersion,
                               const QString &installerId, const QString &page, const QString &language,
                               const QString &platform) {
  QUrlQuery query;
  const QList<QPair<QString, QString>> items = {
      {QStringLiteral("v"), QStringLiteral("1")}, {QStringLiteral("tid"), trackingId},
      {QStringLiteral("cid"), clientId},          {QStringLiteral("t"), QStringLiteral("event")},
      {QStringLiteral("ec"), category},           {QStringLiteral("ea"), action},
      {QStringLiteral("el"), label},              {QStringLiteral("an"), appName},
      {QStringLiteral("aid"), appId},             {QStringLiteral("av"), appVersion},
      {QStringLiteral("aiid"), installerId},      {QStringLiteral("ev"), QStringLiteral("1")},
      {QStringLiteral("cd1"), QStringLiteral("test")}, {QStringLiteral("dh"), hostName},
      {QStringLiteral("dp"), page},               {QStringLiteral("ul"), language},
      {QStringLiteral("ua"), userAgent(platform)}};
  query.setQueryItems(items);
  const QByteArray body = query.toString().toUtf8();
  qDebug() << "SendEvent Query" << body;
  if (!post(QStringLiteral("sendEvent"), endpoint.server.resolved(QUrl(QStringLiteral("/collect"))),
            "application/x-www-form-urlencoded", body))
    return false;
  qDebug() << "postEven query = \n" << body;
  return true;
}

bool GoogleAnalytic::sendEventGA4(const QString &name, const QString &action, const QString &label,
                                  const QString &deviceType, const QString &serial, const QString &firmware,
                                  const QString &software) {
  QUrl url = endpoint.server.resolved(QUrl(QStringLiteral("/mp/collect")));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("measurement_id"), endpoint.measurementId);
  query.addQueryItem(QStringLiteral("api_secret"), endpoint.apiSecret);
  url.setQuery(query);
  // The members in the service's order, each value escaped as JSON.
  const QByteArray params = jsonMember("SN", serial) + ',' + jsonMember("DevType", deviceType) + ',' +
                            jsonMember("FWVer", firmware) + ',' + jsonMember("SWVer", software) + ',' +
                            jsonMember("EC", name) + ',' + jsonMember("EA", action) + ',' +
                            jsonMember("EL", label) + ',' +
                            jsonMember("UL", QLocale::countryToString(QLocale::system().country()));
  const QByteArray body = "{\"client_id\":\"Razoza2\",\"user_id\":\"Razoza2\",\"events\":[{" +
                          jsonMember("name", name) + ",\"params\":{" + params + "}}]}";
  return post(QStringLiteral("sendEventGA4"), url, "application/json", body);
}

bool GoogleAnalytic::post(const QString &kind, const QUrl &url, const QByteArray &contentType,
                          const QByteArray &body) {
  if (!isAllowedServer(endpoint.server))
    return false;
  requestKind = kind;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  pendingReply = network->post(request, body);
  postTimer.start();
  return true;
}

void GoogleAnalytic::getNetworkReply(QNetworkReply *reply) {
  postTimer.stop();
  if (reply == pendingReply)
    pendingReply = nullptr;
  if (reply->error() != QNetworkReply::NoError) {
    qDebug() << "Post networkRequest fail.";
    qDebug() << "reply->error() = "
             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
  } else {
    qDebug() << "Reply = " << reply->readAll();
    if (requestKind == QLatin1String("sendPage"))
      qDebug() << "sendPage Success.";
    else if (requestKind == QLatin1String("sendEvent"))
      qDebug() << "sendEvent Success.";
  }
  reply->deleteLater();
}

void GoogleAnalytic::postTimeout() {
  qDebug() << "Post time > 15s, QNetworkReply::abort()";
  if (pendingReply)
    pendingReply->abort();
}
