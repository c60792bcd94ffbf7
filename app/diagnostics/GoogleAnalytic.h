#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Posts usage data to the analytics service: page views as Measurement
// Protocol v1 forms to "<server>/collect", events as GA4 JSON to
// "<server>/mp/collect". Nothing is posted without a server, and the server
// must speak HTTPS (plain HTTP is accepted only on the loopback interface).
// One post is tracked at a time and aborted after 15 s without a reply.
class GoogleAnalytic : public QObject {
  Q_OBJECT
public:
  struct Endpoint {
    QUrl server;
    QString measurementId;
    QString apiSecret;
  };

  explicit GoogleAnalytic(QObject *parent = nullptr);

  void setEndpoint(const Endpoint &endpoint) { this->endpoint = endpoint; }
  // Replaces each value that is not empty.
  void setClientInfo(const QString &clientId, const QString &trackingId, const QString &hostName);

  // Each returns false when nothing was posted (no usable server).
  bool sendPage(const QString &page, const QString &title, const QString &language, const QString &platform);
  bool sendEvent(const QString &category, const QString &action, const QString &label, const QString &appName,
                 const QString &appId, const QString &appVersion, const QString &installerId, const QString &page,
                 const QString &language, const QString &platform);
  bool sendEventGA4(const QString &name, const QString &action, const QString &label, const QString &deviceType,
                    const QString &serial, const QString &firmware, const QString &software);

  static bool isAllowedServer(const QUrl &server);

private slots:
  void getNetworkReply(QNetworkReply *reply);
  void postTimeout();

private:
  bool post(const QString &kind, const QUrl &url, const QByteArray &contentType, const QByteArray &body);
  static QString userAgent(const QString &platform);

  QNetworkAccessManager *network;
  QNetworkReply *pendingReply = nullptr;
  QString requestKind;
  QString clientId;
  QString trackingId;
  QString hostName;
  Endpoint endpoint;
  QTimer postTimer;
};
