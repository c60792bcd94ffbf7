#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>

#include "EmulatedSystem.h"
#include "LoginItem.h"
#include "ProcessRunner.h"
#include "PropertyList.h"
#include "ServiceRegistry.h"
#include "SystemEvents.h"
#include "UserAgents.h"

using namespace vuri::sys;

namespace {

struct EnvGuard {
  explicit EnvGuard(const char *name) : name(name) {}
  ~EnvGuard() { qunsetenv(name); }
  const char *name;
};

} // namespace

TEST(EmulatedSystem, VersionComesFromEnvironmentThenSettingThenDefault) {
  EnvGuard guard("VURI_EMULATED_MACOS");
  qunsetenv("VURI_EMULATED_MACOS");
  EXPECT_EQ(osProductVersion(), "14.0");
  {
    QSettings settings("Vuri", "Razoza");
    settings.setValue("Platform/EmulatedMacOS", "12.6.1");
  }
  EXPECT_EQ(osProductVersion(), "12.6.1");
  qputenv("VURI_EMULATED_MACOS", "13.1");
  EXPECT_EQ(osProductVersion(), "13.1");
  QSettings("Vuri", "Razoza").remove("Platform/EmulatedMacOS");
}

TEST(EmulatedSystem, VersionComparisonFromTheMajorNumberOn) {
  EnvGuard guard("VURI_EMULATED_MACOS");
  const struct {
    const char *version;
    bool atLeast13;
  } cases[] = {{"13.0.0", true}, {"13", true}, {"14.2", true}, {"12.7", false},
               {"12.99.99", false}, {"not a version", false}};
  for (const auto &c : cases) {
    qputenv("VURI_EMULATED_MACOS", c.version);
    EXPECT_EQ(isOsVersionAtLeast(13, 0, 0), c.atLeast13) << c.version;
  }
}

TEST(EmulatedSystem, CpuLoadOfABusyProcessIsPositive) {
  processCpuPercent();
  volatile double sink = 0;
  for (int i = 0; i < 20000000; ++i)
    sink = sink + i * 0.5;
  const float load = processCpuPercent();
  // On a loaded machine a busy process may get only a few per cent.
  EXPECT_GT(load, 0.0f);
  EXPECT_LT(load, 400.0f);
}

TEST(PropertyList, RoundTripsEveryTypeThroughAFile) {
  const QString path = QDir::home().filePath("settings.plist");
  QVariantMap nested{{"inner", QString("x")}};
  const QVariantMap dict{{"flag", true},
                         {"off", false},
                         {"count", 42},
                         {"negative", -7},
                         {"ratio", 0.25},
                         {"name", QString::fromUtf8("Gr\xc3\xbc\xc3\x9f <&>")},
                         {"blob", QByteArray("\x00\x01\xff", 3)},
                         {"list", QVariantList{QString("a"), 2}},
                         {"nested", nested}};
  ASSERT_TRUE(plist::save(path, dict));
  bool ok = false;
  const QVariantMap back = plist::load(path, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.value("flag").toBool(), true);
  EXPECT_EQ(back.value("off").toBool(), false);
  EXPECT_EQ(back.value("count").toLongLong(), 42);
  EXPECT_EQ(back.value("negative").toLongLong(), -7);
  EXPECT_DOUBLE_EQ(back.value("ratio").toDouble(), 0.25);
  EXPECT_EQ(back.value("name").toString(), dict.value("name").toString());
  EXPECT_EQ(back.value("blob").toByteArray(), QByteArray("\x00\x01\xff", 3));
  EXPECT_EQ(back.value("list").toList().size(), 2);
  EXPECT_EQ(back.value("nested").toMap().value("inner").toString(), "x");

  // Other tools must read the file as a standard property list.
  const ProcessResult python = runProcess(
      "python3",
      {"-c", "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
             "print(d['count'], d['flag'], d['nested']['inner'])",
       path},
      30000);
  ASSERT_TRUE(python.finished);
  EXPECT_EQ(python.output.trimmed(), "42 True x");
}

