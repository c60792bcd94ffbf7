#include "ServiceClient.h"

#include <QJsonObject>
#include <QTimer>
#include <QUuid>

#include "MessageChannel.h"
#include "ServiceRegistry.h"

using vuri::sys::MessageChannel;
using vuri::sys::ServiceRegistry;

ServiceClient::ServiceClient(const QString &label, QObject *parent)
    : QObject(parent), serviceLabel(label),
      clientIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      channel(new MessageChannel(this)) {
  connect(channel, &MessageChannel::disconnected, this, [this] { onConnectionLost(); });
  connect(channel, &MessageChannel::messageReceived, this,
          [this](const QJsonObject &message, const QByteArray &payload) {
            if (message.value(QStringLiteral("op")).toString() != QLatin1String("version")) {
              onServiceMessage(message, payload);
              return;
            }
            if (!versionDone)
              return;
            const QString version = message.value(QStringLiteral("version")).toString();
            auto done = std::move(versionDone);
            versionDone = nullptr;
            if (version == wantedVersion) {
              done(false, version);
              return;
            }
            sendMessage(QStringLiteral("prepareForUpdate"));
            channel->disconnectFromService();
            QTimer::singleShot(600, this, [this, done, version] {
              if (!clientName.isEmpty())
                registerClient(clientName);
              done(true, version);
            });
          });
}

ServiceClient::~ServiceClient() = default;

bool ServiceClient::registerSMAppService() {
  const ServiceRegistry::Status status = ServiceRegistry::status(serviceLabel);
  if (status == ServiceRegistry::RequiresApproval || status > ServiceRegistry::NotFound)
    return false;
  return ServiceRegistry::registerService(serviceLabel);
}

bool ServiceClient::unregisterSMAppService() {
  const bool ok = ServiceRegistry::unregisterService(serviceLabel);
  if (!ok)
    qWarning("%s: unregistering %s failed", "unregisterSMAppService", qPrintable(serviceLabel));
  return ok;
}

bool ServiceClient::registerClient(const QString &name) {
  clientName = name;
  if (!channel->isConnected() && !channel->connectToService(serviceLabel, 500))
    return false;
  if (!sendMessage(QStringLiteral("register"), name))
    return false;
  emit clientRegistered();
  return true;
}

bool ServiceClient::isConnected() const { return channel->isConnected(); }

void ServiceClient::disconnectClient() { channel->disconnectFromService(); }

bool ServiceClient::sendMessage(const QString &op, const QString &text) {
  return sendMessage(op, text, QByteArray());
}

bool ServiceClient::sendMessage(const QString &op, const QString &text, const QByteArray &payload,
                                const QJsonObject &fields) {
  QJsonObject message = fields;
  message.insert(QStringLiteral("op"), op);
  message.insert(QStringLiteral("client"), clientName);
  message.insert(QStringLiteral("id"), clientIdentifier);
  if (!text.isNull())
    message.insert(QStringLiteral("text"), text);
  return channel->send(message, payload);
}

void ServiceClient::onServiceMessage(const QJsonObject &, const QByteArray &) {}

void ServiceClient::onConnectionLost() {}

void ServiceClient::ensureCurrent(const QString &expectedVersion,
                                  std::function<void(bool, QString)> done) {
  wantedVersion = expectedVersion;
  versionDone = std::move(done);
  requestVersion();
}

void ServiceClient::requestVersion() {
  if (!versionDone)
    return;
  if ((channel->isConnected() || registerClient(clientName)) &&
      sendMessage(QStringLiteral("version")))
    return;
  QTimer::singleShot(500, this, &ServiceClient::requestVersion);
}
