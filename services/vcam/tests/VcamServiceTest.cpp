// The virtual-camera service as a real process over its real socket: started
// on demand by the service registry, the main program's client and a
// plug-in process registered with it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <PropertyList.h>
#include <ServiceRegistry.h>
#include <XPCClientManager.h>
#include <XPCServerProtocol.h>

#include "VcamTestSupport.h"
#include "VirtualSettingsFile.h"

using vcamtest::ClientProcess;
using vuri::sys::ServiceRegistry;
using vuritest::waitFor;

namespace {

const QString kLabel = QString::fromLatin1(vcamproto::kServiceLabel);

class VcamServiceProcess : public ::testing::Test {
protected:
  void SetUp() override {
    qputenv("VURI_SERVICE_DIR", VCAM_SERVICE_DIR);
    ServiceRegistry::setStatus(kLabel, ServiceRegistry::Enabled);
    main.setBundleName(QStringLiteral("Vuri_Jorvane"));
    QObject::connect(&main, &XPCClientManager::didConnect, [this] { ++connects; });
    QObject::connect(&main, &XPCClientManager::didDisconnect, [this] { ++disconnects; });
  }
  void TearDown() override {
    ServiceRegistry::stop(kLabel);
    qunsetenv("VURI_VCAM_SERVICE_VERSION");
  }
  // Registers the main program; the registry starts the service on demand.
  void connectMain() {
    main.registerClient();
    ASSERT_TRUE(waitFor([this] { return main.isConnected() && connects > 0; }));
  }

  XPCClientManager main;
  int connects = 0;
  int disconnects = 0;
};

} // namespace

TEST_F(VcamServiceProcess, PreviewFramesOfTheProgramReachThePluginWhichHearsItsRegistration) {
  connectMain();
  ClientProcess plugin(QStringLiteral("VuriVirtualZud"));
  // A new registration hears the camera-opening client, the camera to open
  // and the visibility, in this order.
  ASSERT_TRUE(plugin.waitLine(QStringLiteral("message HIDE_VCAM=")));
  const int opening = plugin.indexOf(QStringLiteral("opening"));
  const int openById = plugin.indexOf(QStringLiteral("openById"));
  const int hide = plugin.indexOf(QStringLiteral("message HIDE_VCAM=0"));
  ASSERT_GE(opening, 0);
  EXPECT_LT(opening, openById);
  EXPECT_LT(openById, hide);

  // 1920 x 1080 pictures of 32 bits, as the camera preview sends them.
  QByteArray frame(1920 * 1080 * 4, '\0');
  for (int i = 0; i < frame.size(); i += 4)
    frame[i] = char(i / 4 % 251);
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] { main.broadcastFrameData(frame, 0); });
  feeder.start(33);
  ASSERT_TRUE(waitFor([&] { return plugin.count(QStringLiteral("frame bgra")) >= 20; }));
  feeder.stop();
  const QString line = plugin.lines.at(plugin.indexOf(QStringLiteral("frame bgra")));
  EXPECT_TRUE(line.startsWith(QStringLiteral("frame bgra 8294400 0 "))) << line.toStdString();
}

TEST_F(VcamServiceProcess, AKilledServiceIsStartedAgainAndTheClientsRegisterAgain) {
  connectMain();
  const QString firstIdentifier = main.clientIdentifier();
  ClientProcess plugin(QStringLiteral("VuriVirtualZud"));
  ASSERT_TRUE(plugin.waitLine(QStringLiteral("connected")));

  ASSERT_TRUE(ServiceRegistry::stop(kLabel));
  ASSERT_TRUE(waitFor([this] { return disconnects > 0; }));
  ASSERT_TRUE(waitFor([this] { return main.isConnected() && connects > 1; }));
  EXPECT_NE(main.clientIdentifier(), firstIdentifier);
  // The plug-in is back too and gets texts from the program again.
  ASSERT_TRUE(waitFor([&] { return plugin.count(QStringLiteral("connected")) >= 2; }));
  // Until both have settled on the new copy a text may go to the old one,
  // so it is sent again until it arrives.
  QTimer sender;
  QObject::connect(&sender, &QTimer::timeout,
                   [&] { main.broadcastMessage(QStringLiteral("SWITCH_CAMERA=CLEAR")); });
  sender.start(500);
  EXPECT_TRUE(plugin.waitLine(QStringLiteral("message SWITCH_CAMERA=CLEAR")));
}

TEST_F(VcamServiceProcess, AnOutdatedServiceIsToldToExitAndRestarted) {
  // The installed copy reports an older version; its replacement does not.
  qputenv("VURI_VCAM_SERVICE_VERSION", "0.9.0");
  connectMain();
  qunsetenv("VURI_VCAM_SERVICE_VERSION");

  int calls = 0;
  bool updated = false;
  QString version;
  main.ensureHelperIsCurrentWithLabel(kLabel, [&](bool u, QString v) {
    ++calls;
    updated = u;
    version = v;
  });
  ASSERT_TRUE(waitFor([&] { return calls == 1; }));
  EXPECT_TRUE(updated);
  EXPECT_EQ(version, "0.9.0");
  ASSERT_TRUE(waitFor([this] { return disconnects > 0 && main.isConnected(); }));

  main.ensureHelperIsCurrentWithLabel(kLabel, [&](bool u, QString v) {
    ++calls;
    updated = u;
    version = v;
  });
  ASSERT_TRUE(waitFor([&] { return calls == 2; }));
  EXPECT_FALSE(updated);
  EXPECT_EQ(version, vcamproto::kServiceVersion);
}

TEST_F(VcamServiceProcess, HiddenVirtualCameraStaysHiddenAfterARestartAndOtherKeysStay) {
  const QString settings = virtualSettingsFilePath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
  ASSERT_TRUE(vuri::sys::plist::save(settings, {{"vaudio_visible", false}}));
  connectMain();
  main.broadcastMessage(QStringLiteral("HIDE_VCAM=1"));
  ASSERT_TRUE(waitFor([&] {
    return vuri::sys::plist::load(settings).value("vcam_visible", true).toBool() == false;
  }));
  EXPECT_EQ(vuri::sys::plist::load(settings).value("vaudio_visible", true).toBool(), false);

  ASSERT_TRUE(ServiceRegistry::stop(kLabel));
  ASSERT_TRUE(waitFor([this] { return disconnects > 0 && main.isConnected(); }));
  ClientProcess plugin(QStringLiteral("VuriVirtualZud"));
  ASSERT_TRUE(plugin.waitLine(QStringLiteral("message HIDE_VCAM=")));
  EXPECT_GE(plugin.indexOf(QStringLiteral("message HIDE_VCAM=1")), 0);

  main.broadcastMessage(QStringLiteral("HIDE_VCAM=0"));
  ASSERT_TRUE(plugin.waitLine(QStringLiteral("message HIDE_VCAM=0")));
  EXPECT_TRUE(vuri::sys::plist::load(settings).value("vcam_visible").toBool());
}
