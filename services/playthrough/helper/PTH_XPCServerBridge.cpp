#include "PTH_XPCServerBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include "MessageChannel.h"
#include "PlayThroughProtocol.h"
#include "PropertyList.h"

using vuri::sys::MessageChannel;
using vuri::sys::MessageServer;

namespace {

const QString kVisibleKey = QStringLiteral("vaudio_visible");

QString newIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool is(const QString &op, const char *name) { return op == QLatin1String(name); }

// Reads an integer the way strtol does: leading blanks, an optional sign and
// digits; anything else reads as 0.
int leadingInteger(const QString &text) {
  const QByteArray bytes = text.toLatin1();
  return int(std::strtol(bytes.constData(), nullptr, 10));
}

} // namespace

PTH_XPCServerBridge::PTH_XPCServerBridge(QObject *parent)
    : QObject(parent), server(new MessageServer(this)) {
  connect(server, &MessageServer::clientConnected, this, &PTH_XPCServerBridge::accept);
  loadJVSettingsIfNeeded();
}

PTH_XPCServerBridge::~PTH_XPCServerBridge() {
  // Every connection hears that the helper goes away.
  for (const QPointer<Channel> &c : std::as_const(clientConnections))
    if (c)
      send(c, {{QStringLiteral("op"), QLatin1String(pth::op::DisconnectFromServer)}});
}

bool PTH_XPCServerBridge::listen() { return server->listen(QLatin1String(pth::kServiceLabel)); }

QString PTH_XPCServerBridge::settingsPath() {
  // The file the virtual-camera service keeps too; the services run for the
  // user here, so it lives in the user's data folder.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Vuri/JV/VirtualSettings.plist");
}

bool PTH_XPCServerBridge::send(Channel *channel, const QJsonObject &message,
                               const QByteArray &payload) {
  return channel && channel->send(message, payload);
}

void PTH_XPCServerBridge::accept(Channel *channel) {
  qInfo("Listening new connection comming to PTH_XPCserver");
  connect(channel, &MessageChannel::messageReceived, this,
          [this, channel](const QJsonObject &message, const QByteArray &payload) {
            handle(channel, message, payload);
          });
  connect(channel, &MessageChannel::disconnected, this, [this, channel] {
    const auto reg = registrationOf.take(channel);
    if (!reg.first.isEmpty())
      handleClientConnectionClosedWithIdentifier(reg.first, reg.second, "source-invalidation");
  });
}

