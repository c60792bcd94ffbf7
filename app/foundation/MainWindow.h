#pragma once

#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>
#include <QTranslator>

#include "AppModeLauncher.h"

class Agent;
class AuditManager;
class BigData;
class QAction;
class QMenu;
class QVBoxLayout;
class UiCamera;
class UiDataForm;
class UiWebBrowser;

// The top-level window whose construction builds the whole application: the
// camera window, the embedded web windows, the debug overlay, the tray, the
// system detections, the agent with the local web server, analytics and the
// audit log. It stays hidden; the user works in the web window and the tray.
class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  MainWindow(QWidget *parent, bool noWeb);
  ~MainWindow() override;

  void setRunChromium(bool run);
  void showWebWindow();

  // Its windows, for the entry point and tests.
  UiCamera *camera() const { return cameraWindow; }
  // The web windows are built once the web engine is loaded; asking for one
  // builds it at once.
  UiWebBrowser *mainWebWindow();
  UiWebBrowser *settingsWebWindow();
  QSystemTrayIcon *tray() const { return trayIcon; }
  QMenu *menu() const { return trayMenu; }
  UiDataForm *overlay() const { return dataForm; }
  AuditManager *audit() const { return auditManager; }
  AppModeLauncher &appModeLauncher() { return launcher; }
  int currentLanguageIndex() const { return languageIndex; }

  // Stops the program's helper windows and processes: the app-mode browser
  // windows and the audit viewer.
  void closeBrowserWindows();
  void killScrivel();

signals:
  void disableCamera();
  void restoreWidget();
  void resetStyleSheet(int language);
  void signalLanguage(int language);
  void changePosition(int x, int y);
  void refreshRemoteControlBackground();

public slots:
  void onOpenLiveCamera(bool open, int height);
  void onOpenLiveStartup(bool startup);
  void onOpenLiveFullScreen(bool fullScreen, int height);
  void onVideoUsedbyOthers();
  void onRestoreAction();
  void onKeyProcedure(int key, bool pressed);
  void onLoadLanguage(int language, int country);
  void onLoadLanguage(int language);
  void onLoadLanguage();
  void onRestoreFromTray();
  void onRemoteAccess();
  void onWebBrowserFullScreen();
  void onUpdateBlackApps(bool running, QString name);
  void onUpdateSleepWakeState(bool awake);
  void showBlackAppsWarning();
  void onApplicationStateChanged(Qt::ApplicationState state);
  void onDockIconClicked();

  void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
  void onTrayMessageClicked();
  void onMenuAboutToShow();
  void onDebugAction();
  void onDevToolAction();
  void onRemoteISP(int running);
  void onAddAudit(QString name, QString value, QString oldValue);
  void onCloseApp();

  void onOpenWebInWebEngine(QString url);
  void onGetQW38SettingOpen();

protected:
  // Whether the desktop shows tray icons (a test may say it does).
  virtual bool systemTrayAvailable() const;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
  void changeEvent(QEvent *event) override;

private:
  void setupUi();
  void scaleForLargeScreen();
  void connectCameraWindow();
  void setupTray();
  void setupAudit();
  void startAudit();
  void reconnectVideoUsedNotice();

  QWidget *centralWidget = nullptr;
  QVBoxLayout *centralLayout = nullptr;
  UiCamera *cameraWindow = nullptr;
  UiDataForm *dataForm = nullptr;
  void loadWebEngine();
  void buildWebWindows();
  UiWebBrowser *webWindow = nullptr;
  UiWebBrowser *secondWebWindow = nullptr;
  // The main web window was asked for before it was built.
  bool webWindowWanted = false;
  QSystemTrayIcon *trayIcon = nullptr;
  QMenu *trayMenu = nullptr;
  QAction *debugAction = nullptr;
  QAction *debugSeparator = nullptr;
  QAction *devToolAction = nullptr;
  QAction *quitAction = nullptr;
  QTranslator translator;
  Agent *agent = nullptr;
  BigData *bigData = nullptr;
  AppModeLauncher launcher;

  int languageIndex = 0;
  bool liveFullScreen = false;
  bool liveStartup = false;
  bool noWeb = false;
  bool remoteIspRunning = false;
  bool blackAppsRunning = false;
  QString blackAppName;
  bool blackAppsWarningArmed = true;

  AuditManager *auditManager = nullptr;
  QString productName;
  QString auditSession;
  QString auditDir;
  QString verifyLogDir;
  QString outputDir;
  QString backupDir;
};
