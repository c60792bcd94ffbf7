// The per-user virtual-device store is written whole, and never over a file
// whose keys could not be read first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PropertyList.h"
#include "VirtualZudSettings.h"

namespace {

enum class Before { Missing, Readable, Damaged, Folder };

QByteArray contents(const QString &path) {
  if (QFileInfo(path).isDir())
    return "<folder>";
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(UserVirtualZudSettings, OnlyAMissingOrReadableFileIsReplaced) {
  const QString path = userVirtualZudSettingsPath();
  const QVariantMap written{{"language", "ja"}, {"vcam_activate", false}};
  const struct {
    Before before;
    bool saved;
  } cases[] = {
      {Before::Missing, true},
      {Before::Readable, true},
      {Before::Damaged, false},
      {Before::Folder, false},
  };
  for (const auto &c : cases) {
    const int which = int(c.before);
    QDir(path).removeRecursively();
    QFile::remove(path);
    if (c.before != Before::Missing) {
      ASSERT_TRUE(QDir().mkpath(c.before == Before::Folder ? path : QFileInfo(path).absolutePath()));
    }
    if (c.before == Before::Readable) {
      ASSERT_TRUE(vuri::sys::plist::save(path, {{"virtual_installed", true}}));
    }
    if (c.before == Before::Damaged) {
      QFile damaged(path);
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
      damaged.write("<plist><dict><key>virtual_installed</key>");
    }
    const QByteArray old = contents(path);
    EXPECT_EQ(saveUserVirtualZudSettings(written), c.saved) << which;
    if (c.saved)
      EXPECT_EQ(loadUserVirtualZudSettings(), written) << which;
    else
      EXPECT_EQ(contents(path), old) << which;
  }
  QDir(path).removeRecursively();
}
