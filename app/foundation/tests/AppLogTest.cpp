#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QSet>

#include <cstdlib>
#include <thread>
#include <vector>

#include "AppLog.h"

namespace {

QString readLog(const QString &name) {
  QFile file(appLogFolder() + name);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray data = file.readAll();
  return QString::fromLatin1(data.constData(), data.size()); // the padding holds zero bytes
}

class AppLogTest : public ::testing::Test {
protected:
  void SetUp() override { previous = qInstallMessageHandler(appMessageHandler); }
  void TearDown() override { qInstallMessageHandler(previous); }
  QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(AppLogTest, RoutesFormatsAndDropsMessages) {
  qDebug("plain line");
  qWarning("careful");
  qDebug("[agent]from the agent");
  qDebug("prefix [agent] inside");
  qInfo("info is dropped");
  qCritical("cannot listen");
  qDebug("%s", QByteArray(16384, 'x').constData());
  qDebug("%s", QByteArray(16382, 'y').constData()); // with its line feed, the most that fits
  qDebug("%s", QByteArray(16383, 'z').constData()); // one byte too long once formatted

  const QString main = readLog("VodaLog_0.txt");
  const QString agent = readLog("agentLog_0.txt");
  EXPECT_TRUE(main.contains(
      QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d plain line\n")))
      << main.left(200).toStdString();
  EXPECT_TRUE(main.contains(" Warning: careful\n"));
  EXPECT_FALSE(main.contains("info is dropped"));
  EXPECT_TRUE(main.contains(" Critical: cannot listen\n"));
  EXPECT_FALSE(main.contains("xxxx"));
  EXPECT_TRUE(main.contains(" " + QString(16382, 'y') + "\n"));
  EXPECT_FALSE(main.contains("zzzz"));
  EXPECT_FALSE(main.contains("[agent]"));
  EXPECT_TRUE(agent.contains(" from the agent\n"));
  // The marker is removed where it stands; the text before it stays.
  EXPECT_TRUE(agent.contains(" prefix  inside\n"));
}

TEST_F(AppLogTest, AFullFileRotatesToTheNextFileTruncatingIt) {
  qDebug("before rotation");
  const QString current = appLogFolder() + "VodaLog_0.txt";
  QFile next(appLogFolder() + "VodaLog_1.txt");
  ASSERT_TRUE(next.open(QIODevice::WriteOnly));
  next.write("stale content of an earlier round\n");
  next.close();

  // Exactly 4 MiB still takes lines; one byte more rotates.
  ASSERT_TRUE(QFile::resize(current, 4194304));
  qDebug("still in file 0");
  EXPECT_TRUE(readLog("VodaLog_0.txt").contains("still in file 0"));
  qDebug("goes to file 1");
  const QString one = readLog("VodaLog_1.txt");
  EXPECT_FALSE(one.contains("stale content"));
  EXPECT_TRUE(one.contains("goes to file 1"));
}

TEST_F(AppLogTest, AgentLinesFromManyThreadsAtOnceAreEachWrittenWholeOnce) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        qDebug("[agent]burst %d-%d end", t, i);
    });
  for (std::thread &thread : threads)
    thread.join();
  // Every call has returned: nothing is left unwritten.
  const QString agent = readLog("agentLog_0.txt");
  const QRegularExpression line("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d burst (\\d+)-(\\d+) end$");
  QSet<QString> seen;
  for (const QString &text : agent.split('\n')) {
    if (!text.contains("burst"))
      continue;
    const QRegularExpressionMatch match = line.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    const QString key = match.captured(1) + '-' + match.captured(2);
    EXPECT_FALSE(seen.contains(key)) << "twice: " << key.toStdString();
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), kThreads * kLines);
}

TEST_F(AppLogTest, ASignalHandlerWritesTheSameLineFormatWithoutLocks) {
  qDebug("an ordinary line first");
  const QString expectedStamp = QDateTime::currentDateTime().toString("yy.MM.dd hh:mm");
  writeMainLogLineFromSignal("sighandler:  15\n");
  const QString main = readLog("VodaLog_0.txt");
  const QRegularExpressionMatch match =
      QRegularExpression("(\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d):\\d\\d sighandler:  15\n")
          .match(main);
  ASSERT_TRUE(match.hasMatch()) << main.toStdString();
  EXPECT_EQ(match.captured(1), expectedStamp);
}

TEST_F(AppLogTest, AFatalMessageIsLoggedBeforeTheProgramEnds) {
  EXPECT_DEATH(
      {
        qInstallMessageHandler(appMessageHandler);
        qFatal("no way on");
      },
      "");
  EXPECT_TRUE(readLog("VodaLog_0.txt").contains(" Fatal: no way on\n"));
}

TEST_F(AppLogTest, NothingIsWrittenAfterTheExitFlag) {
  // In a child process, so the flag does not reach the other tests.
  EXPECT_EXIT(
      {
        qInstallMessageHandler(appMessageHandler);
        qDebug("last line before exit");
        setLogExitFlag();
        closeLogFiles();
        qDebug("written after exit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const QString main = readLog("VodaLog_0.txt") + readLog("VodaLog_1.txt");
  EXPECT_TRUE(main.contains("last line before exit"));
  EXPECT_FALSE(main.contains("written after exit"));
}