void PTH_XPCServerBridge::handle(Channel *source, const QJsonObject &message,
                                 const QByteArray &payload) {
  const QString op = message.value(QStringLiteral("op")).toString();
  const QString text = message.value(QStringLiteral("text")).toString();
  if (is(op, pth::op::Register)) {
    registerClient(source, message.value(QStringLiteral("id")).toString(), text);
    return;
  }
  if (is(op, pth::op::Version)) {
    qInfo("[VuriPTHXPC] current XPC version: %s", pth::kHelperVersion);
    send(source, {{QStringLiteral("op"), op}, {QStringLiteral("version"), pth::kHelperVersion}});
    return;
  }
  if (is(op, pth::op::PrepareForUpdate)) {
    qInfo("[VuriPTHXPC] prepareForUpdateAndExit");
    send(source, {{QStringLiteral("op"), op}, {QStringLiteral("ok"), true}});
    QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(0); });
    return;
  }
  // Everything else needs a registration; its sender is that registration.
  const auto reg = registrationOf.value(source);
  const QString sender = reg.first;
  const QString senderName = reg.second;
  if (sender.isEmpty())
    return;
  const bool fromMainProgram = senderName == QLatin1String(pth::kMainProgramName);
  auto relay = [&](const char *name) {
    const QJsonObject out{{QStringLiteral("op"), op},
                          {QStringLiteral("text"), text},
                          {QStringLiteral("id"), sender},
                          {QStringLiteral("value"), message.value(QStringLiteral("value"))}};
    const Action action = [&](Channel *c) { send(c, out, payload); };
    if (name)
      filterConnectionForName(QLatin1String(name), action);
    else
      filterConnectionForName(QString(), action);
  };

  if (is(op, pth::op::Disconnect)) {
    disconnectFromClient(sender);
  } else if (is(op, pth::op::DisconnectFromHelper)) {
    filterConnectionForName(QString(), [](Channel *c) {
      send(c, {{QStringLiteral("op"), QLatin1String(pth::op::DisconnectFromServer)}});
    });
  } else if (is(op, pth::op::Message)) {
    qInfo("%s message: %s, from: %s", "PTH_broadcastMessage", qPrintable(text), qPrintable(sender));
    interpretMessage(text);
    relay(nullptr);
  } else if (is(op, pth::op::StartPlayThrough) || is(op, pth::op::StopPlayThrough)) {
    // Only the main program may start or stop the play-through.
    if (!fromMainProgram)
      return;
    qInfo("%s: by %s", qPrintable(op), qPrintable(sender));
    relay(pth::kAgentName);
  } else if (is(op, pth::op::ChangedDevice)) {
    qInfo("%s: by %s", "PTH_broadcastChangedVuriDevice", qPrintable(sender));
    relay(pth::kAgentName);
  } else if (is(op, pth::op::DeviceRemoved) || is(op, pth::op::DeviceAdded) ||
             is(op, pth::op::PlaySoundsDevice)) {
    qInfo("%s: with %s", qPrintable(op), qPrintable(text));
    relay(pth::kAgentName);
  } else if (is(op, pth::op::MicrophoneData)) {
    // Only the main program feeds the virtual microphone.
    if (fromMainProgram)
      relay(pth::kAgentName);
  } else if (is(op, pth::op::DefaultOutput)) {
    relay(pth::kMainProgramName);
    relay(pth::kVSpkDeviceName);
  } else if (is(op, pth::op::Registered)) {
    qInfo("%s: by %s", "PTH_broadcastAudioPlayThroughRegistered", qPrintable(sender));
    const QJsonObject out{{QStringLiteral("op"), op}, {QStringLiteral("id"), sender}};
    filterConnectionWithoutIdentifier(sender, [&](Channel *c) { send(c, out); });
  } else if (is(op, pth::op::AudioBuffer)) {
    // The system's audio goes to the main program only, never to whoever
    // else is registered.
    const QJsonObject out{{QStringLiteral("op"), op}, {QStringLiteral("id"), sender}};
    for (const QString &id : connectionsIdentifier.value(QLatin1String(pth::kMainProgramName)))
      if (id != sender)
        send(clientConnections.value(id), out, payload);
  }
}

void PTH_XPCServerBridge::registerClient(Channel *source, QString identifier, QString name) {
  if (identifier.isEmpty())
    identifier = newIdentifier();
  if (name.isEmpty())
    name = QLatin1String(pth::kUnknownName);
  if (!source) {
    qWarning("%s: registering invalid by identifier: %s and name: %s", "PTH_registerFromClient",
             qPrintable(identifier), qPrintable(name));
    return;
  }
  // A connection that registers anew gives up its earlier registration.
  const auto previous = registrationOf.value(source);
  if (!previous.first.isEmpty() && previous.first != identifier) {
    clearConnectionIdentifiersByIdentifer(previous.first);
    removeClientConnectionByIdentifier(previous.first, false);
  }
  if (name == QLatin1String(pth::kAgentName)) {
    // One live agent: older registrations of the name go.
    const QStringList older = connectionsIdentifier.value(name);
    for (const QString &w : older) {
      if (w == identifier)
        continue;
      clearConnectionIdentifiersByIdentifer(w);
      clearClientConnectionByIdentifier(w);
    }
  }
  // A different connection stored under the identifier is closed, not leaked.
  const QPointer<Channel> stored = clientConnections.value(identifier);
  if (stored && stored != source) {
    registrationOf.remove(stored);
    stored->disconnectFromService();
    stored->deleteLater();
  }
  clientConnections.insert(identifier, source);
  registrationOf.insert(source, {identifier, name});
  QStringList &ids = connectionsIdentifier[name];
  if (ids.contains(identifier))
    qInfo("%s: duplicate register ignored for name=%s identifier=%s", "PTH_registerFromClient",
          qPrintable(name), qPrintable(identifier));
  else
    ids.append(identifier);
  qInfo("%s: (connecting: %d) register succeeded — id=%s, name=%s", "PTH_registerFromClient",
        int(clientConnections.size()), qPrintable(identifier), qPrintable(name));
  applyCurrentSettingsToClient(source, identifier);
}

void PTH_XPCServerBridge::applyCurrentSettingsToClient(Channel *channel, const QString &identifier) {
  send(channel, {{QStringLiteral("op"), QLatin1String(pth::op::Message)},
                 {QStringLiteral("text"), QStringLiteral("HIDE_VAUDIO=%1").arg(visible ? 0 : 1)},
                 {QStringLiteral("id"), identifier}});
}

