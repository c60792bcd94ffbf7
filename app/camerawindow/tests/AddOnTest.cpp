// The AI add-on installer, its graphics probes, the whiteboard-detection
// client's vertex checks and the debug data overlay.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "IfVZudProcess.h"
#include "LibraryHelper.h"
#include "UiDataForm.h"
#include "qtwait.h"

namespace {

using vuritest::waitFor;

void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QString sha256(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

class AddOnInstall : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_FALSE(RunInstall::archiver().isEmpty()) << "7za is installed by tools/setup.sh";
    package = dir.filePath("app/RazozaAIPackage/");
  }
  // A 7z archive of the files given, built in its own folder.
  QString archive(const QString &name, const QMap<QString, QByteArray> &files) {
    const QString source = dir.filePath("src-" + name);
    for (auto it = files.begin(); it != files.end(); ++it)
      writeFile(source + "/" + it.key(), it.value());
    const QString path = dir.filePath(name);
    QProcess zip;
    zip.setWorkingDirectory(source);
    zip.start(RunInstall::archiver(), {"a", "-bd", path, "."});
    EXPECT_TRUE(zip.waitForFinished(120000));
    EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    return path;
  }
  int install(LibraryHelper &helper, const QString &path, const QString &checksum, int total, int *seen) {
    helper.setParms(path, package, total);
    helper.setChecksum(checksum);
    helper.deleteLibraryFiles();
    helper.runStatus();
    helper.startInstall();
    // The caller polls the progress until the archiver is done.
    int best = 0;
    waitFor([&] {
      best = std::max(best, helper.getProgress());
      return best >= 100;
    }, 60000);
    helper.waitInstall();
    *seen = best;
    return helper.installResult();
  }

  QTemporaryDir dir;
  QString package;
};

TEST_F(AddOnInstall, UnpacksTheListedPackageAndReaches100) {
  const QString path = archive("pkg.7z", {{"AI_whiteboard_detection.exe", "#!"}, {"onnx/board.onnx", "m"},
                                          {"yolo/board.cfg", "c"}});
  writeFile(package + "old-model.bin", "stale");
  LibraryHelper helper;
  int seen = 0;
  EXPECT_EQ(install(helper, path, sha256(path), 3, &seen), RunInstall::Installed);
  EXPECT_EQ(seen, 100);
  EXPECT_TRUE(QFileInfo(package + "onnx/board.onnx").isFile());
  EXPECT_TRUE(QFileInfo(package + "AI_whiteboard_detection.exe").isFile());
  EXPECT_FALSE(QFileInfo::exists(package + "old-model.bin")) << "the old package is replaced";
  EXPECT_FALSE(QFileInfo::exists(RunInstall::stagingPath(package)));
  EXPECT_EQ(helper.getProgress(), 0) << "the progress starts again for the next install";
}

TEST_F(AddOnInstall, RefusesWhatTheUpdateListDidNotNameAndEntriesOutsideTheFolder) {
  const QString good = archive("pkg.7z", {{"model.bin", "m"}});
  // A zip whose entry climbs out of the package folder.
  const QString evil = dir.filePath("evil.zip");
  QProcess python;
  python.start("/usr/bin/python3", {"-c", "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                                           "z.writestr('../escaped.txt','x'); z.writestr('ok.txt','y'); z.close()",
                                    evil});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_TRUE(QFileInfo(evil).isFile());

  struct Case {
    const char *what;
    QString path;
    QString checksum;
    int result;
  } cases[] = {
      {"no checksum from the update list", good, "", RunInstall::ChecksumMismatch},
      {"another checksum", good, QString(64, 'a'), RunInstall::ChecksumMismatch},
      {"an entry with ../", evil, sha256(evil), RunInstall::UnsafeEntry},
  };
  for (const Case &c : cases) {
    writeFile(package + "kept.bin", "old");
    LibraryHelper helper;
    helper.setParms(c.path, package, 1);
    helper.setChecksum(c.checksum);
    helper.runStatus();
    helper.startInstall();
    helper.waitInstall();
    EXPECT_EQ(helper.installResult(), c.result) << c.what;
    EXPECT_TRUE(QFileInfo(package + "kept.bin").isFile()) << c.what << ": the installed package stays";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("app/escaped.txt"))) << c.what;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("app/RazozaAIPackage/ok.txt"))) << c.what;
  }
  for (const char *entry : {"/etc/passwd", "..\\x", "a/../../b", "C:\\x"})
    EXPECT_FALSE(RunInstall::isSafeEntry(entry)) << entry;
  for (const char *entry : {"onnx/a.onnx", "..a", "a..b/c"})
    EXPECT_TRUE(RunInstall::isSafeEntry(entry)) << entry;
}

