#include "XPCServerBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <MessageChannel.h>
#include <PropertyList.h>
#include <EmulatedSystem.h>
#include <XPCServerProtocol.h>

#include <cstdio>
#include <unistd.h>

#include "ServiceLog.h"

using vuri::sys::MessageChannel;
namespace plist = vuri::sys::plist;
namespace op = vcamproto::server;
namespace cb = vcamproto::client;

namespace {

constexpr int kIdleSeconds = 60;
constexpr char kVisibleKey[] = "vcam_visible";

// Frame methods: what the plug-ins receive for each, and the fields passed on.
struct FrameRoute {
  const char *method;
  const char *callback;
  bool skipSender;
};
const FrameRoute kFrameRoutes[] = {
    {op::kBroadcastFrameData, cb::kReceiveFrameData, false},
    {op::kBroadcastNV12, cb::kReceiveNV12, false},
    {op::kBroadcastNV12MultiStream, cb::kReceiveNV12MultiStream, false},
    {op::kBroadcastYUV, cb::kReceiveYUV, true},
    {op::kBroadcastRtsp, cb::kReceiveRtsp, false},
    {op::kBroadcastMultiRtsp, cb::kReceiveMultiRtsp, false},
    {op::kBroadcastSmartDirect, cb::kReceiveSmartDirect, false},
};

QString describe(const QMap<QString, QStringList> &names) {
  QStringList parts;
  for (auto it = names.begin(); it != names.end(); ++it)
    parts << it.key() + QLatin1String(": [") + it.value().join(QLatin1String(", ")) + QLatin1Char(']');
  return QLatin1Char('{') + parts.join(QLatin1String("; ")) + QLatin1Char('}');
}

} // namespace

XPCServerBridge::XPCServerBridge(const QString &settingsPath, QObject *parent)
    : QObject(parent), settingsFile(settingsPath) {
  serviceLog("=======> On XPC init");
  receiveFrameCheckTimer.setInterval(1000);
  connect(&receiveFrameCheckTimer, &QTimer::timeout, this, &XPCServerBridge::onIdleTick);
  receiveFrameCheckTimer.start();
  loadJVSettingsIfNeeded();
}

XPCServerBridge::~XPCServerBridge() {
  disconnectFromServer();
  receiveFrameCheckTimer.stop();
}

void XPCServerBridge::accept(MessageChannel *channel) {
  serviceLog("Listening new connection comming to XPCService");
  // Only processes of the service's own user may talk to it; the socket's
  // folder already keeps others out, this holds even if it is moved.
  const qint64 uid = channel->peerUserId();
  if (uid != qint64(::geteuid())) {
    serviceLog("Refused a connection of user %lld", uid);
    channel->disconnectFromService();
    channel->deleteLater();
    return;
  }
  const qint64 pid = channel->peerProcessId();
  const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (exe.isEmpty())
    serviceLog("Failed to get process name for PID: %lld", pid);
  else
    serviceLog("%s New connection from process: %s", "accept", qPrintable(exe));
  connect(channel, &MessageChannel::messageReceived, this,
          [this, channel](const QJsonObject &message, const QByteArray &payload) {
            handle(channel, message, payload);
          });
  connect(channel, &MessageChannel::disconnected, this,
          [this, channel] { onChannelClosed(channel); });
}

