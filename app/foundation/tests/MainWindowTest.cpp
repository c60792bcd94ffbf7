#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "AppLog.h"
#include "testenv.h"
#include "AuditManager.h"
#include "MainWindow.h"
#include "Startup.h"
#include "UiCamera.h"
#include "UiDataForm.h"
#include "UiWebBrowser.h"

namespace {

// As the entry point does, before the application object exists.
const bool browserPrepared = [] {
  qputenv("QT_QPA_PLATFORM", "offscreen"); // the test main sets it too, but later
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlagsFor("14.0", false).toUtf8());
  prepareEmbeddedBrowser();
  return true;
}();

QStringList menuTexts(QMenu *menu) {
  QStringList texts;
  for (QAction *action : menu->actions())
    texts.append(action->isSeparator() ? "-" : action->text());
  return texts;
}

// The offscreen desktop has no tray; the tests say whether there is one.
class TrayWindow : public MainWindow {
public:
  TrayWindow() : MainWindow(nullptr, false) {}
  bool trayShown = true;

protected:
  bool systemTrayAvailable() const override { return trayShown; }
};

class MainWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    vuritest::usePrivateHttpSettings();
    window = new TrayWindow;
  }
  // The browser windows go before the application object and its profiles.
  static void TearDownTestSuite() { delete window; }
  static TrayWindow *window;
};
TrayWindow *MainWindowTest::window = nullptr;

} // namespace

TEST_F(MainWindowTest, BuildsTheTrayAndTheWebWindows) {
  ASSERT_TRUE(browserPrepared);
  ASSERT_NE(window->tray(), nullptr);
  EXPECT_EQ(window->tray()->toolTip(), "Vuri Jorvane");
  EXPECT_FALSE(window->tray()->icon().pixmap(22, 22).isNull()) << "the application icon";
  EXPECT_EQ(menuTexts(window->menu()), (QStringList{"Restore", "Quit"}));
  const QWebEnginePage *home = window->mainWebWindow()->view()->page();
  EXPECT_EQ(home->requestedUrl().scheme(), "http");
  EXPECT_EQ(home->requestedUrl().host(), "localhost");
  EXPECT_EQ(home->requestedUrl().port(), 36680);
  EXPECT_TRUE(window->settingsWebWindow()->view()->page()->requestedUrl().isEmpty());
  EXPECT_EQ(window->mainWebWindow()->windowTitle(), "Vuri Jorvane");
  EXPECT_TRUE(window->mainWebWindow()->windowFlags().testFlag(Qt::WindowCloseButtonHint));

  window->showWebWindow();
  EXPECT_TRUE(window->mainWebWindow()->isVisible());
  EXPECT_EQ(window->mainWebWindow()->size(), QSize(1280, 720));
  // Closing the web window hides it and shows the keep-running notice; the
  // program keeps running.
  QString notice;
  QTimer::singleShot(0, [&notice] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      notice = box->text();
      box->close();
    }
  });
  window->mainWebWindow()->close();
  EXPECT_FALSE(window->mainWebWindow()->isVisible());
  EXPECT_TRUE(notice.startsWith("The program will keep running in the system tray."))
      << notice.toStdString();
  window->showWebWindow();
  EXPECT_TRUE(window->mainWebWindow()->isVisible());
}

TEST_F(MainWindowTest, QuitIsDisabledWhileARemoteUpdateRuns) {
  QAction *quit = window->menu()->actions().at(1);
  emit window->camera()->remoteISP(1);
  EXPECT_FALSE(quit->isEnabled());
  emit window->camera()->remoteISP(0);
  EXPECT_TRUE(quit->isEnabled());
}

TEST_F(MainWindowTest, DevicePagesOpenInTheSecondWindowWithNoWeb) {
  window->setRunChromium(false);
  UiCamera *camera = window->camera();
  EXPECT_FALSE(camera->queryQW38SettingOpen());
  emit camera->openWebInWebEngine("http://192.168.0.9/");
  UiWebBrowser *second = window->settingsWebWindow();
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(second->windowTitle(), "QW38 Setting");
  EXPECT_EQ(second->currentPageUrl(), "http://192.168.0.9/");
  EXPECT_TRUE(camera->queryQW38SettingOpen());
  second->close();
  EXPECT_FALSE(camera->queryQW38SettingOpen());
}

TEST_F(MainWindowTest, CtrlF1TogglesTheDataOverlay) {
  UiDataForm *overlay = window->overlay();
  emit overlay->keyPressed(Qt::Key_F1, true);
  EXPECT_TRUE(overlay->isHidden());
  emit overlay->keyPressed(Qt::Key_Control, true);
  emit overlay->keyPressed(Qt::Key_F1, true);
  EXPECT_FALSE(overlay->isHidden());
  EXPECT_EQ(overlay->pos(), QPoint(100, 100));
  emit overlay->keyPressed(Qt::Key_F1, true);
  EXPECT_TRUE(overlay->isHidden());
  emit overlay->keyPressed(Qt::Key_Control, false);
}

