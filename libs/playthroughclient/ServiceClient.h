#pragma once

#include <QObject>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace vuri::sys {
class MessageChannel;
}

// The common client side of the program's helper services: registration with
// the service registry, a message channel to the running service and its
// version check.
//
// Messages are JSON objects {"op", "client", "text"}; the services answer
// "version" with {"op": "version", "version": "<text>"}. Client ops:
//   register          text = the client's name
//   version           asks for the running service's version
//   prepareForUpdate  the service should exit so its new version starts
//   broadcast         a text for the virtual-camera service to relay
//   disconnect        this client leaves
//   message, deviceAdded, deviceRemoved, playSoundsDevice, stopPlayThrough
//                     the play-through helper's texts (PlayThroughProtocol.h)
// Every message also carries "id", the client instance's identifier.
class ServiceClient : public QObject {
  Q_OBJECT
public:
  explicit ServiceClient(const QString &label, QObject *parent = nullptr);
  ~ServiceClient() override;

  const QString &label() const { return serviceLabel; }

  // Registers the service: false without trying while it waits for the user's
  // approval or is not found; otherwise the registry's answer.
  bool registerSMAppService();
  bool unregisterSMAppService();

  // Connects and registers under a name; false without a running service.
  bool registerClient(const QString &name);
  bool isConnected() const;
  void disconnectClient();

  // Sends one message to the service; nothing without a connection.
  bool sendMessage(const QString &op, const QString &text = QString());
  bool sendMessage(const QString &op, const QString &text, const QByteArray &payload,
                   const QJsonObject &fields = QJsonObject());

  // This client instance's identifier (a UUID's text, made once).
  const QString &identifier() const { return clientIdentifier; }

  // Asks the running service for its version and compares it with
  // expectedVersion: equal → done(false, version); different → the service is
  // told to prepare for update and exit, the client reconnects after 0.6 s and
  // done(true, version). Without a connection it retries every 0.5 s.
  void ensureCurrent(const QString &expectedVersion,
                     std::function<void(bool updated, QString version)> done);

signals:
  // A registration went to the service, on a new or a live connection,
  // whichever path made it.
  void clientRegistered();

protected:
  // A message from the service other than a version answer.
  virtual void onServiceMessage(const QJsonObject &message, const QByteArray &payload);
  // The connection was lost (not closed by this client).
  virtual void onConnectionLost();
  // The name of the last registration.
  const QString &registeredName() const { return clientName; }

private:
  void requestVersion();

  QString serviceLabel;
  QString clientName;
  QString clientIdentifier;
  vuri::sys::MessageChannel *channel;
  QString wantedVersion;
  std::function<void(bool, QString)> versionDone;
};