TEST_F(AddOnInstall, DeletesOnlyThePackageFolder) {
  LibraryHelper helper;
  EXPECT_FALSE(helper.deleteLibraryFiles()) << "no folder set yet";
  const QString other = dir.filePath("Documents/");
  writeFile(other + "keep.txt", "x");
  helper.setParms("a.7z", other, 1);
  EXPECT_FALSE(helper.deleteLibraryFiles());
  EXPECT_TRUE(QFileInfo::exists(other + "keep.txt"));
  const QString lower = dir.filePath("app/razozaaipackage/");
  writeFile(lower + "x.bin", "x");
  helper.setParms("a.7z", lower, 1);
  EXPECT_TRUE(helper.deleteLibraryFiles());
  EXPECT_FALSE(QFileInfo::exists(lower));
}

TEST(GraphicsProbes, ReadTheDriverAndCudaLines) {
  EXPECT_FALSE(gpuDriverFromOutputs("", ""));
  const QString adapters = "AdapterCompatibility\nIntel Corporation\nNVIDIA  \n";
  EXPECT_TRUE(gpuDriverFromOutputs(adapters, "DriverVersion\n27.20.100.8681\n27.21.14.5239\n"));
  EXPECT_FALSE(gpuDriverFromOutputs(adapters, "DriverVersion\n27.20.100.8681\n27.21.14.5238\n"));
  EXPECT_FALSE(gpuDriverFromOutputs(adapters, "DriverVersion\n")) << "no version line for the adapter";

  const auto query = [](const char *memory, const char *capability) {
    QString text = "Device 0: \"GeForce GTX 1080\"\n";
    // The values stand 47 characters after the start of their label.
    const auto line = [](const char *label, const char *value) {
      return "  " + QString(QLatin1String(label)).leftJustified(47, ' ') + value + "\n";
    };
    text += line("CUDA Driver Version / Runtime Version", "11.2 / 11.0");
    if (memory)
      text += line("Total amount of global memory:", memory);
    text += line("CUDA Capability Major/Minor version number:", capability);
    return text;
  };
  EXPECT_TRUE(cudaSupportFromOutput(query("8192 MBytes", "7.5")));
  EXPECT_FALSE(cudaSupportFromOutput(query("8192 MBytes", "6.0")));
  EXPECT_FALSE(cudaSupportFromOutput(query("1024 MBytes", "7.5")));
  EXPECT_TRUE(cudaSupportFromOutput(query(nullptr, "6.1")));
  EXPECT_FALSE(cudaSupportFromOutput("no cuda here"));
  EXPECT_FALSE(checkGpuDriver()) << "no adapter query on this machine";
  EXPECT_FALSE(checkCudaSupport()) << "no CUDA probe on this machine";
}

TEST(WhiteboardClient, AutoScanVertexChecks) {
  IfVZudProcess client;
  EXPECT_EQ(client.startDetector(), 3072);
  EXPECT_EQ(client.checkAutoscanVertices("Stage1"), 0) << "nothing scanned yet";
  client.setVertices({}, 1);
  EXPECT_EQ(client.checkAutoscanVertices("Stage2"), 0) << "the whole frame is no board";
  client.setVertices({}, 1);
  EXPECT_EQ(client.vertices().size(), 4) << "the stage lists are replaced, not appended";
  client.setVertices({QPoint(1, 1)}, 0);
  EXPECT_EQ(client.checkAutoscanVertices("stage1"), 0);
  EXPECT_EQ(client.vertices(), QList<QPoint>{QPoint(1, 1)}) << "an unknown stage changes nothing";
  EXPECT_EQ(client.detectorPath(), "RazozaAIPackage/AI_whiteboard_detection.exe");
}

TEST(DataOverlay, ShowsTrackingTexts) {
  UiDataForm form(nullptr);
  EXPECT_TRUE(form.isHidden());
  form.onSetPTZ(0, 0, 0);
  EXPECT_EQ(form.ptz(), "Framing now, don't PTZ !");
  form.onSetPTZ(-1, -1, -1);
  EXPECT_EQ(form.ptz(), "Go Preset 0 !");
  form.onSetPTZ(0, -1, 0);
  EXPECT_EQ(form.ptz(), "P: 0 T: -1 Zratio: 0");
  form.onSetPTZ(12.5f, -3.25f, 1.0f);
  EXPECT_EQ(form.findChild<QLabel *>("labelInterval")->text(), "P: 12.5 T: -3.25 Zratio: 1");
  form.onSetCoordinate(2, 100, -40, 7);
  EXPECT_EQ(form.findChild<QLabel *>("labelCount")->text(), "Id: 2 X: 100 Y: -40 Z: 7");
  form.onSetMicPos(1, 2, 3, 4);
  EXPECT_EQ(form.mic(), "M:1 (2,3,4)");
  form.onClearTimerTick();
  EXPECT_TRUE(form.coordinate().isEmpty());
  form.onChangePosition(10, 20);
  EXPECT_EQ(form.pos(), QPoint(110, 270));
}

} // namespace
