#include <gtest/gtest.h>

#include <QFile>
#include <QSharedMemory>

#include "MessageChannel.h"
#include "RestartMarker.h"
#include "Startup.h"
#include "XPCClientManager.h"
#include "XPCServerProtocol.h"
#include "servicepeer.h"

TEST(StartupOptions, ScansEveryArgumentCaseSensitively) {
  const struct {
    QStringList arguments;
    bool noWeb;
    int laterExec;
    bool logSet;
    QString address;
    bool extUpdated;
  } cases[] = {
      {{}, false, 0, false, "", false},
      {{"-noweb"}, true, 0, false, "", false},
      {{"-NOWEB", "-console", "-show"}, false, 0, false, "", false},
      {{"-laterexec", "-laterexec"}, false, 2, false, "", false},
      {{"-logip=10.1.2.3"}, false, 0, true, "10.1.2.3", false},
      {{"-logip=10.1.2.3=tail"}, false, 0, true, "10.1.2.3", false},
      {{"-logip=1.1.1.1", "xlogip"}, false, 0, true, "", false},
      {{"-extupdated", "-noweb"}, true, 0, false, "", true},
  };
  for (const auto &c : cases) {
    const StartupOptions options = parseStartupOptions(c.arguments);
    const std::string label = c.arguments.join(' ').toStdString();
    EXPECT_EQ(options.noWeb, c.noWeb) << label;
    EXPECT_EQ(options.laterExecCount, c.laterExec) << label;
    EXPECT_EQ(options.remoteLogSet, c.logSet) << label;
    EXPECT_EQ(options.remoteLogAddress, c.address) << label;
    EXPECT_EQ(options.extUpdated, c.extUpdated) << label;
  }
}

TEST(StartupOptions, BrowserFlagsFollowTheSystemVersion) {
  const QString longList = "--use-gl=desktop --disable-gpu-rasterization --disable-zero-copy "
                           "--disable-gpu-vsync --disable-software-rasterizer --disable-gpu ";
  EXPECT_EQ(chromiumFlagsFor("12.6.1", false), longList);
  EXPECT_EQ(chromiumFlagsFor("11", false), longList);
  EXPECT_EQ(chromiumFlagsFor("13.0", false), "--disable-gpu ");
  EXPECT_EQ(chromiumFlagsFor("14.0", false), "--disable-gpu ");
  EXPECT_EQ(chromiumFlagsFor("Sonoma", false), "--disable-gpu ");
  EXPECT_EQ(chromiumFlagsFor("14.0", true), "--disable-gpu --no-sandbox ");
}

TEST(StartupOptions, RestartMarkerIsCreatedOrTruncated) {
  ASSERT_TRUE(writeRestartMarker());
  QFile marker(restartMarkerPath());
  ASSERT_TRUE(marker.open(QIODevice::Append));
  marker.write("old");
  marker.close();
  ASSERT_TRUE(writeRestartMarker());
  EXPECT_EQ(QFile(restartMarkerPath()).size(), 0);
  EXPECT_TRUE(restartMarkerPath().endsWith("/Documents/Vuri/Vuri_Voda/razoza_reboot"));
}

// A first claim succeeds as the only instance or by clearing a stale
// segment: the key names a segment through a file's inode, so a fresh key can
// meet what a killed program of another key left behind.
TEST(SingleInstance, ASecondClaimOfTheSameUserFails) {
  const auto succeeds = [](InstanceClaim claim) { return claim != InstanceClaim::AlreadyRunning; };
  QSharedMemory first;
  prepareSingleInstanceSegment(first);
  ASSERT_TRUE(succeeds(claimSingleInstance(first)));
  QSharedMemory second;
  prepareSingleInstanceSegment(second);
  EXPECT_EQ(second.key(), first.key());
  EXPECT_EQ(claimSingleInstance(second), InstanceClaim::AlreadyRunning);

  // The same user in another home runs an instance of its own.
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", home + "/other");
  QSharedMemory otherHome;
  prepareSingleInstanceSegment(otherHome);
  qputenv("HOME", home);
  EXPECT_NE(otherHome.key(), first.key());
  EXPECT_TRUE(succeeds(claimSingleInstance(otherHome)));

  first.detach();
  EXPECT_TRUE(succeeds(claimSingleInstance(second)));
}

// The exit path runs without the event loop: the switch-off's text reaches
// the virtual-camera service all the same, and before the call returns.
TEST(ProgramExit, TheSwitchOffReachesTheServiceWithoutTheEventLoop) {
  vuritest::ServicePeer service(vuri::sys::serviceSocketPath(XPCClientManager::serviceLabel));
  ASSERT_TRUE(service.isListening());
  XPCClientManager *client = XPCClientManager::sharedInstance();
  client->setBundleName(vcamproto::name::kMainProgram);
  client->registerClient();
  ASSERT_TRUE(client->isConnected());

  switchRtspVirtualCameraOff();
  const auto switchedOff = [](const QJsonObject &m) {
    return vuritest::ServicePeer::isBroadcast(m, "MULTIPLE_STREAM");
  };
  EXPECT_TRUE(service.waitFor(switchedOff, 30000));
}
