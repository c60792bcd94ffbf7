#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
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
#include "qtwait.h"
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

void removeLeftoverSegment() {
  QSharedMemory leftover(QString("Razoza:%1:%2").arg(getuid()).arg(QDir::homePath()));
  if (leftover.attach())
    leftover.detach();
}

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
  removeLeftoverSegment();
}

namespace {

// The program on an emulated macOS 12.6, with its web API on a port of its
// own; each start begins with a fresh log.
class OlderSystemProgram {
public:
  OlderSystemProgram() {
    port = quint16(vuritest::reservePort());
    EXPECT_GT(port, 0);
    QFile file(QDir::home().filePath("httpSettings-olderSystem.ini"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString("[listener]\nhost=127.0.0.1\nhttpPort=%1\n[docroot]\npath=docroot\n"
                       "[agent]\nmjpegPort0=0\nmjpegPort1=0\nsearchUiPort=0\n")
                   .arg(port)
                   .toUtf8());
    env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("VURI_EMULATED_MACOS", "12.6");
    env.insert("RAZOZA_HTTP_SETTINGS", file.fileName());
    // No service program is found: nothing but the program itself runs.
    env.insert("VURI_SERVICE_DIR", noServices.path());
  }
  ~OlderSystemProgram() { stop(); }

  // Starts the program and waits until its web API answers.
  bool start() {
    QDir(logFolder()).removeRecursively();
    process.setProcessEnvironment(env);
    process.start(RAZOZA_PROGRAM, {"-noweb"});
    return process.waitForStarted(30000) &&
           QTest::qWaitFor([&] { return get("/misc?action=vdevicedriverstatus").contains("Result"); }, 60000);
  }
  void stop() {
    if (process.state() == QProcess::NotRunning)
      return;
    process.kill();
    process.waitForFinished(30000);
    vuri::sys::UserAgents::unload(kAgentLabel);
    removeLeftoverSegment();
  }
  QJsonObject get(const QByteArray &target) {
    return QJsonDocument::fromJson(vuritest::httpGet(port, target, "localhost", 10000).body).object();
  }
  bool waitForLogLine(const QString &text) {
    return QTest::qWaitFor(
        [&] {
          for (const QFileInfo &log : QDir(logFolder()).entryInfoList({"DedAVELog*.txt"})) {
            QFile file(log.filePath());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
              return true;
          }
          return false;
        },
        60000);
  }
  static QString logFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vuri/Vuri_Voda/log";
  }

private:
  QTemporaryDir noServices;
  QProcessEnvironment env;
  QProcess process;
  quint16 port = 0;
};

} // namespace

// On a system before macOS 13 the first start after the installer installs
// both helpers once more, even where they are in place already, and shows
// both devices; they stay installed, so a restart registers with them
// instead of installing again, and the user's hidden virtual devices stay
// hidden. A switch whose choice cannot be stored says so.
TEST(RazozaProgramHelpers, OnAnOlderSystemTheUsersHideChoiceSurvivesRestarts) {
  const QString settings = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                           "/Vuri/Vuri_Voda/VirtualZudSettings.plist";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
  ASSERT_TRUE(vuri::sys::plist::save(
      settings, {{"virtual_installed", true}, {"vcam_activate", false}, {"vaudio_activate", false}}));
  ServiceRegistry::setStatus(pth::kServiceLabel, ServiceRegistry::Enabled);
  ServiceRegistry::setStatus(kCameraService, ServiceRegistry::Enabled);
  OlderSystemProgram program;

  // The first start installs both helpers and shows both devices.
  ASSERT_TRUE(program.start());
  const QStringList firstStartKeys{"xpc_restarted", "virtual_enable", "vcam_activate", "vaudio_activate"};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QVariantMap stored = vuri::sys::plist::load(settings);
        for (const QString &key : firstStartKeys)
          if (!stored.value(key).toBool())
            return false;
        return true;
      },
      60000))
      << QJsonDocument::fromVariant(vuri::sys::plist::load(settings)).toJson().constData();
  EXPECT_EQ(ServiceRegistry::status(pth::kServiceLabel), ServiceRegistry::Enabled);
  EXPECT_EQ(ServiceRegistry::status(kCameraService), ServiceRegistry::Enabled);
  program.stop();

  // The user hides both devices.
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.waitForLogLine("Helpers already installed, register to helper."));
  for (const char *action : {"disablevcamdriver", "disablevaudiodriver"}) {
    const QJsonObject reply = program.get(QByteArray("/misc?action=") + action);
    EXPECT_EQ(reply.value("Reason").toString(), "OK") << action;
    EXPECT_EQ(reply.value("Result"), QJsonValue(true)) << action;
  }
  program.stop();

  ASSERT_TRUE(program.start());
  EXPECT_TRUE(program.waitForLogLine("Helpers already installed, register to helper."));
  // The state push follows the registration; the choice is read after it.
  EXPECT_TRUE(program.waitForLogLine("pushCurrentVDeviceState_block_invoke"));
  const QVariantMap stored = vuri::sys::plist::load(settings);
  EXPECT_FALSE(stored.value("vcam_activate", true).toBool());
  EXPECT_FALSE(stored.value("vaudio_activate", true).toBool());

  // The settings file's path taken by a folder: no switch can store its choice.
  ASSERT_TRUE(QFile::remove(settings));
  ASSERT_TRUE(QDir().mkpath(settings));
  for (const char *action : {"enablevcamdriver", "disablevcamdriver", "enablevaudiodriver", "disablevaudiodriver"}) {
    const QJsonObject reply = program.get(QByteArray("/misc?action=") + action);
    EXPECT_EQ(reply.value("Reason").toString(), "FAIL") << action;
    EXPECT_EQ(reply.value("Result"), QJsonValue(false)) << action;
  }
  EXPECT_TRUE(QFileInfo(settings).isDir());
}
