// A silent firmware update of a simulated camera from start to end: the
// update list and the package come from a local https server, the package
// goes over the camera's ISP file records, the camera reprograms itself,
// restarts and comes back with the new version.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "IfFirmwareDownloader.h"
#include "IfIniSettings.h"
#include "TestHttpsServer.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiFwUpdateProcess.h"
#include "SimulatedDevices.h"
#include "qtwait.h"

namespace {

using fwtest::indexOf;
using fwtest::isFinal;

constexpr const char *kIspCamera = "isp-camera";
constexpr const char *kIspSerial = "2312030003";
constexpr const char *kNewVersion = "1.0.2006.1";

class UpdateFlow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    backend = vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error);
    ASSERT_TRUE(backend) << error.toStdString();
    ASSERT_TRUE(vuritest::waitFor([] { return indexOf(kIspSerial) >= 0; }, 30000));
  }

  void SetUp() override {
    QString error;
    ASSERT_TRUE(TestHttpsServer::prepareCertificates(&error)) << error.toStdString();
    ASSERT_TRUE(server.start());
    IfIniSettings settings;
    settings.setValue(IfFirmwareDownloader::kSettingsFile, IfFirmwareDownloader::kSettingsGroup,
                      IfFirmwareDownloader::kUpdateListKey, server.base() + "/USBZud/check4Update/VodaUpdate.cfg");
    // No zero byte anywhere: binary records must not be taken for text.
    for (int i = 0; i < 5000; ++i)
      firmware.append(char(1 + (i * 7 + 3) % 255));
  }

  // A list package: a zip holding the firmware file named after its version.
  QByteArray package() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QString(kNewVersion) + ".dat"));
    file.open(QIODevice::WriteOnly);
    file.write(firmware);
    file.close();
    QProcess zip;
    zip.start("zip", {"-j", "-q", dir.filePath("pkg.zip"), file.fileName()});
    zip.waitForFinished(60000);
    QFile out(dir.filePath("pkg.zip"));
    out.open(QIODevice::ReadOnly);
    return out.readAll();
  }

  void publish(const QByteArray &zip, const QString &crc) {
    server.put("/fw/pkg.zip", zip);
    server.put("/USBZud/check4Update/VodaUpdate.cfg",
               QString("[N774]\nVersion = \"9.9.9.9\"\n[Z3G6]\nVersion = \"%1\"\nPath = \"http://localhost:%2/fw/pkg.zip\"\n"
                       "CRC = \"%3\"\n")
                   .arg(kNewVersion)
                   .arg(server.serverPort())
                   .arg(crc)
                   .toLatin1());
    server.put("/USBZud/check4Update/VodaUpdate.done", QByteArray("ok"));
  }

  // Runs a silent update of the ISP camera to its final word; with
  // `silentFrom`, the camera answers nothing from the first word that
  // begins with it on.
  QStringList run(UiFirmwareUpdateDialog &dialog, const QString &silentFrom = QString()) {
    dialog.setRestartWaitOverride(200);
    dialog.setPollIntervals(200, 200);
    QSignalSpy words(&dialog, &UiFirmwareUpdateDialog::updateMsg);
    if (!silentFrom.isEmpty())
      QObject::connect(&dialog, &UiFirmwareUpdateDialog::updateMsg, &dialog, [silentFrom](const QString &word) {
        if (word.startsWith(silentFrom))
          backend->setSilent(kIspCamera, true);
      });
    dialog.onSilentUpdate("TL49A", QString(), indexOf(kIspSerial));
    vuritest::waitFor([&] { return !words.isEmpty() && isFinal(words.last().first().toString()); }, 60000);
    QStringList out;
    for (const auto &w : words)
      out << w.first().toString();
    return out;
  }

  static QString cameraVersion() {
    IfFirmwareDownloader reader;
    char version[32] = {};
    if (reader.getFirmwareVersion(version, indexOf(kIspSerial)) != 0)
      return "<none>";
    return QString::fromLatin1(version, int(qstrnlen(version, 32)));
  }

  static vuridev::sim::SimBackend *backend;
  TestHttpsServer server;
  QByteArray firmware;
};
vuridev::sim::SimBackend *UpdateFlow::backend = nullptr;

