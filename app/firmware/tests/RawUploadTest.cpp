// Multi-part packages written into simulated cameras by the upload worker:
// an RH63 takes its USB-controller and module images, its microcontroller's
// program and a small part over raw commands, then the command that makes
// them take effect; a KD42 takes its raw parts and then its audio part over
// the ISP records of its audio side. The upload reports success only when
// every part is on the camera.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "SimulatedDevices.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiFwUpdateProcess.h"
#include "qtwait.h"

namespace {

using fwtest::indexOf;

constexpr const char *kPackage = "fw.dat";

struct RawCase {
  const char *name;
  const char *model;
  const char *camera;  // the simulated camera and its serial number
  const char *serial;
  const char *fault;   // met by the camera's type-2 part
  bool current;        // the camera took this package before
  int code;            // what the upload ends with
  // The last thing sent when every part arrived: the command that makes the
  // parts take effect (RH63), or the start of the audio part (KD42).
  const char *lastDevice;
  const char *lastCommand;
};

QByteArray bytes(int size, int seed) {
  QByteArray out;
  for (int i = 0; i < size; ++i)
    out.append(char(1 + (i * 7 + seed) % 251));
  return out;
}

bool write(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

void PrintTo(const RawCase &c, std::ostream *out) { *out << c.name; }

bool tar(const QString &folder, const QString &archive, const QStringList &entries) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start("tar", QStringList{"-cjf", archive} + entries);
  return process.waitForFinished(60000) && process.exitCode() == 0;
}

class RawUpload : public ::testing::TestWithParam<RawCase> {
protected:
  static void SetUpTestSuite() {
    QString error;
    backend = vuridev::sim::SimBackend::installFromFile(TEST_RAW_DEVICES, &error);
    ASSERT_TRUE(backend) << error.toStdString();
  }

  void SetUp() override {
    ASSERT_TRUE(vuritest::waitFor([] { return indexOf(GetParam().serial) >= 0; }, 30000));
    // The camera's command channel is found a moment after the camera; an
    // update starts on a camera that has been there for a while. Its
    // replies arrive through this thread's event loop.
    UVCZud *camera = UVCZudManager::getInstance()->getUVCZudInstance(indexOf(GetParam().serial));
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(vuritest::waitFor(
        [&] {
          return vuritest::onHandlerThread<bool>([camera] {
            char versionQuery[16] = {8, 0};
            return camera->setExHidProperty(versionQuery, sizeof versionQuery) >= 0;
          });
        },
        30000));
    ASSERT_TRUE(folder.isValid());
    // The camera parts go in the video part, which the package holds beside
    // the audio part.
    const QString parts = folder.filePath("parts");
    const struct {
      const char *file;
      int size;
    } files[] = {{"cx3uvc.img", 600},     {"KZ_V58LA.bin", 1500},    {"tolvish.bin", 1300},
                 {"vessik_100.bin", 1300}, {"tolvish_342.bin", 1000}, {"boot_fprog.boot", 700}};
    int seed = 0;
    for (const auto &f : files)
      ASSERT_TRUE(write(parts + "/update/" + f.file, bytes(f.size, ++seed)));
    ASSERT_TRUE(tar(parts, folder.filePath("fw.video.dat"), {"update"}));
    ASSERT_TRUE(write(folder.filePath("fw.audio.dat"), bytes(2000, 99)));
    ASSERT_TRUE(tar(folder.path(), folder.filePath(kPackage), {"fw.video.dat", "fw.audio.dat"}));
    ASSERT_TRUE(backend->setJournalPath(journalPath()));
  }

  void TearDown() override { backend->setJournalPath(QString()); }

  QString journalPath() const { return QDir(folder.path()).filePath("journal.txt"); }