void PTH_XPCServerBridge::filterConnectionForName(const QString &name, const Action &action) {
  if (name.isNull()) {
    for (const QPointer<Channel> &c : std::as_const(clientConnections))
      if (c)
        action(c);
    return;
  }
  for (const QString &id : connectionsIdentifier.value(name)) {
    const QPointer<Channel> c = clientConnections.value(id);
    if (c)
      action(c);
  }
}

void PTH_XPCServerBridge::filterConnectionWithoutIdentifier(const QString &identifier,
                                                            const Action &action) {
  for (auto it = clientConnections.cbegin(); it != clientConnections.cend(); ++it)
    if (it.key() != identifier && it.value())
      action(it.value());
}

void PTH_XPCServerBridge::clearClientConnectionByIdentifier(const QString &identifier) {
  removeClientConnectionByIdentifier(identifier, true);
}

void PTH_XPCServerBridge::removeClientConnectionByIdentifier(const QString &identifier,
                                                             bool invalidate) {
  if (!clientConnections.contains(identifier))
    return;
  const QPointer<Channel> c = clientConnections.take(identifier);
  if (c && registrationOf.value(c).first == identifier)
    registrationOf.remove(c);
  if (invalidate && c) {
    c->disconnectFromService();
    c->deleteLater();
  }
  qInfo("When server (current connected: %d) receive Disconect with client: %s ",
        int(clientConnections.size()), qPrintable(identifier));
}

void PTH_XPCServerBridge::clearConnectionIdentifiersByIdentifer(const QString &identifier) {
  for (QStringList &ids : connectionsIdentifier)
    ids.removeAll(identifier);
}

void PTH_XPCServerBridge::disconnectFromClient(const QString &identifier) {
  clearConnectionIdentifiersByIdentifer(identifier);
  clearClientConnectionByIdentifier(identifier);
  filterConnectionForName(QString(), [&](Channel *c) {
    send(c, {{QStringLiteral("op"), QLatin1String(pth::op::DisconnectFromClient)},
             {QStringLiteral("id"), identifier}});
  });
}

void PTH_XPCServerBridge::handleClientConnectionClosedWithIdentifier(const QString &identifier,
                                                                     const QString &name,
                                                                     const char *) {
  if (identifier.isEmpty() || !clientConnections.contains(identifier))
    return;
  clearConnectionIdentifiersByIdentifer(identifier);
  removeClientConnectionByIdentifier(identifier, false);
  if (name == QLatin1String(pth::kMainProgramName))
    stopPlayThroughByIdentifier(identifier);
}

void PTH_XPCServerBridge::stopPlayThroughByIdentifier(const QString &identifier) {
  qInfo("%s: by %s", "PTH_stopPlayThroughByIdentifier", qPrintable(identifier));
  const QJsonObject out{{QStringLiteral("op"), QLatin1String(pth::op::StopPlayThrough)},
                        {QStringLiteral("id"), identifier}};
  filterConnectionForName(QLatin1String(pth::kAgentName), [&](Channel *c) { send(c, out); });
}

void PTH_XPCServerBridge::interpretMessage(const QString &text) {
  if (!text.startsWith(QLatin1String("HIDE_VAUDIO")))
    return;
  const int n = leadingInteger(text.split(QLatin1Char('=')).last());
  visible = n == 0;
  saveJVSettings();
}

void PTH_XPCServerBridge::loadJVSettingsIfNeeded() {
  bool ok = false;
  const QVariantMap settings = vuri::sys::plist::load(settingsPath(), &ok);
  if (!ok) {
    qInfo("[VuriPTH_Helper] dictionary not found");
    visible = true;
    saveJVSettings();
    return;
  }
  visible = settings.value(kVisibleKey, true).toBool();
  qInfo("[VuriPTH_Helper] read vaudioVisible: %d", visible ? 1 : 0);
}

void PTH_XPCServerBridge::saveJVSettings() {
  const QString path = settingsPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  // The virtual-camera service's keys stay as they are.
  QVariantMap settings = vuri::sys::plist::load(path);
  settings.insert(kVisibleKey, visible);
  if (!vuri::sys::plist::save(path, settings))
    qWarning("[VuriPTH_Helper] cannot save %s", qPrintable(path));
}
