#include <gtest/gtest.h>

#include <QFile>

#include "AppModeLauncher.h"

namespace {

// A browser world the test controls: the clock, the process and the window.
struct FakeBrowser {
  qint64 clock = 1000000;
  QString executable = "/usr/bin/chromium";
  QList<QStringList> starts;
  bool alive = false;
  int activations = 0;
  bool windowToActivate = false;
  AppModeLauncher::WindowCheck window = AppModeLauncher::WindowCheck::Unknown;

  AppModeLauncher::Platform platform() {
    AppModeLauncher::Platform p;
    p.now = [this] { return clock; };
    p.browserExecutable = [this] { return executable; };
    p.start = [this](const QString &, const QStringList &args, qint64 *pid) {
      starts.append(args);
      *pid = 4242;
      alive = true;
      return true;
    };
    p.processAlive = [this](const QString &name, qint64) {
      EXPECT_EQ(name, "ChromeData_QW");
      return alive;
    };
    p.activateWindow = [this](const QString &) {
      ++activations;
      return windowToActivate;
    };
    p.checkWindow = [this](const QString &, const QString &host) {
      EXPECT_EQ(host, "192.168.0.9");
      return window;
    };
    return p;
  }
};

const QString url = "http://192.168.0.9/setting.html";

} // namespace

TEST(AppModeLauncher, LaunchesOnceWithinTheGraceAndPreparesTheProfile) {
  FakeBrowser browser;
  AppModeLauncher launcher(browser.platform());
  ASSERT_TRUE(launcher.open(url));
  ASSERT_EQ(browser.starts.size(), 1);
  const QStringList args = browser.starts.first();
  EXPECT_EQ(args.at(0), "--app=" + url);
  EXPECT_EQ(args.at(1), "--user-data-dir=" + AppModeLauncher::profileFolder());
  EXPECT_TRUE(args.contains("--no-first-run"));
  EXPECT_TRUE(args.contains("--window-size=1280,720"));
  EXPECT_TRUE(QFile::exists(AppModeLauncher::profileFolder() + "/First Run"));
  EXPECT_EQ(launcher.browserPid(), 4242);

  browser.clock += 2999;
  EXPECT_TRUE(launcher.open(url));
  EXPECT_EQ(browser.starts.size(), 1);
  browser.clock += 1;
  EXPECT_TRUE(launcher.open(url));
  EXPECT_EQ(browser.starts.size(), 2);
}

TEST(AppModeLauncher, RefusesAddressesThatAreNoWebPagesAndFailsCleanlyWithoutABrowser) {
  FakeBrowser browser;
  AppModeLauncher launcher(browser.platform());
  for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "--no-sandbox", "http://"})
    EXPECT_FALSE(launcher.open(bad)) << bad;
  EXPECT_TRUE(browser.starts.isEmpty());

  browser.executable.clear();
  EXPECT_FALSE(launcher.open(url));
  EXPECT_FALSE(launcher.windowOpen());
  EXPECT_EQ(launcher.launchGraceUntil(), 0);
  EXPECT_FALSE(launcher.isOpen());
}

TEST(AppModeLauncher, ThreeWindowMissesInARowCloseThePage) {
  FakeBrowser browser;
  AppModeLauncher launcher(browser.platform());
  ASSERT_TRUE(launcher.open(url));
  browser.window = AppModeLauncher::WindowCheck::Miss;
  browser.clock += 5000; // past the grace
  EXPECT_TRUE(launcher.isOpen());
  EXPECT_TRUE(launcher.isOpen()); // no new check within a second
  EXPECT_EQ(launcher.missCount(), 1);
  browser.clock += 1000;
  EXPECT_TRUE(launcher.isOpen());
  browser.clock += 1000;
  EXPECT_FALSE(launcher.isOpen());
  EXPECT_EQ(launcher.browserPid(), 0);
}

TEST(AppModeLauncher, AMatchedWindowIsRaisedInsteadOfLaunchingAgain) {
  FakeBrowser browser;
  AppModeLauncher launcher(browser.platform());
  ASSERT_TRUE(launcher.open(url));
  browser.window = AppModeLauncher::WindowCheck::Match;
  EXPECT_TRUE(launcher.isOpen());
  EXPECT_EQ(launcher.launchGraceUntil(), 0);
  browser.windowToActivate = true;
  EXPECT_TRUE(launcher.open(url));
  EXPECT_EQ(browser.activations, 1);
  EXPECT_EQ(browser.starts.size(), 1);

  // The browser went away: closed, and the state is forgotten.
  browser.alive = false;
  EXPECT_FALSE(launcher.isOpen());
  EXPECT_FALSE(launcher.windowOpen());
}

TEST(AppModeLauncher, EscapesTextForScripts) {
  EXPECT_EQ(AppModeLauncher::escapeForAppleScript("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(AppModeLauncher::escapeForAppleScript("plain"), "plain");
}
