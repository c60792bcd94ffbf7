#include "XPCDelegater.h"

#include <QMetaObject>
#include <QtGlobal>

#include "PlayThroughProtocol.h"

namespace {
PTH_XPCClientManager *client() { return PTH_XPCClientManager::shared(); }

// The client lives on the receiving thread; a call from another thread is
// handed over to it.
template <typename Call> void onClientThread(Call call) { QMetaObject::invokeMethod(client(), std::move(call)); }
} // namespace

XPCDelegater::XPCDelegater() {
  client()->setBundleName(QLatin1String(pth::kAgentName));
  client()->setDelegate(this);
}

XPCDelegater &XPCDelegater::sharedInstance() {
  static XPCDelegater instance;
  return instance;
}

void XPCDelegater::registerToXPC() {
  onClientThread([] {
    client()->registerClient();
    client()->notifyAudioPlayThroughRegistered();
  });
}

void XPCDelegater::unregisterToXPC() {
  onClientThread([] { client()->notifyDisconnect(); });
}

void XPCDelegater::broadcastAudioBuffer(const QByteArray &data) {
  onClientThread([data] { client()->broadcastAudioBuffer(data); });
}

void XPCDelegater::onReceiveMessage(const QString &message, const QString &) {
  qInfo("[AudioPlayThrough]: %s with: %s", "onReceiveMessage", qPrintable(message));
}

void XPCDelegater::onReceiveDisconnectFromClient(const QString &identifier) {
  qInfo("[AudioPlayThrough]: %s with: %s", "onReceiveDisconnectFromClient", qPrintable(identifier));
}

void XPCDelegater::onReceiveDisconnectFromServer() {
  qInfo("[AudioPlayThrough]: %s", "onReceiveDisconnectFromServer");
}

void XPCDelegater::onReceiveStartPlayThrough(const QString &) {
  qInfo("%s", "onReceiveStartPlayThrough");
  if (onReceiveStartPlayThroughBlock)
    onReceiveStartPlayThroughBlock();
}

void XPCDelegater::onReceiveStopPlayThrough(const QString &) {
  qInfo("%s", "onReceiveStopPlayThrough");
  if (onReceiveStopPlayThroughBlock)
    onReceiveStopPlayThroughBlock();
  unregisterToXPC();
}

void XPCDelegater::onReceiveChangedVuriDevice(const QString &device, const QString &) {
  qInfo("[AudioPlayThrough]: %s with: %s", "onReceiveChangedVuriDevice", qPrintable(device));
}

void XPCDelegater::onReceiveRemovedVuriDevice(const QString &device, const QString &) {
  qInfo("[AudioPlayThrough]: %s with: %s", "onReceiveRemovedVuriDevice", qPrintable(device));
  if (onReceiveRemovedVuriDevcie)
    onReceiveRemovedVuriDevcie(device);
}

void XPCDelegater::onReceiveAddedVuriDevice(const QString &device, const QString &) {
  qInfo("[AudioPlayThrough]: %s with: %s", "onReceiveAddedVuriDevice", qPrintable(device));
  if (onReceiveAddedVuriDeviceBlock)
    onReceiveAddedVuriDeviceBlock(device);
}

void XPCDelegater::onReceiveSetPlaySoundsDevice(const QString &uid, const QString &) {
  qInfo("[AudioPlayThrough]: %s with: %s", "onReceiveSetPlaySoundsDevice", qPrintable(uid));
  if (onReceiveSetPlaySoundsDeviceBlock)
    onReceiveSetPlaySoundsDeviceBlock(uid);
}

void XPCDelegater::onReceiveMicrophoneData(const QByteArray &data, const QString &) {
  if (onReceiveMicrophoneDataBlock)
    onReceiveMicrophoneDataBlock(data);
}
