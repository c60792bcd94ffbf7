// The per-user virtual-device store is written whole, and never over a file
// whose keys could not be read first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "PropertyList.h"
#include "VirtualZudSettings.h"

namespace {

enum class Before { Missing, Readable, Damaged, Folder, Fifo };

bool isFifo(const QString &path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A call that blocks (on a named pipe) ends the test process by the alarm's
// default action, so the test fails instead of hanging.
struct Watchdog {
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
};

QByteArray contents(const QString &path) {
  if (QFileInfo(path).isDir())
    return "<folder>";
  if (isFifo(path))
    return "<fifo>";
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
      {Before::Fifo, false},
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
    if (c.before == Before::Fifo) {
      ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    if (c.before == Before::Damaged) {
      QFile damaged(path);
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
      damaged.write("<plist><dict><key>virtual_installed</key>");
    }
    const QByteArray old = contents(path);
    const Watchdog watchdog;
    if (c.before != Before::Readable) {
      EXPECT_TRUE(loadUserVirtualZudSettings().isEmpty()) << which;
    }
    EXPECT_EQ(saveUserVirtualZudSettings(written), c.saved) << which;
    if (c.saved)
      EXPECT_EQ(loadUserVirtualZudSettings(), written) << which;
    else
      EXPECT_EQ(contents(path), old) << which;
  }
  QDir(path).removeRecursively();
  QFile::remove(path);
}