void XPCServerBridge::handle(MessageChannel *channel, const QJsonObject &message,
                             const QByteArray &payload) {
  const QString method = message.value(QStringLiteral("op")).toString();
  const QString sender = message.value(QStringLiteral("client")).toString();

  for (const FrameRoute &route : kFrameRoutes) {
    if (method != QLatin1String(route.method))
      continue;
    resetIdle();
    QJsonObject out = message;
    out.insert(QStringLiteral("op"), QLatin1String(route.callback));
    out.remove(QStringLiteral("client"));
    toPlugins(out, payload, route.skipSender ? sender : QString());
    return;
  }

  if (method == QLatin1String(op::kRegisterClient)) {
    registerClient(channel, message.value(QStringLiteral("identifier")).toString(),
                   message.value(QStringLiteral("name")).toString());
  } else if (method == QLatin1String(op::kBroadcast)) {
    broadcast(message.value(QStringLiteral("text")).toString(), sender);
  } else if (method == QLatin1String(op::kBroadcastCoordinates)) {
    broadcastCoordinates(message.value(QStringLiteral("coordinates")).toObject(), sender);
  } else if (method == QLatin1String(op::kGetHelperVersion)) {
    QString version = qEnvironmentVariable("VURI_VCAM_SERVICE_VERSION");
    if (version.isEmpty())
      version = QString::fromLatin1(vcamproto::kServiceVersion);
    serviceLog("[VuriXPC] current XPC version: %s", qPrintable(version));
    call(channel, {{QStringLiteral("op"), QLatin1String(op::kReply)},
                   {QStringLiteral("id"), message.value(QStringLiteral("id"))},
                   {QStringLiteral("version"), version}});
  } else if (method == QLatin1String(op::kPrepareForUpdateAndExit)) {
    // Only the main program updates the service.
    if (!isRegisteredAs(channel, QString::fromLatin1(vcamproto::name::kMainProgram))) {
      serviceLog("[VuriXPC] prepareForUpdateAndExit refused: not the main program");
      return;
    }
    call(channel, {{QStringLiteral("op"), QLatin1String(op::kReply)},
                   {QStringLiteral("id"), message.value(QStringLiteral("id"))},
                   {QStringLiteral("ok"), true}});
    serviceLog("[VuriXPC] prepareForUpdateAndExit");
    emit exitRequested(200);
  } else if (method == QLatin1String(op::kNotifyServerCameraOn)) {
    notifyServerCameraOnByClient(sender);
  } else if (method == QLatin1String(op::kDisconnectFromClient)) {
    disconnectFromClient(sender);
  } else if (method == QLatin1String(op::kDisconnectFromServer)) {
    disconnectFromServer();
  } else if (method == QLatin1String(op::kBroadcastDefaultOutput)) {
    const QJsonObject out{{QStringLiteral("op"), QLatin1String(cb::kReceiveDefaultOutputObjectId)},
                          {QStringLiteral("objectId"), message.value(QStringLiteral("objectId"))}};
    for (const QString &id : connectionsIdentifier.value(QString::fromLatin1(vcamproto::name::kHalDriver)))
      call(clientConnections.value(id), out);
  } else {
    serviceLog("[VuriXPC] unknown call: %s", qPrintable(method));
  }
}

void XPCServerBridge::registerClient(MessageChannel *channel, const QString &identifier,
                                     const QString &name) {
  if (identifier.isEmpty() || name.isEmpty()) {
    serviceLog("[ %s ] Invalid register by: %s(%s), names: %s", "registerClient",
               qPrintable(name), qPrintable(identifier), qPrintable(describe(connectionsIdentifier)));
    return;
  }
  // One live registration for the main program and the assistant (and, on
  // newer systems, the plug-in): a new one drops the older ones.
  const bool oneLive =
      name == QLatin1String(vcamproto::name::kRtspAssistant) ||
      name == QLatin1String(vcamproto::name::kMainProgram) ||
      (name == QLatin1String(vcamproto::name::kPlugin) && vuri::sys::isOsVersionAtLeast(15, 0, 0));
  if (oneLive && connectionsIdentifier.contains(name)) {
    for (const QString &old : connectionsIdentifier.value(name))
      clearClientConnectionByIdentifier(old);
    connectionsIdentifier[name].clear();
  }

  const QPointer<MessageChannel> previous = clientConnections.value(identifier);
  clientConnections.insert(identifier, channel);
  if (previous && previous != channel) {
    // The older connection of this identifier is replaced and closed.
    previous->disconnect(this);
    previous->disconnectFromService();
    previous->deleteLater();
  }
  QStringList &ids = connectionsIdentifier[name];
  if (!ids.contains(identifier))
    ids.append(identifier);
  serviceLog("[ %s ] Register by: %s(%s), names: %s", "registerClient", qPrintable(name),
             qPrintable(identifier), qPrintable(describe(connectionsIdentifier)));

  call(channel, {{QStringLiteral("op"), QLatin1String(cb::kReceiveOpeningCameraByClient)},
                 {QStringLiteral("client"), firstOpenCameraIdentifier}});
  if (firstOpenCameraIdentifier.isEmpty() && mode != 1 && mode != 4)
    call(channel, {{QStringLiteral("op"), QLatin1String(cb::kReceiveOpenUVCCameraByUniqueID)},
                   {QStringLiteral("uniqueId"), sgSelectedUniqueId}});
  applyCurrentSettingsToClient(channel);
}

