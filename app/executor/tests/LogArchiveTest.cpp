// The troubleshooting archive the web asks for: the collection runs on a
// worker thread, and its camera-window steps (camera on and off, snapshot,
// settings export) on the window's thread, before the archive is packed.
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include "WebWorld.h"

namespace {

// Qt's warnings about objects used from a thread not their own ("Timers
// cannot be started from another thread"), from any thread. Other warnings
// pass: the audio plugin warns where no sound server runs.
QMutex threadWarningsLock;
QStringList threadWarnings;
QtMessageHandler previousHandler = nullptr;

void recordThreadWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (type != QtDebugMsg && type != QtInfoMsg && text.contains(QLatin1String("thread"), Qt::CaseInsensitive)) {
    QMutexLocker lock(&threadWarningsLock);
    threadWarnings << text;
  }
  if (previousHandler)
    previousHandler(type, context, text);
}

// The names of the files in the archive the web answered with.
QStringList archivedFiles(const vuritest::HttpReply &reply) {
  QTemporaryDir work;
  QFile file(work.filePath("TroubleShooting.zip"));
  if (!work.isValid() || !file.open(QIODevice::WriteOnly))
    return {};
  file.write(reply.body);
  file.close();
  QProcess unzip;
  unzip.start("unzip", {"-Z1", file.fileName()});
  if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
    return {};
  return QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(LogArchive, EveryArchiveHoldsTheSnapshotAndTheSettingsWithoutThreadWarnings) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  previousHandler = qInstallMessageHandler(recordThreadWarnings);
  w.camera->setCurrentCamera(0);
  for (int round = 0; round < 5; ++round) {
    const vuritest::HttpReply reply = web.get("/diag?action=getlog", 120000);
    ASSERT_EQ(reply.status, 200) << round;
    const QStringList files = archivedFiles(reply);
    EXPECT_TRUE(files.contains("live.jpg")) << round << ": " << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains("settings.txt")) << round << ": " << files.join(' ').toStdString();
  }

  // A speakerphone has no picture to take; its settings are archived all the same.
  const int phone = w.camera->findCameraBySerial("2311020002");
  ASSERT_GE(phone, 0);
  w.camera->setCurrentCamera(phone);
  const QStringList files = archivedFiles(web.get("/diag?action=getlog", 120000));
  EXPECT_TRUE(files.contains("settings.txt")) << files.join(' ').toStdString();
  EXPECT_FALSE(files.contains("live.jpg"));
  w.camera->setCurrentCamera(0);
  qInstallMessageHandler(previousHandler);
  QMutexLocker lock(&threadWarningsLock);
  EXPECT_TRUE(threadWarnings.isEmpty()) << threadWarnings.join('\n').toStdString();
}

} // namespace
