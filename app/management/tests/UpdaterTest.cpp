// Update lists and the application package against a local https server
// with a test authority: list names, versions compared as numbers, lists
// that cannot be fetched leaving the earlier results alone, and a package
// installed only when its checksum from the list matches and only into an
// installation that is named, in scratch folders of the test.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>

#include "IfIniSettings.h"
#include "TestHttpsServer.h"
#include "UpdateChecks.h"
#include "Updater.h"

namespace {

void writeFile(const QString &path, const QByteArray &body) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(body);
}

TestHttpsServer::Resource status(const QByteArray &body, int code) {
  TestHttpsServer::Resource r;
  r.body = body;
  r.status = code;
  return r;
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An update server and an installed application "2.0" in a folder of the test.
class UpdateWorld : public ::testing::Test {
protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(TestHttpsServer::prepareCertificates(&error)) << error.toStdString();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(installs.isValid());
    root = installs.path() + "/Razoza.app";
    writeFile(root + "/Contents/Resources/Version.ini", "[VERSION]\nUI_TAG_STRING=2.0\n");
    qputenv("VURI_UPDATE_BASE_URL", (server.base() + "/").toUtf8());
    qputenv("VURI_INSTALL_ROOT", root.toUtf8());
  }
  void TearDown() override {
    qunsetenv("VURI_UPDATE_BASE_URL");
    qunsetenv("VURI_INSTALL_ROOT");
  }
  void offerApp(const QByteArray &body) { server.put("/Razoza/check4Update/updateJV.cfg", body); }

  TestHttpsServer server;
  QTemporaryDir installs;
  QString root;
};

} // namespace

TEST(Updater, ListNamesAndVersionsComparedAsNumbers) {
  const struct {
    int type;
    const char *list;
  } names[] = {{1, "update.cfg"}, {2, "updatev2.cfg"}, {3, "UpdateAI.cfg"}, {4, "updateJV.cfg"}, {7, "updatev7.cfg"}};
  for (const auto &n : names)
    EXPECT_EQ(Updater(n.type).listFileName(), n.list);
  EXPECT_GT(Updater::compareVersions("10.0", "9.0"), 0);
  EXPECT_EQ(Updater::compareVersions("2.0.1", "2.0.1"), 0);
  EXPECT_LT(Updater::compareVersions("2.0.1", "2.0.10"), 0);
}

TEST_F(UpdateWorld, ApplicationCheckOffersOnlyANewerVersion) {
  Updater updater(4);
  QString version, package;
  offerApp("MacVersion = \"10.0\"\nMacPkgPath = \"pkg/a.zip\"\nMacPkgSHA256 = \"ABCdef01\"\n");
  EXPECT_EQ(updater.checkAppUpdate(version, package), 0);
  EXPECT_EQ(version, "10.0");
  EXPECT_EQ(package, "pkg/a.zip");
  EXPECT_EQ(updater.appPackageChecksum(), "abcdef01");
  offerApp("MacVersion = \"2.0\"\n");
  EXPECT_EQ(updater.checkAppUpdate(version, package), 1);
  EXPECT_TRUE(updater.appPackageChecksum().isEmpty()) << "no checksum of an earlier list stays";

  // A list that cannot be fetched leaves the outputs alone.
  server.put("/Razoza/check4Update/updateJV.cfg", status("gone", 404));
  version = package = "kept";
  EXPECT_EQ(updater.checkAppUpdate(version, package), 2);
  EXPECT_EQ(version, "kept");
  EXPECT_EQ(package, "kept");
}

TEST_F(UpdateWorld, FirmwareListsKeepTheirEarlierCopyWhenADownloadFails) {
  server.put("/USBZud/check4Update/VodaUpdate.cfg", "[RH61]\nVersion=1.2\nForceUpdateStartVersion=1.0\n");
  server.put("/Ravik/check4Update/ZudUpdate.cfg", "[PX70]\nVersion=3.4\n");
  Updater updater(4);
  QList<OtaFirmwareEntry> list;
  ASSERT_EQ(updater.getOtaFirmwareList(list), 0);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.at(0).productTag, "KD");
  EXPECT_EQ(list.at(0).sectionCode, "RH61");
  EXPECT_EQ(list.at(0).version, "1.2");
  EXPECT_EQ(list.at(0).forceUpdateStartVersion, "1.0");
  EXPECT_EQ(list.at(1).productTag, "Ravik");
  EXPECT_EQ(list.at(1).version, "3.4");

  // The device list fails: the copy of the last good one is read.
  server.put("/USBZud/check4Update/VodaUpdate.cfg", status("error page", 500));
  ASSERT_EQ(updater.getOtaFirmwareList(list), 0);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.at(0).version, "1.2");
  // The deciding list fails: 2, and the list stays as it was.
  server.put("/Ravik/check4Update/ZudUpdate.cfg", status("error page", 500));
  list = {{"KD", "X", "9", "", ""}};
  EXPECT_EQ(updater.getOtaFirmwareList(list), 2);
  EXPECT_EQ(list.size(), 1);
}