void XPCServerBridge::broadcast(const QString &text, const QString &sender) {
  if (text.startsWith(QLatin1String("HIDE_VCAM="))) {
    const int n = text.mid(text.lastIndexOf(QLatin1Char('=')) + 1).trimmed().toInt();
    visible = n == 0;
    saveJVSettings();
  }
  // Commands are matched whole (or by their "NAME=" prefix): settings texts,
  // stream addresses and camera ids that merely contain a command word are
  // relayed only.
  const QJsonObject message{{QStringLiteral("op"), QLatin1String(cb::kReceiveMessage)},
                            {QStringLiteral("text"), text}};
  if (text.startsWith(QLatin1String("SWITCH_CAMERA="))) {
    sgSelectedUniqueId = text.section(QLatin1Char('='), 1, 1);
  } else if (text.startsWith(QLatin1String("XPC_Plugin_mode="))) {
    mode = text.section(QLatin1Char('='), 1, 1).toInt();
  } else if (text == QLatin1String("EXIT")) {
    if (isNamed(sender, QString::fromLatin1(vcamproto::name::kMainProgram))) {
      serviceLog("[VuriXPC] EXIT");
      emit exitRequested(0);
      return;
    }
    serviceLog("[VuriXPC] EXIT refused: not the main program");
  } else if (text == QLatin1String("MULTIPLE_STREAM")) {
    toAll(message);
  }
  toAll(message, sender);
}

void XPCServerBridge::broadcastCoordinates(const QJsonObject &coordinates, const QString &) {
  toPlugins({{QStringLiteral("op"), QLatin1String(cb::kReceiveCoordinates)},
             {QStringLiteral("coordinates"), coordinates}});
  const QJsonValue entry = coordinates.contains(QStringLiteral("body"))
                               ? coordinates.value(QStringLiteral("body"))
                               : coordinates.value(QStringLiteral("head"));
  if (!entry.isArray() || entry.toArray().isEmpty() || !firstOpenCameraIdentifier.isEmpty())
    return;
  const QStringList plugins = connectionsIdentifier.value(QString::fromLatin1(vcamproto::name::kPlugin));
  if (!plugins.isEmpty())
    call(clientConnections.value(plugins.first()),
         {{QStringLiteral("op"), QLatin1String(cb::kReceiveOpenUVCCameraByUniqueID)},
          {QStringLiteral("uniqueId"), sgSelectedUniqueId}});
}

void XPCServerBridge::notifyServerCameraOnByClient(const QString &identifier) {
  resetIdle();
  firstOpenCameraIdentifier = identifier;
  sendFirstCameraOpenIdentifier(identifier);
}

void XPCServerBridge::disconnectFromClient(const QString &identifier) {
  resetIdle();
  if (isNamed(identifier, QString::fromLatin1(vcamproto::name::kMainProgram)))
    broadcast(QStringLiteral("Disconnect "), identifier);
  clearConnectionIdentifiersByIdentifer(identifier);
  clearClientConnectionByIdentifier(identifier);
  if (!identifier.isEmpty() && identifier == firstOpenCameraIdentifier) {
    firstOpenCameraIdentifier.clear();
    sendFirstCameraOpenIdentifier(QString());
  }
}

void XPCServerBridge::disconnectFromServer() {
  serviceLog("[ %s ]", "disconnectFromServer");
  const QJsonObject message{{QStringLiteral("op"), QLatin1String(cb::kReceiveServerDisconnect)}};
  for (const auto &channel : qAsConst(clientConnections))
    call(channel, message);
}