TEST_F(MainWindowTest, OnlyADoubleClickOnTheTrayTogglesTheWindows) {
  QSignalSpy refresh(window, &MainWindow::refreshRemoteControlBackground);
  window->mainWebWindow()->hide();
  window->hide();
  window->onTrayActivated(QSystemTrayIcon::Trigger);
  window->onTrayActivated(QSystemTrayIcon::Context);
  EXPECT_EQ(refresh.count(), 0);
  EXPECT_FALSE(window->mainWebWindow()->isVisible());
  window->onTrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(refresh.count(), 2); // the tray's own and the restore's
  EXPECT_TRUE(window->mainWebWindow()->isVisible());
  window->show();
  window->onTrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, EveryLoadGetsAFreshPrivateProfile) {
  UiWebBrowser browser(nullptr, false);
  browser.loadUrl("http://127.0.0.1:9/a");
  QWebEngineProfile *first = browser.view()->page()->profile();
  browser.loadUrl("http://127.0.0.1:9/a");
  QWebEngineProfile *second = browser.view()->page()->profile();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->isOffTheRecord());
  EXPECT_TRUE(second->isOffTheRecord());
  EXPECT_TRUE(browser.isPageOpen());

  browser.WebBrowserFullscreen(0, 0);
  EXPECT_TRUE(browser.isFullScreenMode());
  EXPECT_FALSE(browser.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  browser.WebBrowserFullscreen(0, 0);
  EXPECT_FALSE(browser.isFullScreenMode());
  EXPECT_TRUE(browser.windowFlags().testFlag(Qt::WindowCloseButtonHint));

  browser.openDevTools();
  ASSERT_NE(browser.devTools(), nullptr);
  EXPECT_EQ(browser.devTools()->windowTitle(), "Developer Tool");
  browser.openDevTools();
  EXPECT_EQ(browser.devTools(), nullptr);
}

TEST_F(MainWindowTest, LanguageFollowsTheLocaleNumbersWithoutTranslationFiles) {
  const struct {
    int language, country, index;
  } cases[] = {{QLocale::Japanese, -1, 1},
               {QLocale::Chinese, QLocale::China, 2},
               {QLocale::Chinese, QLocale::Taiwan, 3},
               {QLocale::Chinese, QLocale::Singapore, 0},
               {QLocale::German, QLocale::Germany, 0}};
  for (const auto &c : cases) {
    window->onLoadLanguage(c.language, c.country);
    EXPECT_EQ(window->currentLanguageIndex(), c.index) << c.language << "/" << c.country;
  }
  // Japanese always sets its font; the others only on a large screen, which
  // the offscreen screen is not.
  window->setStyleSheet(QString());
  window->onLoadLanguage(QLocale::English, QLocale::UnitedStates);
  EXPECT_TRUE(window->styleSheet().isEmpty());
  window->onLoadLanguage(QLocale::Japanese);
  EXPECT_EQ(window->styleSheet(), "font-family: MS UI Gothic;");
  window->setStyleSheet(QString());
}

TEST_F(MainWindowTest, SetsUpTheAuditLogWithItsDefaults) {
  const QSettings ini(appDataFolder() + "audit.ini", QSettings::IniFormat);
  const QString audit = QDir::cleanPath(appDataFolder()) + "/Audit";
  EXPECT_EQ(ini.value("Product/Session").toString(), "JorvaneAudit");
  EXPECT_EQ(ini.value("Paths/AuditDir").toString(), audit + "/Data");
  EXPECT_EQ(ini.value("Paths/BackupDir").toString(), audit + "/Backup");
  ASSERT_NE(window->audit(), nullptr);
  EXPECT_TRUE(QDir(audit + "/Data").exists());
  EXPECT_FALSE(QDir(audit + "/Data").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Two ways to quit, each closing its audit session: closing the window on a
// desktop without a tray (refused, like the tray's Quit, while a remote
// update runs), and the tray's Quit.
TEST_F(MainWindowTest, QuitClosesTheAuditSessionAndTheFolderVerifies) {
  ASSERT_NE(window->audit(), nullptr);
  window->audit()->addAudit("Volume", "40", "30");

  window->trayShown = false;
  QTimer::singleShot(0, [] {
    emit window->camera()->remoteISP(1);
    window->close();
    // Still running: this record lands in the open session.
    window->audit()->addAudit("Brightness", "5", "4");
    emit window->camera()->remoteISP(0);
    // Closing the web window closes the main window.
    window->mainWebWindow()->close();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(30000);
  EXPECT_EQ(QCoreApplication::exec(), 0) << "closing without a tray quits";
  guard.stop();
  window->trayShown = true;

  // The next session, as the next start opens one, ends at the tray's Quit.
  window->audit()->createAuditFile("JV", "APP_VERSION");
  window->audit()->addAudit("Mute", "1", "0");
  QAction *quit = nullptr;
  for (QAction *action : window->menu()->actions())
    if (action->text() == QObject::tr("Quit"))
      quit = action;
  ASSERT_NE(quit, nullptr) << menuTexts(window->menu()).join(' ').toStdString();
  quit->trigger();

  // A second reader of the same folder finds both closed sessions intact.
  const QSettings ini(appDataFolder() + "audit.ini", QSettings::IniFormat);
  const AuditPaths paths{ini.value("Paths/AuditDir").toString(), ini.value("Paths/VerifyLogDir").toString(),
                         ini.value("Paths/OutputDir").toString(), ini.value("Paths/BackupDir").toString()};
  AuditManager reader("Vuri Jorvane", ini.value("Product/Session").toString().toUtf8(), paths);
  EXPECT_EQ(reader.verifyAuditFile(), int(Succeeded));
  ASSERT_TRUE(reader.searchAuditFile(QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime().addDays(1),
                                     {}, {}, {}, {}));
  QStringList actions;
  for (const LogEntry &entry : reader.searchResults())
    actions << entry.action;
  EXPECT_EQ(actions.filter("Start application").size(), 1) << actions.join(',').toStdString();
  EXPECT_TRUE(actions.contains("Volume"));
  EXPECT_TRUE(actions.contains("Brightness")) << "no quitting while a remote update runs";
  EXPECT_TRUE(actions.contains("Mute"));
  EXPECT_EQ(actions.filter("Close application").size(), 2) << actions.join(',').toStdString();
}
