// The main program on simulated devices and a central manager written in
// Python (fakemanager.py), inside the private network namespace: discovery,
// invitations with a wrong and the right code, login and a camera driven over
// the WebSocket link, read back from the device journal. Every wait is on a
// condition with a wide bound.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "testenv.h"

#ifdef RAZOZA_PROGRAM

namespace {

QString home() { return QString::fromStdString(vuritest::privateHome()); }

// The program's data folder in the private HOME.
QString dataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vuri/Vuri_Voda/";
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QThread::msleep(100);
  }
  return true;
}

void writeFile(const QString &path, const QByteArray &body) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(body);
}

class Program {
public:
  Program() {
    journalPath = home() + "/devices.journal";
    vuritest::usePrivateHttpSettings();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("VURI_DEVICE_SIM", SAMPLE_DEVICES);
    env.insert("VURI_DEVICE_JOURNAL", journalPath);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(RAZOZA_PROGRAM), {QStringLiteral("-noweb")});
    process.waitForStarted(30000);
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(20000)) {
      process.kill();
      process.waitForFinished(10000);
    }
  }
  QByteArray journal() const {
    QFile file(journalPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // True once a journal line holds every one of the texts.
  bool journalHas(const QStringList &texts) const {
    for (const QByteArray &line : journal().split('\n')) {
      bool all = !line.isEmpty();
      for (const QString &t : texts)
        all = all && line.contains(t.toLatin1());
      if (all)
        return true;
    }
    return false;
  }

private:
  QProcess process;
  QString journalPath;
};

} // namespace

TEST(ManagerEndToEnd, PairsByInvitationLogsInAndDrivesTheCamera) {
  VURI_REQUIRE_NETNS();
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString code = QStringLiteral("2468");
  QDir().mkpath(dataFolder());
  QSettings(dataFolder() + "Razoza.plist", QSettings::NativeFormat).setValue("uuid", uuid);
  QSettings(dataFolder() + "voda_halm_info.ini", QSettings::IniFormat).setValue("PAIRING/accessCode", code);
  writeFile(home() + "/docroot/Setting.html", "<html><script>var SettingList;</script></html>");
  writeFile(home() + "/docroot/SettingsList.json",
            R"({"setting_table":[{"Item":"brightness","SupportDevice":{"RH61":1},)"
            R"("Cmd":[{"CmdType":"uvc","CrtlSelector":2}]}]})");

  Program program;
  QProcess manager;
  manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The program's first keep-alive comes a minute after its start.
  manager.start("/usr/bin/python3", {FAKE_MANAGER, uuid, code, "keepalive"});
  ASSERT_TRUE(manager.waitForStarted(30000));
  QByteArray said;
  waitUntil([&] {
    manager.waitForReadyRead(100);
    said += manager.readAllStandardOutput();
    return manager.state() == QProcess::NotRunning;
  }, 260000);
  said += manager.readAllStandardOutput();
  if (manager.state() != QProcess::NotRunning) {
    manager.kill();
    manager.waitForFinished(10000);
  }
  EXPECT_EQ(manager.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(manager.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(said.contains("DONE 0")) << said.toStdString();

  // The preset save, its recall and the pan move reached the camera.
  const int at = said.indexOf("CAMERA ");
  ASSERT_GE(at, 0) << said.toStdString();
  EXPECT_TRUE(waitUntil([&] { return program.journalHas({"unit=5", "sel=18", "data=00"}); }, 30000))
      << program.journal().toStdString();
  EXPECT_TRUE(waitUntil([&] { return program.journalHas({"unit=5", "sel=18", "data=01"}); }, 30000))
      << program.journal().toStdString();
}

#endif
