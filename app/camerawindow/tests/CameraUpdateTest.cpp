// The camera window's update road: application packages downloaded from the
// update server, unpacked and handed to the installer, and the firmware
// reminder after the update list arrived, over a simulated camera whose
// firmware is 1.0.2005.9.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "AgentConfig.h"
#include "IfFirmwareDownloader.h"
#include "IfIniSettings.h"
#include "TestHttpsServer.h"
#include "UiCamera.h"
#include "UiFirmwareUpdateDialog.h"
#include "ZudAgent.h"
#include "qtwait.h"

namespace {

// The camera's firmware code in the update list.
constexpr const char *kListSection = "Z3G6";

// Each case builds the one window of its process (ctest runs each case in a
// process of its own).
class CameraUpdate : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error)) << error.toStdString();
    new ZudAgent(AgentPorts{0, 0});
  }

  void SetUp() override {
    QString error;
    ASSERT_TRUE(TestHttpsServer::prepareCertificates(&error)) << error.toStdString();
    ASSERT_TRUE(server.start());
    settings.setValue(IfFirmwareDownloader::kSettingsFile, IfFirmwareDownloader::kSettingsGroup,
                      IfFirmwareDownloader::kUpdateListKey, server.base() + "/USBZud/check4Update/VodaUpdate.cfg");
  }

  static QByteArray list(const QString &version) {
    return QString("[%1]\nVersion = \"%2\"\n").arg(kListSection, version).toLatin1();
  }

  std::unique_ptr<UiCamera> makeWindow(bool noWeb) {
    auto window = std::make_unique<UiCamera>(nullptr, noWeb);
    EXPECT_TRUE(vuritest::waitFor([&] { return !window->currentDeviceName().isEmpty(); }, 30000));
    return window;
  }

  static bool prompted(UiFirmwareUpdateDialog *dialog) {
    for (QLabel *label : dialog->findChildren<QLabel *>())
      if (label->text().startsWith("New firmware is available."))
        return true;
    return false;
  }

  QString config(const char *key) {
    return settings.value("voda_app_info", "CONFIG", key, "unset").toString();
  }

  TestHttpsServer server;
  IfIniSettings settings;
};

TEST_F(CameraUpdate, UpdateListAtStartRemindsOfNewerFirmware) {
  // Numerically newer, though "1.0.2005.10" sorts before "1.0.2005.9" as text.
  server.put("/USBZud/check4Update/VodaUpdate.cfg", list("1.0.2005.10"));
  auto window = makeWindow(false);
  auto *dialog = window->findChild<UiFirmwareUpdateDialog *>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(vuritest::waitFor([&] { return dialog->isVisible(); }, 30000)) << "the dialog opens after the check";
  EXPECT_TRUE(prompted(dialog));
  EXPECT_EQ(config("latestKnown"), "1.0.2005.10");
  EXPECT_EQ(config("remind"), "Yes");
}

struct ReminderCase {
  const char *name;
  const char *listVersion;
  const char *latestKnown; // nullptr: nothing stored yet
  const char *remind;
  bool reminded;
  const char *remindAfter;
};