TEST_F(UpdateFlow, SilentUpdateWalksToSuccessAndTheCameraHoldsTheFile) {
  const QByteArray zip = package();
  publish(zip, IfFirmwareDownloader::crc32Text(zip).toUpper());
  UiFirmwareUpdateDialog dialog;
  const QStringList words = run(dialog);
  ASSERT_FALSE(words.isEmpty());
  EXPECT_EQ(words.last(), "SUCCESS") << words.join(' ').toStdString();
  // Download, upload and the camera's own reprogramming, in this order.
  QStringList stages;
  for (const QString &w : words) {
    const QString stage = w.section(',', 0, 0);
    if (stages.isEmpty() || stages.last() != stage)
      stages << stage;
  }
  EXPECT_EQ(stages, QStringList({"DOWNLOADING", "UPLOADING", "UPDATING", "SUCCESS"})) << words.join(' ').toStdString();
  EXPECT_TRUE(words.contains("UPDATING,80")) << "the reprogramming progress of the camera's own report";
  const auto files = backend->ispFiles(kIspCamera);
  ASSERT_EQ(files.count(QString(kNewVersion) + ".dat"), 1u);
  EXPECT_TRUE(files.at(QString(kNewVersion) + ".dat") == firmware) << "byte for byte";
  EXPECT_EQ(backend->ispReboots(kIspCamera), 1);
  EXPECT_EQ(cameraVersion(), kNewVersion);
  EXPECT_FALSE(UVCZudManager::getInstance()->firmwareUpdating);
  // The list was asked for with the device's facts, the finished update recorded.
  bool listed = false, recorded = false;
  for (const auto &r : server.requests()) {
    listed |= r.path.startsWith("/USBZud/check4Update/VodaUpdate.cfg?app=jv") && r.path.contains("model=TL49A") &&
              r.path.contains("sn=2312030003") && r.path.contains("fw=1.0.2005.7");
    recorded |= r.path.startsWith("/USBZud/check4Update/VodaUpdate.done?") && r.path.contains("type=auto") &&
                r.path.contains(QString("fw=") + kNewVersion);
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(vuritest::waitFor([&] {
    for (const auto &r : server.requests())
      if (r.path.startsWith("/USBZud/check4Update/VodaUpdate.done?") && r.path.contains("type=auto"))
        return true;
    return false;
  }, 30000));

  // Now up to date: nothing more to do.
  server.clearRequests();
  const QStringList again = run(dialog);
  EXPECT_EQ(again, QStringList({"LATEST"}));
}

TEST_F(UpdateFlow, FailuresLeaveTheCameraOnItsVersion) {
  const QByteArray zip = package();
  struct Case {
    const char *what, *crc, *fault, *word;
    const char *silentFrom = nullptr; // the camera answers nothing from this word of the update on
  } cases[] = {
      {"wrong checksum in the list", "00000000", "", "DOWNLOAD_FAILED"},
      {"no checksum in the list", "", "", "DOWNLOAD_FAILED"},
      {"the camera refuses the file", nullptr, "reject", "FAILED"},
      {"the camera is busy", nullptr, "busy", "FAILED"},
      // A camera that stops answering has not called the file wrong.
      {"the camera falls silent as the upload begins", nullptr, "", "FAILED", "UPLOADING"},
  };
  for (const Case &c : cases) {
    publish(zip, c.crc ? QString(c.crc) : IfFirmwareDownloader::crc32Text(zip));
    backend->setIspFault(kIspCamera, c.fault);
    UiFirmwareUpdateDialog dialog;
    const QStringList words = run(dialog, QLatin1String(c.silentFrom));
    backend->setSilent(kIspCamera, false);
    ASSERT_FALSE(words.isEmpty()) << c.what;
    EXPECT_EQ(words.last(), c.word) << c.what << ": " << words.join(' ').toStdString();
    if (!c.silentFrom) {
      EXPECT_TRUE(backend->ispFiles(kIspCamera).empty()) << c.what;
    }
    EXPECT_EQ(cameraVersion(), "1.0.2005.7") << c.what;
    EXPECT_FALSE(UVCZudManager::getInstance()->firmwareUpdating) << c.what;
  }
  backend->setIspFault(kIspCamera, "");
}

TEST(UpdateWorker, PartNamesAndUnsafePackages) {
  EXPECT_EQ(UiFwUpdateProcess::partName("update.dat", "video"), "update.video.dat") << "only the final dat";
  EXPECT_EQ(UiFwUpdateProcess::partName("1.0.2006.1.dat", "audio"), "1.0.2006.1.audio.dat");
  // A package whose entry climbs out of the unpack folder is refused whole.
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("a");
  QFile inner(dir.filePath("a/x.bin"));
  inner.open(QIODevice::WriteOnly);
  inner.write("x");
  inner.close();
  QProcess tar;
  tar.setWorkingDirectory(dir.filePath("a"));
  tar.start("tar", {"-P", "-cjf", dir.filePath("evil.dat"), "../a/x.bin"});
  ASSERT_TRUE(tar.waitForFinished(30000));
  UiFwUpdateProcess worker;
  EXPECT_FALSE(worker.untarPackage(dir.filePath("evil.dat")));
  EXPECT_FALSE(QFile::exists(IfFirmwareDownloader::dataFolder() + "a/x.bin"));
  EXPECT_FALSE(worker.untarPackage(dir.filePath("missing.dat")));
}

TEST(UpdateChecks, VersionsAndChecksums) {
  EXPECT_LT(UiFirmwareUpdateDialog::compareVersions("1.0.9.1", "1.0.10.3"), 0) << "numerically, not as text";
  EXPECT_EQ(UiFirmwareUpdateDialog::compareVersions("1.0.2006.1", "1.0.2006.1"), 0);
  EXPECT_GT(UiFirmwareUpdateDialog::compareVersions("2.0", "1.9.9"), 0);
  EXPECT_EQ(IfFirmwareDownloader::crc32Text("abc"), "352441c2");
  QTemporaryDir dir;
  QFile file(dir.filePath("abc"));
  file.open(QIODevice::WriteOnly);
  file.write("abc");
  file.close();
  EXPECT_TRUE(IfFirmwareDownloader::calcCRC32(file.fileName(), "352441C2"));
  EXPECT_FALSE(IfFirmwareDownloader::calcCRC32(file.fileName(), "352441C3"));
  EXPECT_FALSE(IfFirmwareDownloader::calcCRC32(dir.filePath("none"), "352441c2"));
}

TEST(ReturnLimits, TicksByDeviceNameAndKind) {
  struct Row {
    const char *name;
    bool library;
    int target;
    int ticks;
  } rows[] = {
      {"Vuri TL49A", false, 0, 50},     {"Vuri RH61 Pro3", false, 0, 100}, {"Vuri KD61", false, 0, 100},
      {"KD61 Pro", false, 0, 100},      {"TL47", false, 0, 100},           {"TL46 Pro", false, 0, 50},
      {"PX44", false, 0, 50},           {"Vuri Q285 Cam", true, 0, 50},    {"Vuri Q285 Cam", true, 1, 150},
      {"Vuri Q285 CamQN7", true, 2, 150}, {"Vuri PX44", true, 0, 130},     {"Vuri PX44", true, 2, 230},
      {"Vuri RH61 Pro3", true, 0, 50},
  };
  for (const Row &r : rows)
    EXPECT_EQ(UiFirmwareUpdateDialog::returnCheckLimit(r.name, r.library, r.target), r.ticks)
        << r.name << " library " << r.library << " target " << r.target;
}

// The ISP camera of the world file as another model (the device layer names
// a camera by its product id), restarting for rebootMs; the same id keeps
// its flash.
QJsonObject ispCameraAs(const QString &name, int productId, int rebootMs) {
  QFile file(TEST_DEVICES);
  file.open(QIODevice::ReadOnly);
  for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).object()["devices"].toArray()) {
    QJsonObject device = value.toObject();
    if (device["id"].toString() != kIspCamera)
      continue;
    device["name"] = "Vuri " + name;
    device["productId"] = productId;
    QJsonObject hid = device["hid"].toObject();
    hid["product"] = "Vuri " + name;
    device["hid"] = hid;
    QJsonObject isp = device["isp"].toObject();
    isp["rebootMs"] = rebootMs;
    device["isp"] = isp;
    return device;
  }
  return {};
}

