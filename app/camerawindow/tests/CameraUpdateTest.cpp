// The camera window's update road: application packages downloaded from the
// update server, unpacked and installed into the named installation, and the
// firmware reminder after the update list arrived, over a simulated camera
// whose firmware is 1.0.2005.9.
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "AgentConfig.h"
#include "DeviceWork.h"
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

  // The camera's reads the window posted before are answered: once no
  // device owes work, every answer is in the GUI thread's queue.
  static bool cameraReadsAnswered(UiCamera &window) {
    if (window.devices().isEmpty() || !vuritest::waitFor([] { return devicework::idle(); }, 30000))
      return false;
    QCoreApplication::processEvents();
    return true;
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
  ASSERT_TRUE(cameraReadsAnswered(*window));
  EXPECT_EQ(prompted(window->findChild<UiFirmwareUpdateDialog *>()), c.reminded);
  EXPECT_EQ(config("latestKnown"), c.listVersion);
  EXPECT_EQ(config("remind"), c.remindAfter);
}

// ---- application packages ------------------------------------------------------

bool run(const QString &folder, const QString &program, const QStringList &arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  return process.waitForFinished(60000) && process.exitCode() == 0;
}

void writeFile(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

QByteArray versionIni(const char *version) { return QByteArray("[VERSION]\nUI_TAG_STRING=") + version + "\n"; }

QString installedVersion(const QString &root) {
  return QSettings(root + "/Contents/Resources/Version.ini", QSettings::IniFormat).value("VERSION/UI_TAG_STRING").toString();
}

// What the installer package holds.
enum class PackageHolds { App, Text, AppWithoutVersion };

// The download: a bzip2 tar archive with the installer package (a zip
// holding the application 2.1.0, only a text, or an application whose
// version cannot be read) under the given name, and any further entries
// (names may climb with "..").
QByteArray archiveOf(const QStringList &entries, PackageHolds holds) {
  QTemporaryDir dir;
  const QString inner = dir.filePath("a/b");
  QDir(inner).mkpath(".");
  writeFile(dir.filePath("app/Razoza.app/Contents/Resources/Version.ini"), versionIni("2.1.0"));
  writeFile(dir.filePath("app/readme.txt"), "no application here");
  writeFile(dir.filePath("unversioned/Razoza.app/Contents/MacOS/Razoza"), "program");
  for (const QString &entry : entries) {
    if (entry.endsWith(".pkg"))
      run(dir.filePath(holds == PackageHolds::AppWithoutVersion ? "unversioned" : "app"), "zip",
          {"-qr", QDir(inner).absoluteFilePath(entry), holds == PackageHolds::Text ? "readme.txt" : "Razoza.app"});
    else
      writeFile(QDir(inner).absoluteFilePath(entry), "package");
  }
  // -P keeps a climbing name as it stands.
  run(inner, "tar", QStringList{"-P", "-cjf", dir.filePath("out.tbz")} + entries);
  QFile out(dir.filePath("out.tbz"));
  out.open(QIODevice::ReadOnly);
  return out.readAll();
}

struct InstallCase {
  const char *name;
  QStringList entries;
  bool installFolder; // the settings name the installation
  bool installed;
  PackageHolds holds = PackageHolds::App;
  enum { Listed, Differs, Unlisted } checksum = Listed;
};

class AppPackage : public CameraUpdate, public ::testing::WithParamInterface<InstallCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, AppPackage,
    ::testing::Values(InstallCase{"Installed", {"Update_2.1.0.pkg"}, true, true},
                      InstallCase{"NoInstallationNamed", {"Update_2.1.0.pkg"}, false, false},
                      InstallCase{"PackageHoldsNoApplication", {"Update_2.1.0.pkg"}, true, false, PackageHolds::Text},
                      InstallCase{"PackagedApplicationHasNoVersion", {"Update_2.1.0.pkg"}, true, false,
                                  PackageHolds::AppWithoutVersion},
                      InstallCase{"NoPackageInside", {"readme.txt"}, true, false},
                      InstallCase{"EntryClimbsOut", {"Update_2.1.0.pkg", "../escaped.pkg"}, true, false},
                      InstallCase{"ChecksumDiffers", {"Update_2.1.0.pkg"}, true, false, PackageHolds::App, InstallCase::Differs},
                      InstallCase{"NoChecksumListed", {"Update_2.1.0.pkg"}, true, false, PackageHolds::App, InstallCase::Unlisted}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(AppPackage, IsInstalledOnlyIntoTheNamedInstallation) {
  const InstallCase c = GetParam();
  // The desktop opener says yes to anything: it must not be what installs.
  const QString record = QDir::home().filePath("opened.txt");
  const QString opener = QDir::home().filePath("opener.sh");
  writeFile(opener, QString("#!/bin/sh\necho \"$1\" > '%1'\nexit 0\n").arg(record).toUtf8());
  QFile(opener).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("RAZOZA_URL_OPENER", opener.toUtf8());
  // An installation 2.0 in a folder of the test, beside a folder of the same
  // name that the program did not make.
  QTemporaryDir installs;
  const QString root = installs.filePath("Razoza.app");
  writeFile(root + "/Contents/Resources/Version.ini", versionIni("2.0"));
  writeFile(installs.filePath("Razoza.app.previous/keep.txt"), "not the program's");
  if (c.installFolder)
    qputenv("VURI_INSTALL_ROOT", root.toUtf8());
  else
    qunsetenv("VURI_INSTALL_ROOT");

  const QByteArray archive = archiveOf(c.entries, c.holds);
  server.put("/app/Update_2.1.0_MAC.tbz", archive);
  // The update check hands on the checksum the application list gives.
  QString checksum = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
  if (c.checksum == InstallCase::Differs)
    checksum = QString::fromLatin1(QCryptographicHash::hash(archive + "x", QCryptographicHash::Sha256).toHex());
  else if (c.checksum == InstallCase::Unlisted)
    checksum.clear();
  ZudAgent *agent = ZudAgent::getInstance();
  agent->setAppUpdateCheckResult("2.1.0", server.base() + "/app/Update_2.1.0_MAC.tbz", checksum);
  auto window = makeWindow(true);
  QSignalSpy failed(window.get(), &UiCamera::appUpdateFailed);
  window->onAppUpdate(server.base() + "/app/Update_2.1.0_MAC.tbz", 2);
  EXPECT_EQ(window->remoteIspState(), 2);
  ASSERT_TRUE(vuritest::waitFor([&] { return window->remoteIspState() == 0; }, 60000)) << "every attempt ends";

  EXPECT_EQ(QFile::exists(appUpdatedMarkerPath()), c.installed) << "only an installed update is reported as one";
  EXPECT_EQ(installedVersion(root), c.installed ? "2.1.0" : "2.0");
  EXPECT_EQ(failed.count(), c.installed ? 0 : 1);
  if (!c.installed) {
    EXPECT_TRUE(vuritest::waitFor([&] { return agent->getAppUpdateStatus().contains("\"Fail\""); }, 30000))
        << "the web UI reads the failure";
  }
  EXPECT_FALSE(QFile::exists(record)) << "the desktop opener installs nothing";
  EXPECT_EQ(QDir(installs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"Razoza.app", "Razoza.app.previous"}))
      << "nothing is left beside the installation, and nothing there is taken";
  EXPECT_TRUE(QFile::exists(installs.filePath("Razoza.app.previous/keep.txt")));
  EXPECT_FALSE(QFile::exists(QDir(IfFirmwareDownloader::dataFolder()).filePath("../escaped.pkg")));
}

TEST_F(CameraUpdate, PackagesFromElsewhereAreRefused) {
  auto window = makeWindow(true);
  QSignalSpy percent(window.get(), &UiCamera::UpdateZEZPercentage);
  QSignalSpy failed(window.get(), &UiCamera::appUpdateFailed);
  window->onAppUpdate("https://127.0.0.2:9/app/Update_2.1.0.tbz", 2);
  window->onAppUpdate(QString(server.base()).replace("https:", "http:") + "/app/Update_2.1.0.tbz", 2);
  EXPECT_EQ(window->remoteIspState(), 0);
  EXPECT_EQ(failed.count(), 2);
  window->onAppUpdate("https://127.0.0.2:9/ai/package.7z", 3);
  ASSERT_EQ(percent.count(), 1);
  EXPECT_EQ(percent.first().first().toInt(), -2);
  EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
