// A firmware update of a simulated camera of the serial-port family through
// the update dialog: the dialog hands the package to the serial updater
// library, which finds the camera's serial port among the simulator's ports,
// sends the package block by block, checks the camera's MD5, follows its
// progress and waits for its restart.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <RavikZudFWUpdater.h>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "IfFirmwareDownloader.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiFirmwareUpdateDialog.h"
#include "SimulatedDevices.h"
#include "qtwait.h"

namespace {

using fwtest::indexOf;
using fwtest::isFinal;

constexpr const char *kCamera = "serial-camera";
constexpr const char *kCameraName = "Vuri Q285 Cam";
constexpr const char *kSerial = "2312050005";
constexpr const char *kNewVersion = "1.0.0000.2";  // what the simulated camera reports after it

class SerialUpdateFlow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    backend = vuridev::sim::SimBackend::installFromFile(TEST_SERIAL_DEVICES, &error);
    ASSERT_TRUE(backend) << error.toStdString();
    ASSERT_TRUE(vuritest::waitFor([] { return indexOf(kSerial) >= 0; }, 30000));
  }

  void SetUp() override {
    // A library still busy with an earlier update refuses a new one.
    ASSERT_TRUE(vuritest::waitFor([] { return !RavikZudFWUpdater::getInstance()->isBusy(); }, 60000));
    ASSERT_TRUE(folder.isValid());
    package = folder.filePath(QString(kNewVersion) + ".dat");
    ASSERT_TRUE(makePackage(package)) << "tar";
  }

  void TearDown() override { backend->setIspFault(kCamera, QString()); }

  // A package of the camera's family: a tar naming the family in
  // update/product.sh, with an image that has no zero byte.
  bool makePackage(const QString &path) {
    QDir(folder.path()).mkpath("src/update");
    QFile script(folder.filePath("src/update/product.sh"));
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\nPRODUCT=Q285\n");
    script.close();
    QByteArray image;
    for (int i = 0; i < 20000; ++i)
      image.append(char(1 + (i * 7 + i / 251) % 255));
    QFile img(folder.filePath("src/update/firmware.img"));
    img.open(QIODevice::WriteOnly);
    img.write(image);
    img.close();
    QProcess tar;
    tar.start("tar", {"-cf", path, "-C", folder.filePath("src"), "update"});
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0)
      return false;
    QFile out(path);
    if (!out.open(QIODevice::ReadOnly))
      return false;
    packageBytes = out.readAll();
    return !packageBytes.isEmpty();
  }

  // Runs the update of the camera from the package file to its final word.
  QStringList run(UiFirmwareUpdateDialog &dialog) {
    dialog.setRestartWaitOverride(200);
    dialog.setPollIntervals(200, 200);
    QSignalSpy words(&dialog, &UiFirmwareUpdateDialog::updateMsg);
    dialog.onSilentUpdate(kCameraName, package, indexOf(kSerial));
    vuritest::waitFor([&] { return !words.isEmpty() && isFinal(words.last().first().toString()); }, 180000);
    QStringList out;
    for (const auto &w : words)
      out << w.first().toString();
    return out;
  }

  static QString cameraVersion() {
    const int index = indexOf(kSerial);
    if (index < 0)
      return "<none>";
    IfFirmwareDownloader reader;
    char version[32] = {};
    if (reader.getFirmwareVersion(version, index) != 0) {
      // The device object of the index may still speak to the camera as it
      // was before its restart: a fresh one reaches the one that came back.
      UVCZudManager::getInstance()->releaseUVCZudInstance(index);
      if (reader.getFirmwareVersion(version, index) != 0)
        return "<none>";
    }
    return QString::fromLatin1(version, int(qstrnlen(version, 32)));
  }

  static vuridev::sim::SimBackend *backend;
  QTemporaryDir folder;
  QString package;
  QByteArray packageBytes;
};
vuridev::sim::SimBackend *SerialUpdateFlow::backend = nullptr;

TEST_F(SerialUpdateFlow, CameraTakesThePackageOverItsSerialPortAndRestartsWithTheNewVersion) {
  const int rebootsBefore = backend->ispReboots(kCamera);
  UiFirmwareUpdateDialog dialog;
  const QStringList words = run(dialog);
  ASSERT_FALSE(words.isEmpty());
  EXPECT_EQ(words.last(), "SUCCESS") << words.join(' ').toStdString();
  const auto files = backend->ispFiles(kCamera);
  ASSERT_EQ(files.count("serial"), 1u);
  EXPECT_TRUE(files.at("serial") == packageBytes) << "byte for byte";
  EXPECT_EQ(backend->ispReboots(kCamera), rebootsBefore + 1);
  EXPECT_TRUE(vuritest::waitFor([] { return cameraVersion() == kNewVersion; }, 30000)) << cameraVersion().toStdString();
  EXPECT_FALSE(UVCZudManager::getInstance()->firmwareUpdating);
}

TEST_F(SerialUpdateFlow, WrongMd5FromTheCameraFailsAndTheCameraKeepsItsVersion) {
  ASSERT_TRUE(backend->setIspFault(kCamera, "bad-md5"));
  const int rebootsBefore = backend->ispReboots(kCamera);
  const QString before = cameraVersion();
  ASSERT_NE(before, "<none>");
  UiFirmwareUpdateDialog dialog;
  const QStringList words = run(dialog);
  ASSERT_FALSE(words.isEmpty());
  EXPECT_EQ(words.last(), "WRITE_FAILED") << words.join(' ').toStdString();
  // The library's failure ends on the failure screen, with its button.
  EXPECT_EQ(dialog.findChild<QLabel *>("promptLabel")->text(), "Upload file fail, Please try again!");
  EXPECT_FALSE(dialog.findChild<QPushButton *>("okButton")->isHidden());
  EXPECT_EQ(backend->ispReboots(kCamera), rebootsBefore);
  EXPECT_EQ(cameraVersion(), before);
  EXPECT_FALSE(UVCZudManager::getInstance()->firmwareUpdating);
}

}  // namespace
