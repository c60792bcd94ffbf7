#include "XPCWrapper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStandardPaths>

#include "VirtualZudSettings.h"

XPCWrapper::XPCWrapper() : ServiceClient(QString::fromLatin1(serviceLabel)) {}

XPCWrapper *XPCWrapper::sharedInstance() {
  static XPCWrapper *instance = new XPCWrapper;
  return instance;
}

void XPCWrapper::registerToXPC() { registerClient(QStringLiteral("Razoza")); }

void XPCWrapper::unregisterToXPC() {
  sendMessage(QStringLiteral("stopPlayThrough"));
  disconnectClient();
}

void XPCWrapper::ensureHelperIsCurrentWithCompletion(std::function<void(bool, QString)> done) {
  ensureCurrent(QCoreApplication::applicationVersion(), std::move(done));
}

void XPCWrapper::notifyMessage(const QString &text) { sendMessage(QStringLiteral("message"), text); }

void XPCWrapper::notifyVuriDeviceAdded(const QString &deviceName) {
  qDebug() << "notifyVuriDeviceAdded:" << deviceName;
  sendMessage(QStringLiteral("deviceAdded"), deviceName);
}

void XPCWrapper::notifyVuriDeviceRemoved(const QString &deviceName) {
  sendMessage(QStringLiteral("deviceRemoved"), deviceName);
}

void XPCWrapper::notifySetPlaySoundsDevice(const QString &deviceName) {
  sendMessage(QStringLiteral("playSoundsDevice"), deviceName);
}

bool XPCWrapper::isUserEnableVirtualInstall() const {
  return loadUserVirtualZudSettings().value(QStringLiteral("virtual_installed")).toBool();
}

bool XPCWrapper::isAudioHelperInstall() const { return false; }

bool XPCWrapper::isCameraHelperInstall() const { return false; }

bool XPCWrapper::installHelperWithAuth() { return false; }