namespace {

// The installer archive: a zip holding the application 3.0.
QByteArray installerArchive() {
  QTemporaryDir build;
  writeFile(build.path() + "/Razoza.app/Contents/Resources/Version.ini", "[VERSION]\nUI_TAG_STRING=3.0\n");
  QProcess zip;
  zip.setWorkingDirectory(build.path());
  zip.start("zip", {"-qr", "RazozaV2_Mac.zip", "Razoza.app"});
  zip.waitForFinished(60000);
  return readFile(build.path() + "/RazozaV2_Mac.zip");
}

// Every file under folder with its bytes.
QMap<QString, QByteArray> treeOf(const QString &folder) {
  QMap<QString, QByteArray> tree;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    tree.insert(QDir(folder).relativeFilePath(path), it.fileInfo().isFile() ? readFile(path) : QByteArray("<dir>"));
  }
  return tree;
}

} // namespace

TEST_F(UpdateWorld, PackageInstalledIntoTheBundleOnlyWithItsChecksum) {
  const QByteArray archive = installerArchive();
  ASSERT_FALSE(archive.isEmpty());
  server.put("/pkg/RazozaV2_Mac.zip", archive);
  const QByteArray sum = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
  // No installation is named: the program runs from the bundle, beside a
  // folder that the program did not make.
  qunsetenv("VURI_INSTALL_ROOT");
  writeFile(root + ".previous/keep.txt", "not the program's");

  int restarts = 0;
  Updater updater(4);
  updater.programFolder = root + "/Contents/MacOS";
  updater.restart = [&] { ++restarts; };
  const QByteArray installer = "MacInstallerPath = \"" + server.base().toUtf8() + "/pkg/RazozaV2_Mac.zip\"\n";
  struct Case {
    QByteArray sumLine;
    bool installs;
  };
  const Case cases[] = {{"", false}, {"MacInstallerSHA256 = \"" + QByteArray(64, '0') + "\"\n", false},
                        {"MacInstallerSHA256 = \"" + sum + "\"\n", true}};
  for (const Case &c : cases) {
    offerApp("MacVersion = \"3.0\"\n" + installer + c.sumLine);
    QString version, package;
    ASSERT_EQ(updater.checkAppUpdate(version, package), 0);
    QString path;
    ASSERT_TRUE(updater.downloadInstaller(&path));
    EXPECT_EQ(updater.installAppPackage(path), c.installs);
    EXPECT_EQ(updater.installedAppVersion(), c.installs ? "3.0" : "2.0");
    EXPECT_EQ(restarts, c.installs ? 1 : 0);
  }
  EXPECT_EQ(QDir(installs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"Razoza.app", "Razoza.app.previous"}))
      << "the old copy and the unpacked package leave nothing behind";
  EXPECT_EQ(readFile(root + ".previous/keep.txt"), "not the program's");

  // An installer on another server is not fetched.
  offerApp("MacVersion = \"4.0\"\nMacInstallerPath = \"https://elsewhere.invalid/RazozaV2_Mac.zip\"\n");
  QString version, package, path;
  ASSERT_EQ(updater.checkAppUpdate(version, package), 0);
  EXPECT_FALSE(updater.downloadInstaller(&path));
}

// A program run from a build folder of a checkout, with no installation
// named: a newer version on offer changes nothing around it.
TEST_F(UpdateWorld, WithoutANamedInstallationNothingIsReplaced) {
  qunsetenv("VURI_INSTALL_ROOT");
  QTemporaryDir scratch;
  const QString checkout = scratch.filePath("checkout");
  writeFile(checkout + "/README.md", "sources");
  writeFile(checkout + "/Contents/Resources/Version.ini", "[VERSION]\nUI_TAG_STRING=1.0\n");
  writeFile(checkout + "/build/bin/Razoza", "program");
  writeFile(checkout + ".previous/notes.txt", "someone's");
  const QMap<QString, QByteArray> before = treeOf(scratch.path());

  const QByteArray archive = installerArchive();
  server.put("/pkg/RazozaV2_Mac.zip", archive);
  offerApp("MacVersion = \"3.0\"\nMacInstallerPath = \"" + server.base().toUtf8() +
           "/pkg/RazozaV2_Mac.zip\"\nMacInstallerSHA256 = \"" +
           QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() + "\"\n");
  int restarts = 0;
  Updater updater(4);
  updater.programFolder = checkout + "/build/bin";
  updater.restart = [&] { ++restarts; };
  QString version, package, path;
  EXPECT_EQ(updater.checkAppUpdate(version, package), 1) << "answered as not newer";
  EXPECT_EQ(version, "3.0");
  ASSERT_TRUE(updater.downloadInstaller(&path));
  EXPECT_FALSE(updater.installAppPackage(path));
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(treeOf(scratch.path()), before);
}

