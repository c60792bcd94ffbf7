#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSharedMemory>
#include <QTcpServer>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

#include "servicepeer.h"
#include "testenv.h"

namespace {

QString logFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         "/Vuri/Vuri_Voda/log/";
}

QString readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

QString mainLog() { return readFile(logFolder() + "VodaLog_1.txt"); }

// Waits until the application log (file 1, see the fixture) holds one of the
// texts after its first `from` characters.
bool waitForLogLine(const QStringList &anyOf, int timeoutMs = 60000, int from = 0) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    const QString log = mainLog().mid(from);
    for (const QString &text : anyOf)
      if (log.contains(text))
        return true;
    QThread::msleep(50);
  }
  return false;
}

bool waitForLogLine(const QString &text, int timeoutMs = 60000, int from = 0) {
  return waitForLogLine(QStringList{text}, timeoutMs, from);
}

// An ended program leaves its single-instance segment behind by design.
void removeLeftoverSegment() {
  QSharedMemory leftover(QString("Razoza:%1:%2").arg(getuid()).arg(QDir::homePath()));
  if (leftover.attach())
    leftover.detach();
}

void startProgram(QProcess &process, const QStringList &arguments = {}) {
  vuritest::usePrivateHttpSettings();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(RAZOZA_PROGRAM, arguments);
  ASSERT_TRUE(process.waitForStarted(30000));
}

} // namespace

TEST(RazozaProgram, OneInstancePerUserWithRecoveryAfterACrash) {
  // The helpers the program starts on demand outlive it.
  const vuritest::EndsPrivateHomeProcesses endsHelpers;
  // A full first file: the log goes on in file 1.
  ASSERT_TRUE(QDir().mkpath(logFolder()));
  QFile full(logFolder() + "VodaLog_0.txt");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly));
  full.close();
  ASSERT_TRUE(QFile::resize(full.fileName(), 4194304));

  QProcess first;
  startProgram(first);
  // A segment another program left under the same system key is cleared.
  ASSERT_TRUE(waitForLogLine({"This is the only instance",
                              "Recovered from stale shared memory. Starting as new instance."}));
  EXPECT_EQ(QFile(full.fileName()).size(), 4194304);

  QProcess second;
  startProgram(second);
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(waitForLogLine("This is not the first instance"));
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill(); // SIGKILL: no clean-up runs, the segment stays behind
  ASSERT_TRUE(first.waitForFinished(30000));

  // The first start may have logged a recovery too: only a later one counts.
  const int logged = mainLog().size();
  QProcess third;
  startProgram(third, {"-extupdated"});
  ASSERT_TRUE(waitForLogLine("Recovered from stale shared memory. Starting as new instance.", 60000, logged));
  EXPECT_TRUE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                            "/Vuri/Vuri_Voda/razoza_reboot"));

  // A fatal signal is logged, then ends the program the way the signal would.
  // Once the main window is built the handlers are in place.
  QElapsedTimer built;
  built.start();
  QByteArray output;
  while (!output.contains("[Connect onDockIconClicked] is success") && built.elapsed() < 60000) {
    third.waitForReadyRead(100);
    output += third.readAllStandardOutput();
  }
  ASSERT_TRUE(output.contains("[Connect onDockIconClicked] is success"));
  third.terminate();
  ASSERT_TRUE(third.waitForFinished(30000));
  EXPECT_EQ(third.exitStatus(), QProcess::CrashExit);
  EXPECT_TRUE(waitForLogLine("sighandler:  15", 30000));

  removeLeftoverSegment();
}

// A port held by another program: the stream server cannot listen, and the
// log says so with the port and the reason. A fresh install's first start
// records a successful audit verification.
TEST(RazozaProgram, LogsAStreamServerThatCannotListen) {
  // The helpers the program starts on demand outlive it.
  const vuritest::EndsPrivateHomeProcesses endsHelpers;
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  const int held = holder.serverPort();
  const QString settings = QDir::home().filePath("httpSettings-held.ini");
  QFile file(settings);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QString("[listener]\nhost=127.0.0.1\nhttpPort=0\n[docroot]\npath=docroot\n"
                     "[agent]\nmjpegPort0=%1\nmjpegPort1=0\nsearchUiPort=0\n")
                 .arg(held)
                 .toUtf8());
  file.close();

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  env.insert("RAZOZA_HTTP_SETTINGS", settings);
  program.setProcessEnvironment(env);
  program.start(RAZOZA_PROGRAM, QStringList());
  ASSERT_TRUE(program.waitForStarted(30000));

  const QString expected = QString("Critical: MjpegServer: Cannot listen on port %1: ").arg(held);
  QElapsedTimer timer;
  timer.start();
  QString log;
  while (!log.contains(expected) && timer.elapsed() < 60000) {
    QThread::msleep(50);
    log = readFile(logFolder() + "VodaLog_0.txt");
  }
  EXPECT_TRUE(log.contains(expected)) << log.right(2000).toStdString();

  const QString verifyResult = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                               "/Vuri/Vuri_Voda/Audit/Data/verify_result.ini";
  while (!QFile::exists(verifyResult) && timer.elapsed() < 60000)
    QThread::msleep(50);
  // The program writes the file through QSettings; wait until the result is in.
  while (timer.elapsed() < 60000 &&
         !QSettings(verifyResult, QSettings::IniFormat).contains("verifyAudit/ResultCode"))
    QThread::msleep(50);
  const QSettings result(verifyResult, QSettings::IniFormat);
  EXPECT_EQ(result.value("verifyAudit/ResultCode", -1).toInt(), 0);
  EXPECT_EQ(result.value("verifyAudit/checkResultCode", 0).toInt(), 0);

  program.kill();
  ASSERT_TRUE(program.waitForFinished(30000));
  removeLeftoverSegment();
}

// Quitting and fatal signals end the program without its event loop; the
// virtual-camera service still hears of a fatal signal ("EXIT", written
// from the handler itself).
TEST(RazozaProgram, AFatalSignalTellsTheVirtualCameraService) {
  // The helpers the program starts on demand outlive it.
  const vuritest::EndsPrivateHomeProcesses endsHelpers;
  // The user chose the virtual devices, so the program connects to the
  // service; this test stands in for it.
  const QString settings = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                           "/Vuri/Vuri_Voda/VirtualZudSettings.plist";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
  QFile plist(settings);
  ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
  plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>virtual_installed</key><true/></dict></plist>\n");
  plist.close();
  vuritest::ServicePeer service(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                                "/vuri/com.Vuri.VirtualCamera.VuriXPCService.sock");
  ASSERT_TRUE(service.isListening());

  QProcess program;
  startProgram(program);
  QString client;
  ASSERT_TRUE(service.waitFor(
      [&](const QJsonObject &m) {
        if (m["op"].toString() != "registerClient" || m["name"].toString() != "Vuri_Jorvane")
          return false;
        client = m["identifier"].toString();
        return true;
      },
      60000));
  // The client registers from the event loop, after the handlers were set.
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
  const auto exitFrom = [&](const QJsonObject &m) {
    return vuritest::ServicePeer::isBroadcast(m, "EXIT") && m["client"].toString() == client;
  };
  EXPECT_TRUE(service.waitFor(exitFrom, 30000));

  removeLeftoverSegment();
}