class Reminder : public CameraUpdate, public ::testing::WithParamInterface<ReminderCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, Reminder,
    ::testing::Values(ReminderCase{"SameVersion", "1.0.2005.9", nullptr, nullptr, false, "unset"},
                      ReminderCase{"OlderVersion", "1.0.2005.8", nullptr, nullptr, false, "unset"},
                      ReminderCase{"SwitchedOffListUnchanged", "1.0.2005.10", "1.0.2005.10", "No", false, "No"},
                      ReminderCase{"SwitchedOnListUnchanged", "1.0.2005.10", "1.0.2005.10", "Yes", true, "Yes"},
                      // a list version not seen before turns the reminder back on
                      ReminderCase{"SwitchedOffNewList", "1.0.2006.1", "1.0.2005.10", "No", true, "Yes"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(Reminder, FollowsTheStoredVersionAndSwitch) {
  const ReminderCase c = GetParam();
  if (c.latestKnown)
    settings.setValue("voda_app_info", "CONFIG", "latestKnown", c.latestKnown);
  if (c.remind)
    settings.setValue("voda_app_info", "CONFIG", "remind", c.remind);
  auto window = makeWindow(true);
  QDir().mkpath(IfFirmwareDownloader::dataFolder());
  QFile file(IfFirmwareDownloader::dataFolder() + "VodaUpdate.cfg");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(list(c.listVersion));
  file.close();

  window->onSaveFileToDisk(true, 1);
  EXPECT_EQ(prompted(window->findChild<UiFirmwareUpdateDialog *>()), c.reminded);
  EXPECT_EQ(config("latestKnown"), c.listVersion);
  EXPECT_EQ(config("remind"), c.remindAfter);
}

// ---- application packages ------------------------------------------------------

// A bzip2 tar archive holding the given entries (names may climb with "..").
QByteArray archiveOf(const QStringList &entries) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("a/b");
  for (const QString &entry : entries) {
    QFile file(dir.filePath("a/b/" + entry));
    file.open(QIODevice::WriteOnly);
    file.write("installer package");
  }
  QProcess tar;
  tar.setWorkingDirectory(dir.filePath("a/b"));
  // -P keeps a climbing name as it stands.
  tar.start("tar", QStringList{"-P", "-cjf", dir.filePath("out.tbz")} + entries);
  tar.waitForFinished(60000);
  QFile out(dir.filePath("out.tbz"));
  out.open(QIODevice::ReadOnly);
  return out.readAll();
}

struct InstallCase {
  const char *name;
  QStringList entries;
  int installerExit;
  bool installerRuns;
  bool marked;
  enum { Listed, Differs, Unlisted } checksum = Listed;
};

class AppPackage : public CameraUpdate, public ::testing::WithParamInterface<InstallCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, AppPackage,
    ::testing::Values(InstallCase{"Installed", {"Update_2.1.0.pkg"}, 0, true, true},
                      InstallCase{"InstallerFails", {"Update_2.1.0.pkg"}, 3, true, false},
                      InstallCase{"NoPackageInside", {"readme.txt"}, 0, false, false},
                      InstallCase{"EntryClimbsOut", {"Update_2.1.0.pkg", "../escaped.pkg"}, 0, false, false},
                      InstallCase{"ChecksumDiffers", {"Update_2.1.0.pkg"}, 0, false, false, InstallCase::Differs},
                      InstallCase{"NoChecksumListed", {"Update_2.1.0.pkg"}, 0, false, false, InstallCase::Unlisted}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(AppPackage, IsUnpackedAndInstalledOnlyWhenSound) {
  const InstallCase c = GetParam();
  // The installer stand-in records the package it was handed.
  const QString record = QDir::home().filePath("installed.txt");
  const QString installer = QDir::home().filePath("installer.sh");
  QFile script(installer);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QString("#!/bin/sh\necho \"$1\" > '%1'\nexit %2\n").arg(record).arg(c.installerExit).toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("RAZOZA_URL_OPENER", installer.toUtf8());

  const QByteArray archive = archiveOf(c.entries);
  server.put("/app/Update_2.1.0_MAC.tbz", archive);
  // The update check hands on the checksum the application list gives.
  QString checksum = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
  if (c.checksum == InstallCase::Differs)
    checksum = QString::fromLatin1(QCryptographicHash::hash(archive + "x", QCryptographicHash::Sha256).toHex());
  else if (c.checksum == InstallCase::Unlisted)
    checksum.clear();
  ZudAgent::getInstance()->setAppUpdateCheckResult("2.1.0", server.base() + "/app/Update_2.1.0_MAC.tbz", checksum);
  auto window = makeWindow(true);
  window->onAppUpdate(server.base() + "/app/Update_2.1.0_MAC.tbz", 2);
  EXPECT_EQ(window->remoteIspState(), 2);
  ASSERT_TRUE(vuritest::waitFor([&] { return window->remoteIspState() == 0; }, 60000)) << "every attempt ends";

  const QString package = IfFirmwareDownloader::dataFolder() + "Update_2.1.0.pkg";
  QFile recorded(record);
  EXPECT_EQ(recorded.exists(), c.installerRuns);
  if (c.installerRuns && recorded.open(QIODevice::ReadOnly))
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()).trimmed(), package);
  EXPECT_EQ(QFile::exists(appUpdatedMarkerPath()), c.marked) << "only an installed update is reported as one";
  EXPECT_FALSE(QFile::exists(QDir(IfFirmwareDownloader::dataFolder()).filePath("../escaped.pkg")));
}

TEST_F(CameraUpdate, PackagesFromElsewhereAreRefused) {
  auto window = makeWindow(true);
  QSignalSpy percent(window.get(), &UiCamera::UpdateZEZPercentage);
  window->onAppUpdate("https://127.0.0.2:9/app/Update_2.1.0.tbz", 2);
  window->onAppUpdate(QString(server.base()).replace("https:", "http:") + "/app/Update_2.1.0.tbz", 2);
  EXPECT_EQ(window->remoteIspState(), 0);
  window->onAppUpdate("https://127.0.0.2:9/ai/package.7z", 3);
  ASSERT_EQ(percent.count(), 1);
  EXPECT_EQ(percent.first().first().toInt(), -2);
  EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