TEST_F(UpdateWorld, AnInstallationWhoseVersionCannotBeReadIsNotOlder) {
  QFile::remove(root + "/Contents/Resources/Version.ini");
  offerApp("MacVersion = \"3.0\"\n");
  Updater updater(4);
  QString version, package;
  EXPECT_EQ(updater.checkAppUpdate(version, package), 1);
  EXPECT_EQ(updater.installedAppVersion(), "NULL");
}

TEST(Updater, InstallationsAreNamedNotGuessed) {
  QTemporaryDir scratch;
  const QString s = scratch.path();
  const struct {
    const char *env, *setting, *programFolder, *root;
  } cases[] = {
      {"", "", "/Razoza.app/Contents/MacOS", "/Razoza.app"},
      {"", "", "/checkout/build/bin", ""},
      {"", "", "/Razoza/Contents/MacOS", ""},
      {"", "", "/Contents/MacOS", ""},
      {"", "/opt/razoza/Razoza.app", "/checkout/build/bin", "/opt/razoza/Razoza.app"},
      {"/srv/Razoza.app", "/opt/razoza/Razoza.app", "/Razoza.app/Contents/MacOS", "/srv/Razoza.app"},
      {"", "relative/Razoza.app", "/Razoza.app/Contents/MacOS", ""},
  };
  IfIniSettings settings;
  for (const auto &c : cases) {
    qputenv("VURI_INSTALL_ROOT", c.env);
    settings.setValue("voda_app_info", "CONFIG", "installRoot", c.setting);
    Updater updater(2);
    updater.programFolder = s + c.programFolder;
    const QString expected = QString(c.root).isEmpty() || *c.env || *c.setting ? QString(c.root) : s + c.root;
    EXPECT_EQ(updater.installRoot(), expected) << c.programFolder;
  }
  qunsetenv("VURI_INSTALL_ROOT");
  settings.setValue("voda_app_info", "CONFIG", "installRoot", "");
}

TEST_F(UpdateWorld, AddOnCheckTakesTheLastBlockForThisApplicationWithItsChecksum) {
  Updater updater(3);
  QString version, package;
  int number = -1;
  // Installed application 2.0: the 3.0 block is for a later application.
  server.put("/Razoza/check4Update/UpdateAI.cfg", "App_Version = \"1.0\"\nAIPack = \"90.0\"\nPath = \"ai/a.7z\"\n"
                                                  "Count = \"12\"\n"
                                                  "App_Version = \"2.0\"\nAIPack = \"99.0\"\nPath = \"ai/b.7z\"\n"
                                                  "Count = \"40\"\nAIPackSHA256 = \"ABCDEF01\"\n"
                                                  "App_Version = \"3.0\"\nAIPack = \"99.5\"\nPath = \"ai/c.7z\"\n"
                                                  "Count = \"41\"\nAIPackSHA256 = \"ffff\"\n");
  ASSERT_EQ(updater.checkZezPackageUpdate(version, package, number), 1);
  EXPECT_EQ(version, "99.0");
  EXPECT_EQ(package, "ai/b.7z");
  EXPECT_EQ(number, 40);
  EXPECT_EQ(updater.addOnChecksum(), "abcdef01");

  // A block without a checksum leaves none from an earlier check.
  server.put("/Razoza/check4Update/UpdateAI.cfg",
             "App_Version = \"2.0\"\nAIPack = \"99.0\"\nPath = \"ai/b.7z\"\nCount = \"40\"\n");
  ASSERT_EQ(updater.checkZezPackageUpdate(version, package, number), 1);
  EXPECT_TRUE(updater.addOnChecksum().isEmpty());

  server.put("/Razoza/check4Update/UpdateAI.cfg", status("gone", 404));
  EXPECT_EQ(updater.checkZezPackageUpdate(version, package, number), 2);
  EXPECT_EQ(version, "GET_NEW_VERSION_FAIL");
}

// A check's wait for the server runs its thread's events; a check posted
// meanwhile (the firmware list's after the application's, on one updater)
// still begins only once the first has ended, never inside its wait.
TEST(UpdateChecks, ACheckPostedDuringAnotherWaitsForItsEnd) {
  std::mutex lock;
  QStringList order;
  const auto note = [&](const char *what) {
    const std::lock_guard<std::mutex> held(lock);
    order << QString::fromLatin1(what);
  };
  const auto noted = [&] {
    const std::lock_guard<std::mutex> held(lock);
    return order.size();
  };
  {
    UpdateChecks checks;
    checks.post([&] {
      note("first begins");
      QEventLoop wait;
      QTimer::singleShot(200, &wait, &QEventLoop::quit);
      wait.exec();
      note("first ends");
    });
    // Posted once the first waits, as a timer or a request posts one.
    for (int i = 0; i < 300 && noted() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    checks.post([&] { note("second"); });
    for (int i = 0; i < 300 && noted() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(order, QStringList({"first begins", "first ends", "second"}));
}
