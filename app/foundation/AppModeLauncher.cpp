#include "AppModeLauncher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

#include "ProcessRunner.h"
#include "RegularFile.h"

namespace {

constexpr qint64 launchGraceMs = 3000;
constexpr qint64 windowCheckIntervalMs = 1000;

void printOut(const QString &text) {
  fputs(text.toUtf8().constData(), stdout);
  fflush(stdout);
}

} // namespace

AppModeLauncher::Platform AppModeLauncher::Platform::system() {
  Platform p;
  p.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
  p.browserExecutable = [] { return vuri::sys::findExecutable(QStringLiteral("chromium")); };
  p.start = [](const QString &program, const QStringList &args, qint64 *pid) {
    return vuri::sys::startDetached(program, args, QString(), pid);
  };
  p.processAlive = [](const QString &profileName, qint64 pid) {
    const QString uid = QString::number(getuid());
    if (!vuri::sys::runProcess(QStringLiteral("pgrep"),
                               {QStringLiteral("-U"), uid, QStringLiteral("-fl"), profileName}, 500)
             .output.trimmed()
             .isEmpty())
      return true;
    return pid > 0 && !vuri::sys::runProcess(QStringLiteral("ps"),
                                             {QStringLiteral("-p"), QString::number(pid),
                                              QStringLiteral("-o"), QStringLiteral("pid=,command=")},
                                             500)
                           .output.trimmed()
                           .isEmpty();
  };
  // This desktop offers no scripting of the browser's windows: activation
  // finds nothing and a window check is unknown, so the open state follows
  // the browser process.
  p.activateWindow = [](const QString &) { return false; };
  p.checkWindow = [](const QString &, const QString &) { return WindowCheck::Unknown; };
  return p;
}

AppModeLauncher::AppModeLauncher(Platform platform) : platform(std::move(platform)) {}

QString AppModeLauncher::profileFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/Vuri/ChromeData_QW/");
}

QString AppModeLauncher::escapeForAppleScript(const QString &text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return escaped;
}

void AppModeLauncher::clear() {
  appModeLaunchGraceUntil = 0;
  appModeChromePid = 0;
  appModeNextWindowCheck = 0;
  appModeMissCount = 0;
  appModeWindowOpen = false;
  appModeWindowMatched = false;
  appModeProfileDir.clear();
  appModeLastUrl.clear();
}

bool AppModeLauncher::open(const QString &url) {
  // The address comes from the web UI: only a device's web page is opened,
  // never a local file or a script.
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || !(parsed.scheme() == QLatin1String("http") ||
                             parsed.scheme() == QLatin1String("https")) ||
      parsed.host().isEmpty()) {
    printOut(QStringLiteral("[chrome] app-mode launch refused, not a web address\n"));
    return false;
  }

  if (appModeWindowOpen && appModeWindowMatched && !appModeLastUrl.isEmpty()) {
    appModeLaunchGraceUntil = 0;
    if (platform.activateWindow(url)) {
      appModeNextWindowCheck = 0;
      appModeMissCount = 0;
      appModeWindowOpen = appModeWindowMatched = true;
      appModeLastUrl = url;
      return true;
    }
    printOut(QStringLiteral("[chrome] cached app-mode activation failed, continue launch path\n"));
  }

  const qint64 now = platform.now();
  if (now < appModeLaunchGraceUntil) {
    printOut(QStringLiteral("[chrome] launch grace active, skip relaunch remaining=%1 ms\n")
                 .arg(appModeLaunchGraceUntil - now));
    return true;
  }

  const QString executable = platform.browserExecutable();
  const QString profile = profileFolder();
  printOut(QStringLiteral("[chrome] app-mode launch request binExists=%1 profile=\"%2\"\n")
               .arg(executable.isEmpty() ? 0 : 1)
               .arg(profile));
  const bool profileReady = QDir().mkpath(profile);
  const QString firstRun = profile + QStringLiteral("/First Run");
  bool firstRunReady = QFile::exists(firstRun);
  if (!firstRunReady) {
    QFile marker(firstRun);
    firstRunReady = vuri::sys::openRegularFile(marker, QIODevice::WriteOnly);
  }

  QStringList args{QStringLiteral("--app=%1").arg(url),
                   QStringLiteral("--user-data-dir=%1").arg(profile),
                   QStringLiteral("--no-proxy-server"),
                   QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-extensions"),
                   QStringLiteral("--no-default-browser-check"),
                   QStringLiteral("--new-window"),
                   QStringLiteral("--window-size=1280,720")};
  // Chromium refuses to run as root inside its sandbox.
  if (geteuid() == 0)
    args.append(QStringLiteral("--no-sandbox"));

  appModeLaunchGraceUntil = now + launchGraceMs;
  appModeChromePid = appModeNextWindowCheck = 0;
  appModeMissCount = 0;
  appModeWindowOpen = true;
  appModeWindowMatched = false;
  appModeProfileDir = profile;
  appModeLastUrl = url;

  qint64 pid = 0;
  const bool started = !executable.isEmpty() && platform.start(executable, args, &pid);
  if (!profileReady || !firstRunReady)
    printOut(QStringLiteral("[chrome] app-mode profile warning profileReady=%1 firstRunReady=%2\n")
                 .arg(profileReady ? 1 : 0)
                 .arg(firstRunReady ? 1 : 0));
  if (!started) {
    clear();
    printOut(QStringLiteral("[chrome] app-mode launch failed\n"));
    return false;
  }
  appModeChromePid = pid;
  printOut(QStringLiteral("[chrome] app-mode launch started pid=%1 url=%2\n").arg(pid).arg(url));
  return true;
}

bool AppModeLauncher::isOpen() {
  const qint64 now = platform.now();
  bool alive = false;
  if (!appModeProfileDir.isEmpty() || appModeChromePid >= 1) {
    const QString name = QDir::cleanPath(appModeProfileDir).section(QLatin1Char('/'), -1);
    alive = !name.isEmpty() && platform.processAlive(name, appModeChromePid);
  }

  if (alive) {
    if (now >= appModeNextWindowCheck) {
      const WindowCheck check =
          platform.checkWindow(appModeLastUrl, QUrl(appModeLastUrl).host(QUrl::FullyDecoded));
      appModeNextWindowCheck = platform.now() + windowCheckIntervalMs;
      if (check == WindowCheck::Unknown) {
        printOut(QStringLiteral("[chrome] app-mode window check unknown, keep cached open=%1\n")
                     .arg(appModeWindowOpen ? 1 : 0));
      } else if (check == WindowCheck::Match) {
        appModeMissCount = 0;
        appModeWindowOpen = appModeWindowMatched = true;
      } else {
        // Open until the third miss in a row.
        appModeWindowOpen = appModeMissCount++ < 2;
        printOut(QStringLiteral("[chrome] app-mode window miss count=%1 keepOpen=%2\n")
                     .arg(appModeMissCount)
                     .arg(appModeWindowOpen ? 1 : 0));
      }
    }
    if (appModeWindowOpen) {
      if (appModeWindowMatched || now >= appModeLaunchGraceUntil)
        appModeLaunchGraceUntil = 0;
      return true;
    }
  } else {
    if (appModeWindowOpen || appModeChromePid > 0)
      printOut(QStringLiteral("[chrome] app-mode process closed pid=%1\n").arg(appModeChromePid));
    appModeMissCount = 0;
    appModeWindowOpen = appModeWindowMatched = false;
  }

  if (now < appModeLaunchGraceUntil)
    return true;
  clear();
  return false;
}
