#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EmulatedSystem.h"
#include "LoginItem.h"
#include "ProcessRunner.h"
#include "PropertyList.h"
#include "RegularFile.h"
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

  // A named pipe in the file's place: unreadable at once, and left in place.
  const QString fifo = QDir::home().filePath("fifo.plist");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ::alarm(60); // a blocking open ends the test by the alarm instead of hanging it
  ok = true;
  EXPECT_TRUE(plist::load(fifo, &ok).isEmpty());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(plist::save(fifo, {{"a", 1}}));
  ::alarm(0);
  struct stat info {};
  EXPECT_TRUE(::lstat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

TEST(RegularFile, OnlyRegularFilesOpenAndNothingBlocks) {
  const QString fifo = QDir::home().filePath("fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString regular = QDir::home().filePath("regular.txt");
  const QString missing = QDir::home().filePath("missing.txt");
  ::alarm(60);
  const struct {
    QString path;
    QIODevice::OpenMode mode;
    bool opens;
  } cases[] = {
      {missing, QIODevice::ReadOnly, false},
      {regular, QIODevice::WriteOnly, true},  // created
      {regular, QIODevice::Append, true},
      {regular, QIODevice::ReadOnly, true},
      {fifo, QIODevice::ReadOnly, false},
      {fifo, QIODevice::WriteOnly | QIODevice::Append, false},
      {fifo, QIODevice::ReadWrite, false},
      {QDir::homePath(), QIODevice::ReadOnly, false},
  };
  for (const auto &c : cases) {
    QFile file(c.path);
    EXPECT_EQ(openRegularFile(file, c.mode), c.opens) << c.path.toStdString() << int(c.mode);
    if (file.isWritable())
      file.write("x");
  }
  {
    // Settings over a named pipe: read as empty, and the pipe is not replaced.
    QSettings settings(regularFileOrNowhere(fifo), QSettings::IniFormat);
    EXPECT_EQ(settings.value("a/b", 7).toInt(), 7);
    settings.setValue("a/b", 8);
    settings.sync();
    EXPECT_NE(settings.status(), QSettings::NoError);
  }
  EXPECT_EQ(regularFileOrNowhere(regular), regular);
  EXPECT_EQ(regularFileOrNowhere(missing), missing);
  ::alarm(0);
  struct stat info {};
  EXPECT_TRUE(::lstat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
  QFile written(regular);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "xx");
  EXPECT_TRUE(isRegularOrAbsent(regular));
  EXPECT_TRUE(isRegularOrAbsent(missing));
  EXPECT_FALSE(isRegularOrAbsent(fifo));
  EXPECT_FALSE(isRegularOrAbsent(QDir::homePath()));
}

TEST(ProcessRunner, CapturesOutputKillsOverrunsAndReportsMissingPrograms) {
  const ProcessResult echo = runProcess("echo", {"a b", "c"}, 2000);
  EXPECT_TRUE(echo.started);
  EXPECT_TRUE(echo.finished);
  EXPECT_EQ(echo.exitCode, 0);
  EXPECT_EQ(echo.output, "a b c\n");

  // Time enough to start on a loaded machine, far too little to finish.
  const ProcessResult slow = runProcess("sleep", {"60"}, 2000);
  EXPECT_TRUE(slow.started);
  EXPECT_FALSE(slow.finished);

  const ProcessResult missing = runProcess("/nonexistent/program", {}, 200);
  EXPECT_FALSE(missing.started);
  EXPECT_TRUE(findExecutable("no-such-program-here").isEmpty());
}

// Descriptors as a hosted library opens them: without close-on-exec.
struct InheritableDescriptors {
  InheritableDescriptors() {
    socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::pipe(pipe) != 0)
      pipe[0] = pipe[1] = -1;
    file = ::open(QFile::encodeName(QDir::home().filePath("open.txt")).constData(),
                  O_WRONLY | O_CREAT, 0600);
  }
  ~InheritableDescriptors() {
    for (int fd : {socket, pipe[0], pipe[1], file})
      if (fd >= 0)
        ::close(fd);
  }
  bool valid() const { return socket > 2 && pipe[0] > 2 && pipe[1] > 2 && file > 2; }
  int socket = -1;
  int pipe[2] = {-1, -1};
  int file = -1;
};

// What a process's descriptors above standard error lead to (socket:[n],
// pipe:[n], a path). Read right after the exec: whatever the loader may hold
// open for a moment is never one of the test's own objects.
QStringList objectsOf(qint64 pid, const std::vector<int> &only = {}) {
  QStringList objects;
  const QString folder = QString("/proc/%1/fd").arg(pid);
  for (const QString &fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    if (fd.toInt() <= 2 || (!only.empty() && std::find(only.begin(), only.end(), fd.toInt()) == only.end()))
      continue;
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(folder + '/' + fd).constData(), target, sizeof target);
    if (length > 0)
      objects << QString::fromLocal8Bit(target, int(length));
  }
  return objects;
}

TEST(ProcessRunner, ChildrenReceiveOnlyTheirStandardChannels) {
  InheritableDescriptors open;
  ASSERT_TRUE(open.valid());
  const QStringList ours = objectsOf(::getpid(), {open.socket, open.pipe[0], open.pipe[1], open.file});
  ASSERT_EQ(ours.size(), 4);
  const auto inherited = [&ours](qint64 pid) {
    QStringList found;
    for (const QString &object : objectsOf(pid))
      if (ours.contains(object))
        found << object;
    return found.join(' ').toStdString();
  };

  // Detached: a program that outlives the caller keeps none of them.
  qint64 pid = -1;
  ASSERT_TRUE(startDetached("sleep", {"60"}, QDir::homePath(), &pid));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(inherited(pid), "") << "detached start";
  ::kill(pid_t(pid), SIGKILL);

  // Waited on: QProcess's own pipes on 0-2 and nothing of the program.
  ChildProcess child;
  child.start("sleep", {"60"});
  ASSERT_TRUE(child.waitForStarted(30000));
  EXPECT_EQ(inherited(child.processId()), "") << "ChildProcess";
  child.kill();
  child.waitForFinished(30000);

  // A shell lists its own descriptors once it runs: only the standard three.
  const ProcessResult listed = runProcess("/bin/sh", {"-c", "ls /proc/$$/fd"}, 30000);
  ASSERT_TRUE(listed.finished);
  EXPECT_EQ(QString::fromUtf8(listed.output).split('\n', Qt::SkipEmptyParts).join(' ').toStdString(), "0 1 2")
      << "runProcess";
}

TEST(ProcessRunner, DetachedStartReportsWhatCouldNotStart) {
  qint64 pid = 7;
  EXPECT_FALSE(startDetached("no-such-program-here", {}, QString(), &pid));
  EXPECT_EQ(pid, -1);
  const QString plain = QDir::home().filePath("not-executable");
  QFile file(plain);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_FALSE(startDetached(plain, {}, QString(), &pid));
  EXPECT_FALSE(startDetached("true", {}, QDir::home().filePath("no-such-folder"), &pid));
  EXPECT_TRUE(startDetached("true", {}, QDir::homePath(), &pid));
  EXPECT_GT(pid, 0);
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
