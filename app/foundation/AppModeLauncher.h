#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Opens network devices' web settings pages in an app-mode browser window
// (a window without browser controls, with the program's own profile
// folder), and tells whether that page is still open. The browser is
// Chromium, found on the executable path.
class AppModeLauncher {
public:
  enum class WindowCheck { Match, Miss, Unknown };

  // What the launcher needs of the system; tests replace these.
  struct Platform {
    std::function<qint64()> now; // milliseconds since the epoch
    std::function<QString()> browserExecutable; // empty when not installed
    std::function<bool(const QString &program, const QStringList &args, qint64 *pid)> start;
    // Whether a browser process with the profile folder name (or pid) runs.
    std::function<bool(const QString &profileName, qint64 pid)> processAlive;
    // Brings a window showing url to the front; false when none is found.
    std::function<bool(const QString &url)> activateWindow;
    // Whether a window of the browser shows url or host.
    std::function<WindowCheck(const QString &url, const QString &host)> checkWindow;
    static Platform system();
  };

  explicit AppModeLauncher(Platform platform = Platform::system());

  // Opens url in app mode: raises the cached window when there is one,
  // ignores requests during the launch grace, else starts the browser.
  // False when the url is refused or the start failed.
  bool open(const QString &url);
  // Whether the settings page counts as open.
  bool isOpen();
  // Forgets the launcher's state.
  void clear();

  // The profile folder given to the browser.
  static QString profileFolder();
  // Backslashes doubled, then a backslash before every double quote.
  static QString escapeForAppleScript(const QString &text);

  // State, readable for tests and the quit path.
  qint64 launchGraceUntil() const { return appModeLaunchGraceUntil; }
  qint64 browserPid() const { return appModeChromePid; }
  bool windowOpen() const { return appModeWindowOpen; }
  int missCount() const { return appModeMissCount; }

private:
  Platform platform;
  qint64 appModeLaunchGraceUntil = 0;
  qint64 appModeChromePid = 0;
  qint64 appModeNextWindowCheck = 0;
  int appModeMissCount = 0;
  bool appModeWindowOpen = false;
  bool appModeWindowMatched = false;
  QString appModeProfileDir;
  QString appModeLastUrl;
};
