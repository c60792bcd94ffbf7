#include "XPCClientManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>

XPCClientManager::XPCClientManager() : ServiceClient(QString::fromLatin1(serviceLabel)) {}

XPCClientManager *XPCClientManager::sharedInstance() {
  static XPCClientManager *instance = new XPCClientManager;
  return instance;
}

void XPCClientManager::registerClient() { ServiceClient::registerClient(bundleName); }

void XPCClientManager::ensureHelperIsCurrentWithLabel(
    const QString &, std::function<void(bool, QString)> done) {
  ensureCurrent(QCoreApplication::applicationVersion(), std::move(done));
}

bool XPCClientManager::installHelperWithAuth() {
  qWarning() << "VuriVirtualCameraXPC job bless error:" << "no authorisation service";
  return false;
}

void XPCClientManager::broadcastMessage(const QString &text) {
  sendMessage(QStringLiteral("broadcast"), text);
}

void XPCClientManager::broadcastClientWillDisconnect() {
  sendMessage(QStringLiteral("disconnect"));
}

void XPCClientManager::broadcastNV12PlannarFrameForMultiStream(const QByteArray &, const QString &) {
  // Multi-stream frames are not relayed in this build.
}
