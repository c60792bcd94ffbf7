// The user's show or hide choice of the virtual devices reaching their
// services on macOS 13 and later, with the real play-through helper, which
// the service registry starts on demand. A process of its own: the service
// clients are process-wide and keep their connections between tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "MacAppServiceOC.h"
#include "MessageChannel.h"
#include "PropertyList.h"
#include "ServiceRegistry.h"
#include "VirtualZudSettings.h"
#include "XPCClientManager.h"
#include "XPCServerProtocol.h"
#include "XPCWrapper.h"
#include "qtwait.h"
#include "testenv.h"

using vuri::sys::MessageChannel;
using vuri::sys::MessageServer;
using vuri::sys::ServiceRegistry;

namespace {

// The virtual-camera service's side, played by the test: answers the version
// request, records what it hears and can drop its clients.
struct FakeCameraService {
  FakeCameraService() {
    EXPECT_TRUE(server.listen(XPCClientManager::serviceLabel));
    QObject::connect(&server, &MessageServer::clientConnected, [this](MessageChannel *peer) {
      peers << peer;
      QObject::connect(peer, &MessageChannel::messageReceived,
                       [this, peer](const QJsonObject &message, const QByteArray &) {
                         const QString op = message.value("op").toString();
                         received << op + ":" +
                                         (message.contains("name") ? message.value("name") : message.value("text"))
                                             .toString();
                         if (op == "getHelperVersion")
                           peer->send({{"op", "reply"},
                                       {"id", message.value("id")},
                                       {"version", vcamproto::kServiceVersion}});
                       });
    });
  }
  bool heard(const QString &entry) const { return received.contains(entry); }
  void dropClients() {
    for (const QPointer<MessageChannel> &peer : std::as_const(peers))
      if (peer)
        peer->disconnectFromService();
  }
  MessageServer server;
  QList<QPointer<MessageChannel>> peers;
  QStringList received;
};

// The helper's own store, kept apart from the user's choice.
QString helperStore() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/Vuri/JV/VirtualSettings.plist";
}

bool helperHidesTheMicrophone() {
  bool readable = false;
  const QVariantMap stored = vuri::sys::plist::load(helperStore(), &readable);
  return readable && stored.contains("vaudio_visible") && !stored.value("vaudio_visible").toBool();
}

} // namespace

// The user's file says both devices are hidden. The camera service answers
// first and has its state pushed while the helper does not run yet; the
// helper then starts fresh (its store missing) and must still be told. So
// must each service that a client reaches again: a helper that started anew
// with its store gone, and the camera service after it dropped the program.
TEST(VirtualDeviceState, EveryServiceRegistrationHearsTheUsersChoice) {
  const vuritest::EndsPrivateHomeProcesses endsHelperAndAgent;
  qputenv("VURI_EMULATED_MACOS", "14.2");
  const QString label = QString::fromLatin1(XPCWrapper::serviceLabel);
  const QString helper = QCoreApplication::applicationDirPath() + "/" + label;
  ASSERT_TRUE(QFileInfo(helper).isExecutable()) << helper.toStdString();
  // Only the helper is there for the registry to start.
  QTemporaryDir services;
  ASSERT_TRUE(services.isValid());
  ASSERT_TRUE(QFile::link(helper, services.filePath(label)));
  qputenv("VURI_SERVICE_DIR", services.path().toLocal8Bit());

  const QString user = userVirtualZudSettingsPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(user).absolutePath()));
  ASSERT_TRUE(vuri::sys::plist::save(user, {{"virtual_installed", true},
                                            {"vcam_activate", false},
                                            {"vaudio_activate", false},
                                            {"xpc_restarted", true},
                                            {"helper_restarted", true}}));
  ServiceRegistry::setStatus(XPCClientManager::serviceLabel, ServiceRegistry::Enabled);
  ServiceRegistry::setStatus(label, ServiceRegistry::Enabled);
  ASSERT_FALSE(QFile::exists(helperStore()));
  FakeCameraService camera;

  MacAppServiceOC service;
  service.registerVideoXPCService();
  ASSERT_TRUE(vuritest::waitFor([&] { return camera.heard("broadcast:HIDE_VCAM=1"); }, 30000));
  service.registerAudioXPCService();
  EXPECT_TRUE(vuritest::waitFor(helperHidesTheMicrophone, 60000)) << "fresh helper";
  ASSERT_TRUE(service.isVaudioXpcReady());

  // The helper ends; the one the client starts next has no store. While
  // the store goes, the registry starts no helper.
  ServiceRegistry::setStatus(label, ServiceRegistry::RequiresApproval);
  ASSERT_TRUE(ServiceRegistry::stop(label));
  ASSERT_TRUE(vuritest::waitFor([&] { return !ServiceRegistry::isRunning(label); }, 30000));
  ASSERT_TRUE(QFile::remove(helperStore()));
  ServiceRegistry::setStatus(label, ServiceRegistry::Enabled);
  EXPECT_TRUE(vuritest::waitFor(helperHidesTheMicrophone, 60000)) << "restarted helper";

  // The camera service drops the program, which registers again.
  camera.received.clear();
  camera.dropClients();
  EXPECT_TRUE(vuritest::waitFor([&] { return camera.heard("registerClient:Vuri_Jorvane"); }, 30000));
  EXPECT_TRUE(vuritest::waitFor([&] { return camera.heard("broadcast:HIDE_VCAM=1"); }, 30000));

  ServiceRegistry::stop(label);
  qunsetenv("VURI_SERVICE_DIR");
  qunsetenv("VURI_EMULATED_MACOS");
}
