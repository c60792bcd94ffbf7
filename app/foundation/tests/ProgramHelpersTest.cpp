#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTest>
#include <QTemporaryDir>

#include <unistd.h>

#include "MessageChannel.h"
#include "PlayThroughProtocol.h"
#include "PropertyList.h"
#include "ServiceRegistry.h"
#include "UserAgents.h"
#include "testenv.h"

namespace {

using vuri::sys::MessageChannel;
using vuri::sys::ServiceRegistry;

constexpr char kAgentLabel[] = "VuriAudioSyncPlayThrough";
constexpr char kCameraService[] = "com.Vuri.VirtualCamera.VuriXPCService";

// The play-through helper's side of its channel, played by the test: it
// records which client registered from which process.
class FakeHelper {
public:
  FakeHelper() {
    QObject::connect(&server, &vuri::sys::MessageServer::clientConnected, [this](MessageChannel *channel) {
      QObject::connect(channel, &MessageChannel::messageReceived,
                       [this, channel](const QJsonObject &message, const QByteArray &) {
                         if (message.value("op").toString() == QLatin1String(pth::op::Register))
                           registrations.append({message.value("client").toString(), channel->peerProcessId()});
                       });
    });
  }
  bool listen() { return server.listen(pth::kServiceLabel); }
  // The process id of the latest registration under the name; 0 when none.
  qint64 lastPid(const char *client) const {
    for (auto it = registrations.crbegin(); it != registrations.crend(); ++it)
      if (it->first == QLatin1String(client))
        return it->second;
    return 0;
  }

  vuri::sys::MessageServer server;
  QVector<QPair<QString, qint64>> registrations;
};

bool runs(qint64 pid) { return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }

} // namespace

// On a system before macOS 13 the program itself installs the helpers (here:
// registers them with the service registry), registers with both and
// restarts the play-through agent, which registers with the helper anew.
TEST(RazozaProgramHelpers, OnAnOlderSystemTheHelpersAreRegisteredAndTheAgentRestarted) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString settings = documents + "/Vuri/Vuri_Voda/VirtualZudSettings.plist";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
  ASSERT_TRUE(vuri::sys::plist::save(settings, {{"virtual_installed", true}}));
  // No service program is found, so the test's helper is the one reached.
  QTemporaryDir noServices;
  ASSERT_TRUE(noServices.isValid());
  qputenv("VURI_SERVICE_DIR", noServices.path().toLocal8Bit());
  FakeHelper helper;
  ASSERT_TRUE(helper.listen());

  // An agent from before runs already.
  ASSERT_TRUE(vuri::sys::UserAgents::load(kAgentLabel, PLAYTHROUGH_AGENT, {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return helper.lastPid(pth::kAgentName) > 0; }, 30000));
  const qint64 before = helper.lastPid(pth::kAgentName);

  vuritest::usePrivateHttpSettings();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  env.insert("VURI_EMULATED_MACOS", "12.6");
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(RAZOZA_PROGRAM, {"-noweb"});
  ASSERT_TRUE(program.waitForStarted(30000));

  EXPECT_TRUE(QTest::qWaitFor([&] { return helper.lastPid(pth::kMainProgramName) == program.processId(); }, 60000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const qint64 now = helper.lastPid(pth::kAgentName);
        return now != before && runs(now);
      },
      60000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !runs(before); }, 30000));
  EXPECT_EQ(ServiceRegistry::status(pth::kServiceLabel), ServiceRegistry::Enabled);
  EXPECT_EQ(ServiceRegistry::status(kCameraService), ServiceRegistry::Enabled);
  const QVariantMap stored = vuri::sys::plist::load(settings);
  EXPECT_TRUE(stored.value("xpc_restarted").toBool());
  EXPECT_TRUE(stored.value("virtual_enable").toBool());

  program.kill();
  ASSERT_TRUE(program.waitForFinished(30000));
  vuri::sys::UserAgents::unload(kAgentLabel);
  QSharedMemory leftover(QString("Razoza:%1:%2").arg(getuid()).arg(QDir::homePath()));
  if (leftover.attach())
    leftover.detach();
}
