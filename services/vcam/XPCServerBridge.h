#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace vuri::sys {
class MessageChannel;
}

// The virtual-camera service's state: the registered clients by identifier
// and by name, the relays between them, the camera-open tracking with its
// idle watch, and the virtual camera's visibility kept in the machine-wide
// settings file. All of it runs on the service's one event loop, so the
// tables are never touched by two callers at once.
class XPCServerBridge : public QObject {
  Q_OBJECT
public:
  // settingsPath: the machine-wide settings file ("VirtualSettings.plist").
  explicit XPCServerBridge(const QString &settingsPath, QObject *parent = nullptr);
  ~XPCServerBridge() override;

  // A new client channel; its calls reach the bridge from now on.
  void accept(vuri::sys::MessageChannel *channel);

  // One call of a client.
  void handle(vuri::sys::MessageChannel *channel, const QJsonObject &message,
              const QByteArray &payload);

  // XPCServerProtocol operations with a meaning of their own.
  void registerClient(vuri::sys::MessageChannel *channel, const QString &identifier,
                      const QString &name);
  void broadcast(const QString &text, const QString &sender);
  void broadcastCoordinates(const QJsonObject &coordinates, const QString &sender);
  void notifyServerCameraOnByClient(const QString &identifier);
  void disconnectFromClient(const QString &identifier);
  void disconnectFromServer();

  // The idle watch's tick (every second); tests stop the clock and tick by hand.
  void onIdleTick();
  void setIdleWatchRunning(bool running) {
    running ? receiveFrameCheckTimer.start() : receiveFrameCheckTimer.stop();
  }

  bool vcamVisible() const { return visible; }
  int pluginMode() const { return mode; }
  QString selectedUniqueId() const { return sgSelectedUniqueId; }
  QStringList identifiersOf(const QString &name) const { return connectionsIdentifier.value(name); }

signals:
  // "EXIT" or prepare-for-update asked the service to end.
  void exitRequested(int delayMs);

private:
  void loadJVSettingsIfNeeded();
  void saveJVSettings();
  void applyCurrentSettingsToClient(vuri::sys::MessageChannel *channel);
  void sendFirstCameraOpenIdentifier(const QString &identifier);
  void clearClientConnectionByIdentifier(const QString &identifier);
  void clearConnectionIdentifiersByIdentifer(const QString &identifier);
  void onChannelClosed(vuri::sys::MessageChannel *channel);

  // Sends one call-back; frames are dropped for a peer that is far behind.
  void call(vuri::sys::MessageChannel *channel, const QJsonObject &message,
            const QByteArray &payload = QByteArray());
  void toPlugins(const QJsonObject &message, const QByteArray &payload = QByteArray(),
                 const QString &except = QString());
  void toAll(const QJsonObject &message, const QString &except = QString());
  bool isRegisteredAs(vuri::sys::MessageChannel *channel, const QString &name) const;
  bool isNamed(const QString &identifier, const QString &name) const;
  void resetIdle() { checkTimeCount = 0; }

  QString settingsFile;
  QString firstOpenCameraIdentifier;
  QTimer receiveFrameCheckTimer;
  int mode = 0;
  bool visible = true;
  int checkTimeCount = 0;
  QHash<QString, QPointer<vuri::sys::MessageChannel>> clientConnections;
  QMap<QString, QStringList> connectionsIdentifier;
  QString sgSelectedUniqueId;
};
