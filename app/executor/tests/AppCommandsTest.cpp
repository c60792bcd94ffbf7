// The executor's application commands, carried out on the GUI thread of the
// camera window over the test devices.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "AppVersion.h"
#include "CoreWorld.h"
#include "VirtualZudSettings.h"
#include "WarningLog.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>

namespace {

// Replacements of the user's virtual-device settings file (the last step of
// every whole-file write) that may still pass before the next is refused as
// on a read-only store; negative: all pass.
std::atomic<int> settingsReplacementsLeft{-1};
std::atomic<int> settingsReplacementsRefused{0};

} // namespace

// Stands in for the C library's rename for the whole test program, so a test
// can make one write of the settings file fail at a chosen moment.
extern "C" int rename(const char *from, const char *to) {
  using Rename = int (*)(const char *, const char *);
  static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (to && QByteArray(to).endsWith("/VirtualZudSettings.plist")) {
    const int left = settingsReplacementsLeft;
    if (left == 0) {
      ++settingsReplacementsRefused;
      errno = EROFS;
      return -1;
    }
    if (left > 0)
      --settingsReplacementsLeft;
  }
  return next(from, to);
}

namespace {

const QString kNoReply = QStringLiteral("<no reply>");

QString dataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Vuri/Vuri_Voda");
}

TEST(AppCommands, QueriesAnswerUnderTheirOwnNumber) {
  CoreWorld &w = CoreWorld::get();
  const struct {
    int cmd;
    QString args;
    QString answer;
  } cases[] = {
      {ZudAgent::CMD_GET_APP_INFO, "", appVersionTag()},
      {ZudAgent::CMD_GET_W32_INFO, "", ",,"},
      {ZudAgent::CMD_IS_W32_DEVICE, "", "0"},
      // Numeric keys are on until the user first switches them.
      {ZudAgent::CMD_GET_HOTKEY, "", "1"},
      {ZudAgent::CMD_GET_RUN_CHROMIUM_BROWSER, "", "0"},
      {ZudAgent::CMD_CLOSE_CHROMIUM_BROWSER, "", "OK"},
      {ZudAgent::CMD_OPEN_WEB_IN_QWEBENGINE, "http://localhost:36680/", "OK"},
      {ZudAgent::CMD_GET_QW38SETTINGOPEN, "", "0"},
      {ZudAgent::CMD_SET_PXDEVICE_REBOOT, "9999999999", "ERROR_DEVID"},
      {ZudAgent::CMD_SET_PXDEVICE_REBOOT, "", "ERROR_DEVID"},
      {ZudAgent::CMD_SET_WEB_LANGUAGE, "ja", "SUCCESS"},
      {ZudAgent::CMD_GET_WEB_LANGUAGE, "", "ja"},
      {ZudAgent::CMD_SET_WEB_LANGUAGE, "zh-TW", "SUCCESS"},
      {ZudAgent::CMD_GET_WEB_LANGUAGE, "", "zh-TW"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(w.ask(c.cmd, c.args), c.answer) << c.cmd << " " << c.args.toStdString();
  // The language also goes to the virtual devices' settings.
  EXPECT_EQ(loadUserVirtualZudSettings().value("language").toString(), "zh-TW");
  // The reboot of a listed camera is the device's answer.
  const QString reboot = w.ask(ZudAgent::CMD_SET_PXDEVICE_REBOOT, CoreWorld::kCameraSerial);
  EXPECT_TRUE(reboot == "OK" || reboot == "ERROR_NOSUPPORT") << reboot.toStdString();
}

// A language that either store cannot take is answered "FAIL" and taken by
// neither: the settings file keeps its bytes and the web UI its language.
TEST(AppCommands, ALanguageThatCannotBeStoredFailsAndChangesNothing) {
  CoreWorld &w = CoreWorld::get();
  const QString path = userVirtualZudSettingsPath();
  const QString database = dataFolder() + "/CameraLink.db";
  ASSERT_EQ(w.ask(ZudAgent::CMD_SET_WEB_LANGUAGE, "de"), "SUCCESS");
  const auto contents = [&] {
    QFile file(path);
    return QFileInfo(path).isDir() ? QByteArray("<folder>") : file.open(QIODevice::ReadOnly) ? file.readAll() : "";
  };
  enum Broken { SettingsFolder, SettingsDamaged, DatabaseFolder };
  for (const Broken broken : {SettingsFolder, SettingsDamaged, DatabaseFolder}) {
    QFile::remove(path);
    ASSERT_TRUE(saveUserVirtualZudSettings({{"language", "de"}, {"vcam_activate", false}}));
    if (broken == SettingsFolder) {
      ASSERT_TRUE(QFile::remove(path));
      ASSERT_TRUE(QDir().mkpath(path));
    } else if (broken == SettingsDamaged) {
      QFile damaged(path);
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
      damaged.write("<plist><dict><key>language</key>");
    } else {
      ASSERT_TRUE(QFile::rename(database, database + ".aside"));
      ASSERT_TRUE(QDir().mkpath(database));
    }
    const QByteArray before = contents();
    EXPECT_EQ(w.ask(ZudAgent::CMD_SET_WEB_LANGUAGE, "fr"), "FAIL") << broken;
    EXPECT_EQ(contents(), before) << broken;
    if (broken == SettingsFolder) {
      ASSERT_TRUE(QDir(path).removeRecursively());
    } else if (broken == DatabaseFolder) {
      ASSERT_TRUE(QDir(database).removeRecursively());
      ASSERT_TRUE(QFile::rename(database + ".aside", database));
    }
    EXPECT_EQ(w.ask(ZudAgent::CMD_GET_WEB_LANGUAGE, ""), "de") << broken;
  }
  ASSERT_TRUE(QFile::remove(path));
}

// The database refuses the language and the settings file cannot take the
// earlier one back: the stores now hold different languages, which the
// answer and the log say.
TEST(AppCommands, ALanguageWhoseRestoreFailsIsAnsweredAndLogged) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_EQ(w.ask(ZudAgent::CMD_SET_WEB_LANGUAGE, "de"), "SUCCESS");
  const QString database = dataFolder() + "/CameraLink.db";
  ASSERT_TRUE(QFile::rename(database, database + ".aside"));
  ASSERT_TRUE(QDir().mkpath(database));
  {
    const WarningLog log;
    settingsReplacementsRefused = 0;
    settingsReplacementsLeft = 1; // the new language is written, its restore refused
    EXPECT_EQ(w.ask(ZudAgent::CMD_SET_WEB_LANGUAGE, "fr"), "FAIL");
    settingsReplacementsLeft = -1;
    EXPECT_EQ(settingsReplacementsRefused, 1);
    EXPECT_TRUE(log.contains("cannot restore the web language de in " + userVirtualZudSettingsPath()));
  }
  EXPECT_EQ(loadUserVirtualZudSettings().value("language").toString(), "fr");
  ASSERT_TRUE(QDir(database).removeRecursively());
  ASSERT_TRUE(QFile::rename(database + ".aside", database));
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_WEB_LANGUAGE, ""), "de");
}

