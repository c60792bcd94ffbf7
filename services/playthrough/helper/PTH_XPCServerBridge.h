#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace vuri::sys {
class MessageChannel;
class MessageServer;
} // namespace vuri::sys

// The play-through helper's switchboard: keeps the registrations of the
// main program ("Vuri_Jorvane"), the agent ("AudioPlayThrough") and others,
// relays calls between them, stops the agents when the main program's
// connection closes, and keeps the virtual audio device's visibility.
//
// Everything runs on the thread of the server's event loop, so the tables
// need no lock. Senders are taken from the registration of the connection a
// call arrives on, never from what the call claims.
class PTH_XPCServerBridge : public QObject {
  Q_OBJECT
public:
  explicit PTH_XPCServerBridge(QObject *parent = nullptr);
  ~PTH_XPCServerBridge() override;

  // Listens on the helper's socket; false when it cannot.
  bool listen();

  // The machine-wide settings file shared with the virtual-camera service.
  static QString settingsPath();

  bool vaudioVisible() const { return visible; }
  // Identifiers registered under a name, in registration order.
  QStringList identifiersFor(const QString &name) const { return connectionsIdentifier.value(name); }

private:
  using Channel = vuri::sys::MessageChannel;
  using Action = std::function<void(Channel *)>;

  void accept(Channel *channel);
  void handle(Channel *source, const QJsonObject &message, const QByteArray &payload);
  void registerClient(Channel *source, QString identifier, QString name);
  void applyCurrentSettingsToClient(Channel *channel, const QString &identifier);
  void filterConnectionForName(const QString &name, const Action &action);
  void filterConnectionWithoutIdentifier(const QString &identifier, const Action &action);
  void clearClientConnectionByIdentifier(const QString &identifier);
  void removeClientConnectionByIdentifier(const QString &identifier, bool invalidate);
  void handleClientConnectionClosedWithIdentifier(const QString &identifier, const QString &name,
                                                  const char *reason);
  void clearConnectionIdentifiersByIdentifer(const QString &identifier);
  void disconnectFromClient(const QString &identifier);
  void stopPlayThroughByIdentifier(const QString &identifier);
  void interpretMessage(const QString &text);
  void loadJVSettingsIfNeeded();
  void saveJVSettings();
  static bool send(Channel *channel, const QJsonObject &message, const QByteArray &payload = {});

  vuri::sys::MessageServer *server;
  bool visible = true;
  QHash<QString, QPointer<Channel>> clientConnections;
  QMap<QString, QStringList> connectionsIdentifier;
  // The registration that each connection made last.
  QHash<Channel *, QPair<QString, QString>> registrationOf;
};
