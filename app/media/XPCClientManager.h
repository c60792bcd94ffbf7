#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "ServiceClient.h"

// The process-wide client of the virtual-camera service.
class XPCClientManager : public ServiceClient {
  Q_OBJECT
public:
  static constexpr const char *serviceLabel = "com.Vuri.VirtualCamera.VuriXPCService";

  // Created once on first use (on the GUI thread); never null.
  static XPCClientManager *sharedInstance();

  void setBundleName(const QString &name) { bundleName = name; }
  // Connects and registers under the stored name.
  void registerClient();

  // Compares the running service's version with the application's own.
  void ensureHelperIsCurrentWithLabel(const QString &label,
                                      std::function<void(bool updated, QString version)> done);
  // Installing a privileged service needs the system's authorisation, which
  // this platform does not offer: always false.
  bool installHelperWithAuth();

  // Texts and frames for the service; nothing is sent without a connection.
  void broadcastMessage(const QString &text);
  void broadcastClientWillDisconnect();
  void broadcastNV12PlannarFrameForMultiStream(const QByteArray &frame, const QString &serial);

private:
  XPCClientManager();
  QString bundleName;
};