// A camera that restarts for longer than a fixed two minutes still ends
// well while it is within its model's limit, and one that stays away past
// it ends as failed, on the screen and in the words. The dialogs' clock runs
// 20 times faster: a tick is 100 ms, the 5 s restart wait 250 ms.
TEST_F(UpdateFlow, ARestartEndsByItsModelsLimit) {
  constexpr int kDivisor = 20;
  struct Row {
    const char *name;
    int productId;
    int awaySeconds;  // of real time, run 20 times faster like the dialogs
    const char *word, *screen;
  } rows[] = {
      {"RH61", 2320, 150, "SUCCESS", "Your device has latest firmware now."},  // 100 ticks: 205 s
      {"RH61", 2320, 300, "FAILED", "Restarted, but device not found..."},
      {"TL49A", 2800, 150, "FAILED", "Restarted, but device not found..."},  // 50 ticks: 105 s
  };
  UiFirmwareUpdateDialog::setClockDivisor(kDivisor);
  QTemporaryDir folder;
  int build = 20;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name + QString(" away %1 s").arg(row.awaySeconds).toStdString());
    ASSERT_TRUE(backend->unplug(kIspCamera));
    ASSERT_TRUE(vuritest::waitFor([] { return indexOf(kIspSerial) < 0; }, 30000));
    ASSERT_TRUE(backend->plug(ispCameraAs(row.name, row.productId, row.awaySeconds * 1000 / kDivisor)));
    ASSERT_TRUE(vuritest::waitFor(
        [] {
          if (indexOf(kIspSerial) < 0)
            return false;
          // A fresh device object reaches the camera plugged anew.
          UVCZudManager::getInstance()->releaseUVCZudInstance(indexOf(kIspSerial));
          return cameraVersion() != "<none>";
        },
        30000));
    const QString version = QString("1.0.2006.%1").arg(++build);
    QFile file(folder.filePath(version + ".dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(firmware);
    file.close();

    UiFirmwareUpdateDialog dialog;
    QSignalSpy words(&dialog, &UiFirmwareUpdateDialog::updateMsg);
    dialog.onSilentUpdate(row.name, file.fileName(), indexOf(kIspSerial));
    ASSERT_TRUE(vuritest::waitFor([&] { return !words.isEmpty() && isFinal(words.last().first().toString()); },
                                  60000));
    EXPECT_EQ(words.last().first().toString().toStdString(), row.word);
    EXPECT_TRUE(words.contains(QVariantList{"UPDATING,90"})) << "the camera was told to restart";
    EXPECT_EQ(dialog.findChild<QLabel *>("promptLabel")->text().toStdString(), row.screen);
    EXPECT_FALSE(dialog.findChild<QPushButton *>("okButton")->isHidden());
    // The camera is back before the next row.
    ASSERT_TRUE(vuritest::waitFor([] { return indexOf(kIspSerial) >= 0; }, 60000));
  }
  UiFirmwareUpdateDialog::setClockDivisor(1);
  ASSERT_TRUE(backend->unplug(kIspCamera));
  ASSERT_TRUE(vuritest::waitFor([] { return indexOf(kIspSerial) < 0; }, 30000));
  ASSERT_TRUE(backend->plug(ispCameraAs("TL49A", 2800, 300)));
  ASSERT_TRUE(vuritest::waitFor([] { return indexOf(kIspSerial) >= 0; }, 30000));
}

} // namespace