  // Runs one upload on the worker's thread, as the update dialog does; the
  // codes it reported.
  QList<int> upload() {
    const RawCase c = GetParam();
    UiFwUpdateProcess worker;
    worker.moveToThread(&worker);
    QObject here;
    QList<int> codes;
    bool over = false;
    QObject::connect(&worker, &UiFwUpdateProcess::uploadFinish, &here, [&](int code) { codes << code; });
    QMetaObject::invokeMethod(&worker, "onFirmwareUpload", Qt::QueuedConnection, Q_ARG(QString, c.model),
                              Q_ARG(QString, kPackage), Q_ARG(QString, folder.path()), Q_ARG(QString, c.serial),
                              Q_ARG(int, indexOf(c.serial)));
    // Queued behind the upload on its thread, and from there behind every
    // result it reported.
    QMetaObject::invokeMethod(
        &worker, [&] { QMetaObject::invokeMethod(&here, [&] { over = true; }); }, Qt::QueuedConnection);
    vuritest::waitFor([&] { return over; }, 120000);
    return codes;
  }

  // Whether the journal holds a command sent to device whose bytes start so.
  bool sent(const char *device, const char *command) const {
    QFile file(journalPath());
    if (!file.open(QIODevice::ReadOnly))
      return false;
    const QByteArray from = QByteArray("dev=") + device + " kind=hid";
    for (const QByteArray &line : file.readAll().split('\n'))
      if (line.contains(from) && line.contains("dir=out") && line.contains(QByteArray("data=") + command))
        return true;
    return false;
  }

  QTemporaryDir folder;
  static vuridev::sim::SimBackend *backend;
};
vuridev::sim::SimBackend *RawUpload::backend = nullptr;

// "0807": the command that makes the parts take effect; "081002": the start
// of a file over the ISP records.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawUpload,
    ::testing::Values(
        RawCase{"RH63PartNotWritten", "RH63", "rh63-camera", "2312060006", "part2-write", false, 5, "rh63-camera", "0807"},
        RawCase{"RH63PartCurrent", "RH63", "rh63-camera", "2312060006", "", true, 0, "rh63-camera", "0807"},
        RawCase{"RH63WriteFailsOnce", "RH63", "rh63-camera", "2312060006", "part2-write-once", false, 0, "rh63-camera",
                "0807"},
        RawCase{"KD42PartNotWritten", "KD42", "kd42-camera", "2312070007", "part2-write", false, 5, "kd42-audio", "081002"},
        RawCase{"KD42PartCurrent", "KD42", "kd42-camera", "2312070007", "", true, 0, "kd42-audio", "081002"},
        RawCase{"KD42WriteFailsOnce", "KD42", "kd42-camera", "2312070007", "part2-write-once", false, 0, "kd42-audio",
                "081002"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(RawUpload, EndsInSuccessOnlyWithEveryPartOnTheCamera) {
  const RawCase c = GetParam();
  if (c.current) {
    ASSERT_EQ(upload(), QList<int>{0}) << "the first upload";
    ASSERT_TRUE(backend->setJournalPath(QString()) && QFile::remove(journalPath()) &&
                backend->setJournalPath(journalPath()));
  }
  backend->setIspFault(c.camera, c.fault);
  EXPECT_EQ(upload(), QList<int>{c.code});
  EXPECT_EQ(sent(c.lastDevice, c.lastCommand), c.code == 0) << "nothing more goes to a camera whose part failed";
  EXPECT_TRUE(sent(c.camera, "0823")) << "the type-2 part's checksum was asked for";
  EXPECT_EQ(sent(c.camera, "0820"), !c.current) << "a current part is not written again";

  const std::map<QString, QByteArray> flash = backend->ispFiles(c.camera);
  const QByteArray part = bytes(1300, c.model == QString("RH63") ? 4 : 3);
  EXPECT_EQ(flash.count("raw-part-2") ? flash.at("raw-part-2") : QByteArray(), c.code == 0 ? part : QByteArray());
  if (c.code == 0 && c.model == QString("KD42")) {
    EXPECT_EQ(backend->ispFiles("kd42-audio")["fw.audio.dat"], bytes(2000, 99));
  }
}

} // namespace
