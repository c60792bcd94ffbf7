#include "XPCWrapper.h"

#include "ServiceRegistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStandardPaths>

#include "PlayThroughProtocol.h"
#include "VirtualZudSettings.h"
#include "XPCClientManager.h"

namespace {
PTH_XPCClientManager *client() { return PTH_XPCClientManager::shared(); }
} // namespace

XPCWrapper::XPCWrapper() {
  client()->setBundleName(QString::fromLatin1(pth::kMainProgramName));
  client()->setDelegate(this);
}

XPCWrapper *XPCWrapper::sharedInstance() {
  static XPCWrapper *instance = new XPCWrapper;
  return instance;
}

void XPCWrapper::registerToXPC() { client()->registerClient(); }

void XPCWrapper::unregisterToXPC() {
  client()->notifyStopPlayThrough();
  client()->notifyDisconnect();
}

void XPCWrapper::ensureHelperIsCurrentWithCompletion(std::function<void(bool, QString)> done) {
  client()->ensureHelperIsCurrentWithLabel(QString::fromLatin1(serviceLabel), std::move(done));
}

using vuri::sys::ServiceRegistry;

namespace {

QString registryStatusName(ServiceRegistry::Status status) {
  switch (status) {
  case ServiceRegistry::NotRegistered:
    return QStringLiteral("SMAppServiceStatusNotRegistered");
  case ServiceRegistry::Enabled:
    return QStringLiteral("SMAppServiceStatusEnabled");
  case ServiceRegistry::RequiresApproval:
    return QStringLiteral("SMAppServiceStatusRequiresApproval");
  case ServiceRegistry::NotFound:
    return QStringLiteral("SMAppServiceStatusNotFound");
  }
  return QStringLiteral("Empty");
}

} // namespace

bool XPCWrapper::registerSMAppService() {
  const QString label = QString::fromLatin1(serviceLabel);
  const ServiceRegistry::Status before = ServiceRegistry::status(label);
  const bool tried = before != ServiceRegistry::RequiresApproval && before <= ServiceRegistry::NotFound;
  const bool ok = client()->registerSMAppService();
  const QString error = !tried || ok ? QStringLiteral("None")
                                     : QStringLiteral("Unspecified error %1").arg(int(ServiceRegistry::status(label)));
  statusMessage = QStringLiteral("Status: %1, Error: %2").arg(registryStatusName(ServiceRegistry::status(label)), error);
  return ok;
}

bool XPCWrapper::unregisterSMAppService() {
  const QString label = QString::fromLatin1(serviceLabel);
  const bool ok = client()->unregisterSMAppService();
  statusMessage = QStringLiteral("Status: %1, Error: %2")
                      .arg(registryStatusName(ServiceRegistry::status(label)),
                           ok ? QStringLiteral("None") : QStringLiteral("The service was not registered."));
  return ok;
}

void XPCWrapper::notifyMessage(const QString &text) { client()->notifyMessage(text); }

void XPCWrapper::notifyStartPlayThrough() { client()->notifyStartPlayThrough(); }

void XPCWrapper::notifyStopPlayThrough() { client()->notifyStopPlayThrough(); }

void XPCWrapper::notifyVuriDeviceChanged(const QString &deviceName) {
  client()->notifyChangedVuriDevice(deviceName);
}

void XPCWrapper::notifyVuriDeviceAdded(const QString &deviceName) {
  qDebug() << "When receive device added";
  client()->notifyAddedVuriDevice(deviceName);
}

void XPCWrapper::notifyVuriDeviceRemoved(const QString &deviceName) {
  client()->notifyRemovedVuriDevice(deviceName);
}

void XPCWrapper::notifySetPlaySoundsDevice(const QString &deviceName) {
  client()->notifySetPlaySoundsDevice(deviceName);
}

void XPCWrapper::notifyMicrophoneData(const QByteArray &data) {
  client()->notifyGetMicrophoneData(data);
}

bool XPCWrapper::isUserEnableVirtualInstall() const {
  return loadUserVirtualZudSettings().value(QStringLiteral("virtual_installed")).toBool();
}

bool XPCWrapper::isAudioHelperInstall() const {
  return ServiceRegistry::status(QString::fromLatin1(serviceLabel)) == ServiceRegistry::Enabled;
}

bool XPCWrapper::isCameraHelperInstall() const {
  return ServiceRegistry::status(QString::fromLatin1(XPCClientManager::serviceLabel)) == ServiceRegistry::Enabled;
}

bool XPCWrapper::installHelperWithAuth() { return client()->registerSMAppService(); }

void XPCWrapper::onReceiveDisconnectFromServer() {
  qInfo("[Razoza]: %s", "onReceiveDisconnectFromServer");
}

void XPCWrapper::onReceiveDisconnectFromClient(const QString &identifier) {
  qInfo("[Razoza]: %s with: %s", "onReceiveDisconnectFromClient", qPrintable(identifier));
}

void XPCWrapper::onReceiveMessage(const QString &message, const QString &) {
  qInfo("[Razoza]: %s with: %s", "onReceiveMessage", qPrintable(message));
}

void XPCWrapper::onReceiveDefaultOutputId(uint32_t objectId) {
  qInfo("[Razoza]: %s with: %u", "onReceiveDefaultOutputId", objectId);
}

void XPCWrapper::onReceiveAudioPlayThroughRegistered() {
  qInfo("[Razoza]: %s", "onReceiveAudioPlayThroughRegistered");
}

void XPCWrapper::onReceiveAudioBuffer(const QByteArray &buffer) {
  if (audioBufferBlock)
    audioBufferBlock(buffer.constData(), uint32_t(buffer.size()));
}

void XPCWrapperBridge::SetAudioBufferCallback(Callback newCallback) {
  qInfo("%s", "SetAudioBufferCallback");
  callback = std::move(newCallback);
  XPCWrapper::sharedInstance()->setAudioBufferBlock([this](const char *bytes, uint32_t size) {
    if (callback)
      callback(bytes, int32_t(size));
  });
}

void XPCWrapperBridge::SendMicrophoneData(const char *bytes, int32_t size) {
  if (!bytes || size <= 0)
    return;
  XPCWrapper::sharedInstance()->notifyMicrophoneData(QByteArray(bytes, size));
}

XPCWrapperBridge &XPCWrapperBridge::processBridge() {
  static XPCWrapperBridge bridge;
  return bridge;
}
