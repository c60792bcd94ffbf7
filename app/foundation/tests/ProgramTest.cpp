#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSharedMemory>
#include <QTcpServer>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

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

// Waits until the application log (file 1, see the fixture) holds text.
bool waitForLogLine(const QString &text, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    if (readFile(logFolder() + "VodaLog_1.txt").contains(text))
      return true;
    QThread::msleep(50);
  }
  return false;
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
  // A full first file: the log goes on in file 1.
  ASSERT_TRUE(QDir().mkpath(logFolder()));
  QFile full(logFolder() + "VodaLog_0.txt");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly));
  full.close();
  ASSERT_TRUE(QFile::resize(full.fileName(), 4194304));

  QProcess first;
  startProgram(first);
  ASSERT_TRUE(waitForLogLine("This is the only instance"));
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

  QProcess third;
  startProgram(third, {"-extupdated"});
  ASSERT_TRUE(waitForLogLine("Recovered from stale shared memory. Starting as new instance."));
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

  // The ended program leaves its segment behind by design; remove it.
  QSharedMemory leftover(QString("Razoza:%1:%2").arg(getuid()).arg(QDir::homePath()));
  if (leftover.attach())
    leftover.detach();
}

// A port held by another program: the stream server cannot listen, and the
// log says so with the port and the reason. A fresh install's first start
// records a successful audit verification.
TEST(RazozaProgram, LogsAStreamServerThatCannotListen) {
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
  QSharedMemory leftover(QString("Razoza:%1:%2").arg(getuid()).arg(QDir::homePath()));
  if (leftover.attach())
    leftover.detach();
}
