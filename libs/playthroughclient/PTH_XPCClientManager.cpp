#include "PTH_XPCClientManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

#include "MessageChannel.h"
#include "PlayThroughProtocol.h"
#include "ServiceRegistry.h"

PTH_XPCClientManager::PTH_XPCClientManager() : ServiceClient(QString::fromLatin1(pth::kServiceLabel)) {}

PTH_XPCClientManager *PTH_XPCClientManager::shared() {
  static PTH_XPCClientManager *instance = new PTH_XPCClientManager;
  return instance;
}

bool PTH_XPCClientManager::registerClient() {
  const QString name =
      bundleName.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : bundleName;
  if (ServiceClient::registerClient(name)) {
    emit didConnect();
    return true;
  }
  // Like a service started on demand: start it when it is installed here,
  // and keep trying while it comes up.
  kickstartHelperLabel(label());
  attemptReconnect();
  return false;
}

QString PTH_XPCClientManager::expectedHelperVersionFromApp() {
  // The helper version this program was built with (VAudioXPCExpectedVersion).
  return QString::fromLatin1(pth::kHelperVersion);
}

void PTH_XPCClientManager::ensureHelperIsCurrentWithLabel(
    const QString &label, std::function<void(bool, QString)> done) {
  const QString expected = expectedHelperVersionFromApp();
  qInfo("[VuriJV] expected version: %s", qPrintable(expected));
  ensureCurrent(expected, [this, label, done](bool updated, QString version) {
    if (updated) {
      qInfo("Helper version mismatch. running=%s", qPrintable(version));
      if (kickstartHelperLabel(label))
        attemptReconnect();
    }
    if (done)
      done(updated, version);
  });
}

bool PTH_XPCClientManager::kickstartHelperLabel(const QString &label) {
  // Never a second one beside a running helper. The registry starts only a
  // registered service, as the system starts only the services it knows, and
  // keeps the started helper's record, so it can be stopped or restarted.
  vuri::sys::MessageChannel probe;
  if (probe.connectToService(label, 200))
    return false;
  return vuri::sys::ServiceRegistry::kickstart(label);
}

void PTH_XPCClientManager::onConnectionLost() {
  qWarning("%s invalidation", "PTH_XPCClientManager");
  emit didDisconnect();
  attemptReconnect();
}

void PTH_XPCClientManager::attemptReconnect() {
  if (reconnectPending)
    return;
  reconnectPending = true;
  double d = reconnectDelaySeconds;
  if (d <= 0)
    d = 0.5;
  d = std::min(d, 8.0);
  QTimer::singleShot(int(d * 1000), this, [this] {
    reconnectPending = false;
    if (isConnected())
      return; // a registration made meanwhile stands
    qInfo("[VuriPTH_XPC %s] attemptReconnect", qPrintable(bundleName));
    disconnectClient();
    if (!registerClient())
      emit reconnectFailed();
  });
  reconnectDelaySeconds = std::min(2 * d, 8.0);
}

void PTH_XPCClientManager::onServiceMessage(const QJsonObject &message, const QByteArray &payload) {
  PTH_XPCClientManagerDelegate *d = managerDelegate;
  if (!d)
    return;
  const QString o = message.value(QStringLiteral("op")).toString();
  const QString text = message.value(QStringLiteral("text")).toString();
  const QString id = message.value(QStringLiteral("id")).toString();
  if (o == QLatin1String(pth::op::DisconnectFromServer))
    d->onReceiveDisconnectFromServer();
  else if (o == QLatin1String(pth::op::DisconnectFromClient))
    d->onReceiveDisconnectFromClient(id);
  else if (o == QLatin1String(pth::op::Message))
    d->onReceiveMessage(text, id);
  else if (o == QLatin1String(pth::op::DefaultOutput))
    d->onReceiveDefaultOutputId(uint32_t(message.value(QStringLiteral("value")).toDouble()));
  else if (o == QLatin1String(pth::op::Registered))
    d->onReceiveAudioPlayThroughRegistered();
  else if (o == QLatin1String(pth::op::AudioBuffer))
    d->onReceiveAudioBuffer(payload);
  else if (o == QLatin1String(pth::op::StartPlayThrough))
    d->onReceiveStartPlayThrough(id);
  else if (o == QLatin1String(pth::op::StopPlayThrough))
    d->onReceiveStopPlayThrough(id);
  else if (o == QLatin1String(pth::op::ChangedDevice))
    d->onReceiveChangedVuriDevice(text, id);
  else if (o == QLatin1String(pth::op::DeviceRemoved))
    d->onReceiveRemovedVuriDevice(text, id);
  else if (o == QLatin1String(pth::op::DeviceAdded))
    d->onReceiveAddedVuriDevice(text, id);
  else if (o == QLatin1String(pth::op::PlaySoundsDevice))
    d->onReceiveSetPlaySoundsDevice(text, id);
  else if (o == QLatin1String(pth::op::MicrophoneData))
    d->onReceiveMicrophoneData(payload, id);
}

void PTH_XPCClientManager::notifyDisconnect() { sendMessage(QLatin1String(pth::op::Disconnect)); }

void PTH_XPCClientManager::notifyMessage(const QString &text) {
  qInfo("%s - say: %s", "notifyMessage", qPrintable(text));
  sendMessage(QLatin1String(pth::op::Message), text);
}

void PTH_XPCClientManager::notifyStartPlayThrough() {
  sendMessage(QLatin1String(pth::op::StartPlayThrough));
}

void PTH_XPCClientManager::notifyStopPlayThrough() {
  sendMessage(QLatin1String(pth::op::StopPlayThrough));
}

void PTH_XPCClientManager::notifyChangedVuriDevice(const QString &device) {
  sendMessage(QLatin1String(pth::op::ChangedDevice), device);
}

void PTH_XPCClientManager::notifyRemovedVuriDevice(const QString &device) {
  sendMessage(QLatin1String(pth::op::DeviceRemoved), device);
}

void PTH_XPCClientManager::notifyAddedVuriDevice(const QString &device) {
  sendMessage(QLatin1String(pth::op::DeviceAdded), device);
}

void PTH_XPCClientManager::notifySetPlaySoundsDevice(const QString &device) {
  sendMessage(QLatin1String(pth::op::PlaySoundsDevice), device);
}

void PTH_XPCClientManager::notifyGetMicrophoneData(const QByteArray &data) {
  sendMessage(QLatin1String(pth::op::MicrophoneData), QString(), data);
}

void PTH_XPCClientManager::broadcastDefaultOutputId(uint32_t objectId) {
  sendMessage(QLatin1String(pth::op::DefaultOutput), QString(), QByteArray(),
              {{QStringLiteral("value"), double(objectId)}});
}

void PTH_XPCClientManager::notifyAudioPlayThroughRegistered() {
  sendMessage(QLatin1String(pth::op::Registered));
}

void PTH_XPCClientManager::broadcastAudioBuffer(const QByteArray &data) {
  sendMessage(QLatin1String(pth::op::AudioBuffer), QString(), data);
}
