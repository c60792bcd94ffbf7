#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "ApplicationServiceHooks.h"
#include "LogManager.h"
#include "MacAppService.h"
#include "MacAppServiceOC.h"
#include "MessageChannel.h"
#include "PropertyList.h"
#include "ServiceRegistry.h"
#include "SystemEvents.h"
#include "SystemWatchers.h"
#include "XPCClientManager.h"
#include "XPCWrapper.h"
#include "testenv.h"

using vuri::sys::MessageChannel;
using vuri::sys::MessageServer;
using vuri::sys::ServiceRegistry;

namespace {

void writeUserSettings(const QVariantMap &settings) {
  QDir().mkpath(QFileInfo(userVirtualZudSettingsPath()).absolutePath());
  ASSERT_TRUE(vuri::sys::plist::save(userVirtualZudSettingsPath(), settings));
}

QVariantMap userSettings() { return vuri::sys::plist::load(userVirtualZudSettingsPath()); }

// A stand-in for a helper service: answers version requests and records
// every text it receives.
struct FakeService {
  explicit FakeService(const QString &label, const QString &version) : version(version) {
    EXPECT_TRUE(server.listen(label));
    QObject::connect(&server, &MessageServer::clientConnected, [this](MessageChannel *peer) {
      QObject::connect(peer, &MessageChannel::messageReceived,
                       [this, peer](const QJsonObject &message, const QByteArray &) {
                         const QString op = message.value("op").toString();
                         const QString text = message.contains("name")
                                                  ? message.value("name").toString()
                                                  : message.value("text").toString();
                         received.append(op + ":" + text);
                         if (op == "version")
                           peer->send({{"op", "version"}, {"version", this->version}});
                         // The virtual-camera service's protocol.
                         if (op == "getHelperVersion")
                           peer->send({{"op", "reply"},
                                       {"id", message.value("id")},
                                       {"version", this->version}});
                       });
    });
  }
  bool waitFor(const QString &entry, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 20) {
      for (const QString &r : received)
        if (r.startsWith(entry))
          return true;
      QTest::qWait(20);
    }
    return false;
  }
  MessageServer server;
  QString version;
  QStringList received;
};

class AppServicesTest : public ::testing::Test {
protected:
  void SetUp() override { QFile::remove(userVirtualZudSettingsPath()); }
};

} // namespace

TEST_F(AppServicesTest, ShowOrHideTextFollowsTheActivateKey) {
  const struct {
    QVariantMap settings;
    const char *text;
  } cases[] = {{{}, "HIDE_VCAM=0"},
               {{{"vcam_activate", true}}, "HIDE_VCAM=0"},
               {{{"vcam_activate", false}}, "HIDE_VCAM=1"}};
  for (const auto &c : cases)
    EXPECT_EQ(MacAppServiceOC::hideText("HIDE_VCAM", c.settings, "vcam_activate"), c.text);
}

TEST_F(AppServicesTest, ActivateDefaultsAreWrittenOnlyIntoAnExistingFile) {
  MacAppServiceOC service;
  service.ensureVDeviceActivateDefaults();
  EXPECT_FALSE(QFile::exists(userVirtualZudSettingsPath()));
  EXPECT_TRUE(service.isVZudActivate());

  writeUserSettings({{"vcam_activate", false}, {"language", "ja"}});
  service.ensureVDeviceActivateDefaults();
  const QVariantMap settings = userSettings();
  EXPECT_FALSE(settings.value("vcam_activate").toBool());
  EXPECT_TRUE(settings.value("vaudio_activate").toBool());
  EXPECT_EQ(settings.value("language").toString(), "ja");
  EXPECT_FALSE(service.isVZudActivate());
  service.setVAudioActivate(false);
  EXPECT_FALSE(service.isVAudioActivate());
}

TEST_F(AppServicesTest, WithoutTheUsersChoiceBothServicesAreUnregistered) {
  writeUserSettings({{"virtual_installed", false}});
  ServiceRegistry::setStatus(XPCClientManager::serviceLabel, ServiceRegistry::Enabled);
  ServiceRegistry::setStatus(XPCWrapper::serviceLabel, ServiceRegistry::Enabled);
  MacAppServiceOC service;
  service.requestMediaPermissions();
  EXPECT_EQ(ServiceRegistry::status(XPCClientManager::serviceLabel), ServiceRegistry::NotRegistered);
  EXPECT_EQ(ServiceRegistry::status(XPCWrapper::serviceLabel), ServiceRegistry::NotRegistered);
  EXPECT_FALSE(service.isVcamXpcReady());
  EXPECT_FALSE(service.isVaudioXpcReady());
  EXPECT_FALSE(userSettings().contains("vcam_activate"));
}

// Before macOS 13 the helpers are the device layer's installation, which
// the start-up leaves alone whatever the user chose.
TEST_F(AppServicesTest, OnAnOlderSystemTheInstalledHelpersStay) {
  qputenv("VURI_EMULATED_MACOS", "12.6");
  for (const bool chose : {true, false}) {
    writeUserSettings({{"virtual_installed", chose}, {"vcam_activate", false}});
    ServiceRegistry::setStatus(XPCClientManager::serviceLabel, ServiceRegistry::Enabled);
    ServiceRegistry::setStatus(XPCWrapper::serviceLabel, ServiceRegistry::Enabled);
    MacAppServiceOC service;
    service.requestMediaPermissions();
    EXPECT_EQ(ServiceRegistry::status(XPCClientManager::serviceLabel), ServiceRegistry::Enabled) << chose;
    EXPECT_EQ(ServiceRegistry::status(XPCWrapper::serviceLabel), ServiceRegistry::Enabled) << chose;
    EXPECT_EQ(service.isVcamXpcReady(), chose);
    EXPECT_FALSE(userSettings().value("vcam_activate").toBool()) << chose;
  }
  qunsetenv("VURI_EMULATED_MACOS");
}