TEST(PropertyList, MissingOrDamagedFilesReadAsEmpty) {
  bool ok = true;
  EXPECT_TRUE(plist::load(QDir::home().filePath("absent.plist"), &ok).isEmpty());
  EXPECT_FALSE(ok);
  const QString damaged = QDir::home().filePath("damaged.plist");
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
  file.close();
  EXPECT_TRUE(plist::load(damaged, &ok).isEmpty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(plist::fromData(plist::toXml({}), &ok).isEmpty());
  EXPECT_TRUE(ok);
}

TEST(ProcessRunner, CapturesOutputKillsOverrunsAndReportsMissingPrograms) {
  const ProcessResult echo = runProcess("echo", {"a b", "c"}, 2000);
  EXPECT_TRUE(echo.started);
  EXPECT_TRUE(echo.finished);
  EXPECT_EQ(echo.exitCode, 0);
  EXPECT_EQ(echo.output, "a b c\n");

  const ProcessResult slow = runProcess("sleep", {"5"}, 200);
  EXPECT_TRUE(slow.started);
  EXPECT_FALSE(slow.finished);

  const ProcessResult missing = runProcess("/nonexistent/program", {}, 200);
  EXPECT_FALSE(missing.started);
  EXPECT_TRUE(findExecutable("no-such-program-here").isEmpty());
}

TEST(LoginItem, OnWritesOneEntryAndOffRemovesEveryEntryOfTheExecutable) {
  const QString exe = "/opt/Vuri Razoza/bin/Razoza";
  EXPECT_FALSE(hasLoginItem(exe));
  ASSERT_TRUE(setLoginItem("razoza", exe, true));
  EXPECT_TRUE(hasLoginItem(exe));
  const QString dir =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
  ASSERT_TRUE(QFile::copy(dir + "/razoza.desktop", dir + "/copy.desktop"));
  QFile other(dir + "/other.desktop");
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("[Desktop Entry]\nExec=/usr/bin/other\n");
  other.close();

  ASSERT_TRUE(setLoginItem("razoza", exe, false));
  EXPECT_FALSE(hasLoginItem(exe));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"other.desktop"});
  EXPECT_FALSE(setLoginItem("../escape", exe, true));
}

TEST(SystemEvents, RaisedEventsReachTheirSignals) {
  SystemEvents *events = SystemEvents::instance();
  QSignalSpy sleep(events, &SystemEvents::willSleep);
  QSignalSpy wake(events, &SystemEvents::didWake);
  QSignalSpy reopen(events, &SystemEvents::reopenRequested);
  events->raiseWillSleep();
  events->raiseDidWake();
  events->raiseReopen();
  EXPECT_EQ(sleep.count(), 1);
  EXPECT_EQ(wake.count(), 1);
  EXPECT_EQ(reopen.count(), 1);
  EXPECT_FALSE(runningProcessNames().isEmpty());
}

TEST(ServiceRegistry, RegistrationFollowsTheStoredStatus) {
  const QString label = "com.example.Service";
  EXPECT_EQ(ServiceRegistry::status(label), ServiceRegistry::NotRegistered);
  EXPECT_FALSE(ServiceRegistry::unregisterService(label));
  EXPECT_TRUE(ServiceRegistry::registerService(label));
  EXPECT_EQ(ServiceRegistry::status(label), ServiceRegistry::Enabled);

  // Waiting for the user's approval: registration keeps failing until approved.
  ServiceRegistry::setStatus(label, ServiceRegistry::RequiresApproval);
  EXPECT_FALSE(ServiceRegistry::registerService(label));
  EXPECT_EQ(ServiceRegistry::status(label), ServiceRegistry::RequiresApproval);
  ServiceRegistry::setStatus(label, ServiceRegistry::Enabled);
  EXPECT_TRUE(ServiceRegistry::registerService(label));

  EXPECT_TRUE(ServiceRegistry::unregisterService(label));
  EXPECT_EQ(ServiceRegistry::status(label), ServiceRegistry::NotRegistered);
  ServiceRegistry::setStatus(label, ServiceRegistry::NotFound);
  EXPECT_FALSE(ServiceRegistry::registerService(label));
}

TEST(UserAgents, UnloadStopsOnlyTheProgramThatWasLoaded) {
  ASSERT_TRUE(UserAgents::load("com.example.Agent", "sleep", {"30"}));
  EXPECT_TRUE(UserAgents::isLoaded("com.example.Agent"));
  EXPECT_TRUE(UserAgents::unload("com.example.Agent"));
  EXPECT_FALSE(UserAgents::isLoaded("com.example.Agent"));
  EXPECT_FALSE(UserAgents::unload("com.example.Agent"));
  EXPECT_FALSE(UserAgents::load("../escape", "sleep", {"1"}));
  EXPECT_FALSE(UserAgents::load("com.example.Missing", "/nonexistent/agent", {}));

  // A record whose process id now belongs to another program: left alone.
  qint64 pid = 0;
  ASSERT_TRUE(startDetached(findExecutable("sleep"), {"30"}, QString(), &pid));
  const QString record =
      QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/vuri/agents/other.pid";
  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QString("%1\n/bin/true\n").arg(pid).toUtf8());
  file.close();
  EXPECT_FALSE(UserAgents::unload("other"));
  EXPECT_EQ(::kill(pid_t(pid), 0), 0);
  ::kill(pid_t(pid), SIGTERM);
}