void XPCServerBridge::onIdleTick() {
  if (++checkTimeCount >= kIdleSeconds)
    notifyServerCameraOnByClient(QString());
}

void XPCServerBridge::onChannelClosed(MessageChannel *channel) {
  // A client that went away without saying so is forgotten as if it had.
  QStringList gone;
  for (auto it = clientConnections.begin(); it != clientConnections.end(); ++it)
    if (it.value() == channel || it.value().isNull())
      gone << it.key();
  for (const QString &identifier : gone)
    disconnectFromClient(identifier);
}

void XPCServerBridge::loadJVSettingsIfNeeded() {
  QDir().mkpath(QFileInfo(settingsFile).absolutePath());
  bool ok = false;
  const QVariantMap settings = plist::load(settingsFile, &ok);
  if (ok) {
    visible = settings.value(QLatin1String(kVisibleKey), true).toBool();
    serviceLog("[VuriXPC] read vcamVisible: %d", visible ? 1 : 0);
    return;
  }
  serviceLog("[VuriXPC] dictionary not found");
  visible = true;
  saveJVSettings();
}

void XPCServerBridge::saveJVSettings() {
  const QString folder = QFileInfo(settingsFile).absolutePath();
  if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
  // Keys of the play-through helper stay as they are.
  QVariantMap settings = plist::load(settingsFile);
  settings.insert(QLatin1String(kVisibleKey), visible);
  if (plist::save(settingsFile, settings))
    QFile::setPermissions(settingsFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::ReadOther);
}

void XPCServerBridge::applyCurrentSettingsToClient(MessageChannel *channel) {
  call(channel, {{QStringLiteral("op"), QLatin1String(cb::kReceiveMessage)},
                 {QStringLiteral("text"), QStringLiteral("HIDE_VCAM=%1").arg(visible ? 0 : 1)}});
}

void XPCServerBridge::sendFirstCameraOpenIdentifier(const QString &identifier) {
  toPlugins({{QStringLiteral("op"), QLatin1String(cb::kReceiveOpeningCameraByClient)},
             {QStringLiteral("client"), identifier}});
}

void XPCServerBridge::clearClientConnectionByIdentifier(const QString &identifier) {
  if (clientConnections.remove(identifier) > 0)
    serviceLog("[ %s ] Disconnect register by: %s, names: %s", "clearClientConnectionByIdentifier",
               qPrintable(identifier), qPrintable(describe(connectionsIdentifier)));
}

void XPCServerBridge::clearConnectionIdentifiersByIdentifer(const QString &identifier) {
  for (auto it = connectionsIdentifier.begin(); it != connectionsIdentifier.end(); ++it) {
    if (it.value().removeOne(identifier))
      return;
  }
}

void XPCServerBridge::call(MessageChannel *channel, const QJsonObject &message,
                           const QByteArray &payload) {
  if (!channel)
    return;
  if (!payload.isEmpty() && channel->bytesPending() > vcamproto::kMaxPendingFrameBytes)
    return; // the peer is behind: this frame is dropped, a newer one follows
  channel->send(message, payload);
}

void XPCServerBridge::toPlugins(const QJsonObject &message, const QByteArray &payload,
                                const QString &except) {
  for (const QString &id : connectionsIdentifier.value(QString::fromLatin1(vcamproto::name::kPlugin)))
    if (id != except)
      call(clientConnections.value(id), message, payload);
}

void XPCServerBridge::toAll(const QJsonObject &message, const QString &except) {
  for (auto it = clientConnections.begin(); it != clientConnections.end(); ++it)
    if (it.key() != except)
      call(it.value(), message);
}

bool XPCServerBridge::isRegisteredAs(MessageChannel *channel, const QString &name) const {
  for (const QString &id : connectionsIdentifier.value(name))
    if (clientConnections.value(id) == channel)
      return true;
  return false;
}

bool XPCServerBridge::isNamed(const QString &identifier, const QString &name) const {
  return !identifier.isEmpty() && connectionsIdentifier.value(name).contains(identifier);
}
