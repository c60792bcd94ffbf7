// The installation step's choice in the user's virtual-camera settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <PropertyList.h>
#include <VirtualZudSettings.h>

#include "MyInstallerPane.h"

namespace plist = vuri::sys::plist;

TEST(InstallerPane, TheChoiceIsWrittenAtOnceAndOtherKeysStay) {
  const QString path = userVirtualZudSettingsPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  ASSERT_TRUE(plist::save(path, {{"language", "ja"}, {"virtual_enable", false}}));
  MyInstallerPane pane;
  // The default choice is stored before anything is touched.
  EXPECT_TRUE(plist::load(path).value("virtual_installed").toBool());
  EXPECT_TRUE(plist::load(path).value("virtual_enable").toBool());
  pane.virtualZudCheckBox->click();
  EXPECT_FALSE(plist::load(path).value("virtual_installed").toBool());
  EXPECT_FALSE(plist::load(path).value("virtual_enable").toBool());
  pane.virtualZudCheckBox->click();
  EXPECT_TRUE(plist::load(path).value("virtual_enable").toBool());
  EXPECT_EQ(plist::load(path).value("language").toString(), "ja");
}

TEST(InstallerPane, PackageScriptsChooseWithoutAWindowAndABrokenFileIsLeftAlone) {
  const QString path = userVirtualZudSettingsPath();
  QFile::remove(path);
  EXPECT_EQ(QProcess::execute(CARROWEN, {"--virtual-camera=no"}), 0);
  EXPECT_FALSE(plist::load(path).value("virtual_installed", true).toBool());
  EXPECT_EQ(QProcess::execute(CARROWEN, {"--virtual-camera=maybe"}), 2);

  QFile broken(path);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("not a property list");
  broken.close();
  EXPECT_EQ(QProcess::execute(CARROWEN, {"--virtual-camera=yes"}), 1);
  QFile again(path);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), QByteArray("not a property list"));
}