TEST(AppCommands, HotKeysAndUsageConsentAreRemembered) {
  CoreWorld &w = CoreWorld::get();
  EXPECT_TRUE(w.run(ZudAgent::CMD_SET_HOTKEY, "0").isEmpty()) << "a set is not answered";
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_HOTKEY, ""), "0");
  w.run(ZudAgent::CMD_SET_HOTKEY, "1");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_HOTKEY, ""), "1");
  const QSettings keys(dataFolder() + "/voda_setting_info.ini", QSettings::IniFormat);
  EXPECT_EQ(keys.value("SETTING/numericKeyControl").toString(), "1");

  EXPECT_TRUE(w.run(ZudAgent::CMD_SET_ALLOW_USAGEDATA, "1").isEmpty());
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ALLOW_USAGEDATA, ""), "1");
  const QSettings consent(dataFolder() + "/bigdataApp.ini", QSettings::IniFormat);
  EXPECT_EQ(consent.value("Collect/Enable").toString(), "1");
  // Not a number: no consent.
  w.run(ZudAgent::CMD_SET_ALLOW_USAGEDATA, "yes");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ALLOW_USAGEDATA, ""), "0");
}

TEST(AppCommands, VirtualDeviceStateFollowsTheSettings) {
  CoreWorld &w = CoreWorld::get();
  const struct {
    QVariantMap settings;
    const char *enabled, *installed, *other;
  } cases[] = {
      {{}, "0", "0", "0"},
      // Not installed: the activation switches count for nothing.
      {{{"virtual_installed", false}, {"virtual_enable", true}, {"vcam_activate", true}}, "0", "0", "0"},
      // Without "virtual_installed" the older "virtual_enable" tells.
      {{{"virtual_enable", true}, {"vcam_activate", true}}, "2", "3", "7"},
      {{{"virtual_installed", true}, {"vaudio_activate", true}}, "1", "3", "1"},
      {{{"virtual_installed", true}, {"vcam_activate", true}, {"vaudio_activate", true}}, "3", "3", "7"},
      {{{"virtual_installed", true}, {"vcam_activate", true}, {"multi_equipment_enable", true}}, "2", "3", "15"},
      {{{"multi_equipment_enable", true}}, "0", "0", "8"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(saveUserVirtualZudSettings(c.settings));
    EXPECT_EQ(w.ask(ZudAgent::CMD_GET_VC_INSTALLED, "VDeviceEnabled"), c.enabled);
    EXPECT_EQ(w.ask(ZudAgent::CMD_GET_VC_INSTALLED, "VDeviceInstalled"), c.installed);
    EXPECT_EQ(w.ask(ZudAgent::CMD_GET_VC_INSTALLED, ""), c.other);
  }
}

TEST(AppCommands, LogArchiveIsWrittenAndEveryRequestAnsweredOnce) {
  CoreWorld &w = CoreWorld::get();
  // Answers from the collecting thread reach this thread queued.
  QObject receiver;
  QStringList answers;
  QObject::connect(w.camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent), &receiver,
                   [&](int cmd, const QString &text) {
                     if (cmd == ZudAgent::CMD_GET_APP_LOG)
                       answers << text;
                   });
  w.camera->executor()->onCmdProcedure(ZudAgent::CMD_GET_APP_LOG, "DEVICE:9999999999");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return !answers.isEmpty(); }, 30000));
  EXPECT_EQ(answers, QStringList{"ERROR_DEVID"});

  answers.clear();
  w.camera->executor()->onCmdProcedure(ZudAgent::CMD_GET_APP_LOG, QString());
  ASSERT_TRUE(CoreWorld::waitFor([&] { return !answers.isEmpty(); }, 90000));
  EXPECT_EQ(answers, QStringList{dataFolder() + "/TroubleShooting.zip"});
  EXPECT_GT(QFileInfo(dataFolder() + "/TroubleShooting.zip").size(), 0) << "written before the answer";
  // A second answer would come from the same collection: none arrives
  // while the next request runs.
  answers.clear();
  w.camera->executor()->onCmdProcedure(ZudAgent::CMD_GET_APP_LOG, QString());
  ASSERT_TRUE(CoreWorld::waitFor([&] { return !answers.isEmpty(); }, 90000));
  CoreWorld::waitFor([] { return false; }, 300);
  EXPECT_EQ(answers.size(), 1);
}

} // namespace