TEST_F(AppServicesTest, RegistrationWaitsForApprovalThenPushesTheUsersChoice) {
  // The play-through agent started beside the program, and the helper it
  // starts in turn, outlive the services object.
  const vuritest::EndsPrivateHomeProcesses endsHelpers;
  qputenv("VURI_EMULATED_MACOS", "14.2");
  QCoreApplication::setApplicationVersion("2.5.0");
  writeUserSettings({{"virtual_installed", true}, {"vcam_activate", false}, {"xpc_restarted", true}});
  ServiceRegistry::setStatus(XPCClientManager::serviceLabel, ServiceRegistry::RequiresApproval);
  FakeService camera(XPCClientManager::serviceLabel, "1.0.2");
  FakeService audio(XPCWrapper::serviceLabel, "2.4.0");

  MacAppServiceOC service;
  service.registerVideoXPCService();
  service.registerAudioXPCService();
  // The helper gets its one fresh registration per user, now recorded.
  EXPECT_TRUE(userSettings().value("helper_restarted").toBool());

  QTest::qWait(1500);
  EXPECT_FALSE(service.isVcamXpcReady()); // the user has not approved yet
  ServiceRegistry::setStatus(XPCClientManager::serviceLabel, ServiceRegistry::Enabled);

  ASSERT_TRUE(camera.waitFor("registerClient:Vuri_Jorvane"));
  ASSERT_TRUE(camera.waitFor("broadcast:HIDE_VCAM=1"));
  EXPECT_TRUE(camera.waitFor("broadcast:" + sharedVirtualZudSettingsPath() + "="));
  EXPECT_TRUE(service.isVcamXpcReady());
  EXPECT_EQ(userSettings().value("vcam_xpc_version").toString(), "1.0.2");

  // The helper answered another version: it is told to update and the new
  // version is recorded all the same.
  ASSERT_TRUE(audio.waitFor("prepareForUpdate"));
  for (int i = 0; i < 100 && !service.isVaudioXpcReady(); ++i)
    QTest::qWait(20);
  EXPECT_TRUE(service.isVaudioXpcReady());
  EXPECT_EQ(userSettings().value("vaudio_xpc_version").toString(), "2.4.0");

  service.setVAudioActivate(false);
  EXPECT_TRUE(audio.waitFor("message:HIDE_VAUDIO=1"));
  qunsetenv("VURI_EMULATED_MACOS");
}

TEST_F(AppServicesTest, WatchersReachTheFacadeSignals) {
  MacAppService *facade = MacAppService::getInstance();
  QSignalSpy dock(facade, &MacAppService::notifyDockIconClicked);
  QSignalSpy sleepWake(facade, &MacAppService::updateSleepWakeState);
  QSignalSpy blackApps(facade, &MacAppService::updateBlackApps);
  facade->startSleepWakeDetection(facade);
  facade->startBlackAppsDetection(facade);
  vuri::sys::SystemEvents::instance()->raiseReopen();
  vuri::sys::SystemEvents::instance()->raiseWillSleep();
  vuri::sys::SystemEvents::instance()->raiseDidWake();
  EXPECT_EQ(dock.count(), 1);
  ASSERT_EQ(sleepWake.count(), 2);
  EXPECT_FALSE(sleepWake.at(0).at(0).toBool());
  EXPECT_TRUE(sleepWake.at(1).at(0).toBool());
  // The first evaluation happens at once.
  ASSERT_EQ(blackApps.count(), 1);
  EXPECT_FALSE(blackApps.at(0).at(0).toBool());
}

TEST_F(AppServicesTest, MachineModelDecidesIntelMacBookAir) {
  const struct {
    const char *model;
    bool intelAir;
  } cases[] = {{"MacBookAir9,1", true}, {"MacBookAir10,1", false}, {"MacBookPro16,1", false}};
  MacAppService::getInstance();
  for (const auto &c : cases) {
    qputenv("VURI_EMULATED_MODEL", c.model);
    EXPECT_EQ(MacModelChecker::isMacBookAirWithIntel(), c.intelAir) << c.model;
    // The device layer's cameras ask the same question.
    EXPECT_EQ(devicelayer::isMacBookAirWithIntel(), c.intelAir) << c.model;
  }
  qunsetenv("VURI_EMULATED_MODEL");
}

TEST_F(AppServicesTest, StandardErrorGoesToTheFirstFileBelowTheLimits) {
  QDir().mkpath(LogManager::logFolder());
  QFile full(LogManager::logFolder() + "DedAVELog_0.txt");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly));
  full.close();
  ASSERT_TRUE(QFile::resize(full.fileName(), 5000000));
  QFile manyLines(LogManager::logFolder() + "DedAVELog_1.txt");
  ASSERT_TRUE(manyLines.open(QIODevice::WriteOnly));
  manyLines.write(QByteArray(60000, '\n'));
  manyLines.close();
  QFile shared(LogManager::logFolder() + "DedAVELog.txt");
  ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
  shared.write("from a background program\n");
  shared.close();

  // Standard error is redirected in a child process only.
  EXPECT_EXIT(
      {
        LogManager::initialize();
        LogManager::redirectLogToDocuments();
        fprintf(stderr, "stderr line in file %d\n", LogManager::currentIndex());
        fflush(stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  QFile two(LogManager::logFolder() + "DedAVELog_2.txt");
  ASSERT_TRUE(two.open(QIODevice::ReadOnly));
  EXPECT_EQ(two.readAll(), "stderr line in file 2\n");
  EXPECT_EQ(QFile(shared.fileName()).size(), 0);
}
