#include "Logger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>

namespace {

class LoggerTest : public ::testing::Test {
protected:
  QString file(int index) const {
    return folder() + QStringLiteral("FWUpdaterLog_%1.txt").arg(index);
  }
  QString folder() const { return dir.path() + QStringLiteral("/log/"); }
  QStringList lines(int index) const {
    QFile f(file(index));
    if (!f.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  void fill(int index, qint64 bytes) {
    QDir().mkpath(folder());
    QFile f(file(index));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes - 1, 'x') + '\n');
  }

  QTemporaryDir dir;
};

TEST_F(LoggerTest, WritesStampedLinesToTheDocumentsFolder) {
  Logger::getInstance()->log(QStringLiteral("first line"));
  const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                       QStringLiteral("/Vuri/Vuri_Voda/log/FWUpdaterLog_0.txt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  const QString line = QString::fromUtf8(f.readLine());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d first line\\n$"))
                  .match(line)
                  .hasMatch())
      << line.toStdString();
}

TEST_F(LoggerTest, StartsOnFileZeroAndRotatesPastTheSizeThroughTenFiles) {
  fill(0, 150);  // left by an earlier run, already past the size
  fill(1, 10);
  Logger logger(folder(), 100);
  logger.log(QStringLiteral("a"));  // a run always starts on file 0
  EXPECT_EQ(lines(0).size(), 2);
  logger.log(QStringLiteral("b"));  // file 0 is past the size: on to file 1, emptied
  EXPECT_EQ(lines(1).size(), 1);
  EXPECT_TRUE(lines(1).first().endsWith(QStringLiteral(" b")));

  // Lines of 25 bytes (stamp, six digits, newline): file 1 takes four more, files 2 to 9 five each, and
  // the tenth rotation comes back to file 0 and empties it.
  for (int i = 0; i < 4 + 8 * 5 + 1; ++i)
    logger.log(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
  EXPECT_EQ(lines(9).size(), 5);
  ASSERT_EQ(lines(0).size(), 1);
  EXPECT_TRUE(lines(0).first().endsWith(QStringLiteral(" 000044")));
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 10);
}

TEST_F(LoggerTest, UnwritableFolderDropsLinesQuietly) {
  QFile blocker(dir.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  Logger logger(dir.filePath(QStringLiteral("blocked/log/")), 100);
  logger.log(QStringLiteral("dropped"));
  logger.log(QStringLiteral("dropped again"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("blocked/log"))));
}

TEST_F(LoggerTest, LinesFromTwoThreadsNeverInterleave) {
  Logger logger(folder(), Logger::kRotateAboveBytes);
  const QString a(200, QLatin1Char('a'));
  const QString b(200, QLatin1Char('b'));
  std::thread first([&] {
    for (int i = 0; i < 300; ++i)
      logger.log(a);
  });
  for (int i = 0; i < 300; ++i)
    logger.log(b);
  first.join();
  const QStringList written = lines(0);
  ASSERT_EQ(written.size(), 600);
  for (const QString &line : written) {
    const QString message = line.mid(18);  // after the time stamp
    ASSERT_TRUE(message == a || message == b) << line.toStdString();
  }
}

}  // namespace
