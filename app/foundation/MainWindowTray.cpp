// The tray, close-to-tray, the orderly quit and the audit log set-up.
#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QtDebug>

#include <cstdio>
#include <exception>
#include <unistd.h>

#include "AppLog.h"
#include "AuditManager.h"
#include "MacAppService.h"
#include "ProcessRunner.h"
#include "PropertyList.h"
#include "RegularFile.h"
#include "UiCamera.h"
#include "UiDataForm.h"
#include "UiWebBrowser.h"

namespace {

// Kills processes of this user only: the program may run with more rights
// than the processes it means.
void pkillOwn(const QStringList &arguments) {
  vuri::sys::startDetached(QStringLiteral("pkill"),
                           QStringList{QStringLiteral("-U"), QString::number(getuid())} + arguments);
}

} // namespace

// The tray icon is built into the foundation's static library, which a
// program links only in part: it is registered before the tray uses it.
static void registerFoundationPictures() { Q_INIT_RESOURCE(foundation); }

void MainWindow::setupTray() {
  debugAction = new QAction(QStringLiteral("Debug"), this);
  connect(debugAction, &QAction::triggered, this, &MainWindow::onDebugAction);
  debugSeparator = new QAction(this);
  debugSeparator->setSeparator(true);
  devToolAction = new QAction(QStringLiteral("Dev Tool"), this);
  connect(devToolAction, &QAction::triggered, this, &MainWindow::onDevToolAction);

  auto *restoreAction = new QAction(tr("Restore"), this);
  quitAction = new QAction(tr("Quit"), this);
  connect(restoreAction, &QAction::triggered, this, &MainWindow::onRestoreAction);
  connect(quitAction, &QAction::triggered, this, &MainWindow::onCloseApp);

  connect(this, &MainWindow::restoreWidget, cameraWindow, &UiCamera::on_fullScreenButton_clicked);
  connect(this, &MainWindow::refreshRemoteControlBackground, cameraWindow,
          &UiCamera::onRefreshRemoteControlBackground);

  trayMenu = new QMenu(this);
  trayMenu->addAction(restoreAction);
  trayMenu->addAction(quitAction);
  connect(trayMenu, &QMenu::aboutToShow, this, &MainWindow::onMenuAboutToShow);

  [[maybe_unused]] static const bool picturesRegistered = (registerFoundationPictures(), true);
  trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/bin/images/appIcon.png")), this);
  connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
  connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::onTrayMessageClicked);
  trayIcon->setToolTip(QStringLiteral("Vuri Jorvane"));
  trayIcon->setContextMenu(trayMenu);
  trayIcon->setVisible(true);
}

void MainWindow::onMenuAboutToShow() {
  const bool debugEnabled = vuri::sys::plist::load(userVirtualZudSettingsPath())
                                .value(QStringLiteral("debug_enable"), false)
                                .toBool();
  const bool optionDown = MacAppService::getInstance()->isOptionKeyDown();
  if (debugEnabled && optionDown) {
    if (!trayMenu->actions().contains(debugAction)) {
      trayMenu->addAction(debugSeparator);
      trayMenu->addAction(debugAction);
    }
  } else {
    trayMenu->removeAction(debugSeparator);
    trayMenu->removeAction(debugAction);
  }
  trayMenu->removeAction(devToolAction);
  if (optionDown)
    trayMenu->addAction(devToolAction);
}

void MainWindow::onDebugAction() {
  printf("[%s] \n", "onDebugAction");
  fflush(stdout);
  MacAppService::getInstance()->openTestFeatureWindow();
}

void MainWindow::onDevToolAction() { mainWebWindow()->openDevTools(); }

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::DoubleClick)
    return;
  if (isVisible()) {
    hide();
    if (cameraWindow->isCameraViewOn())
      emit disableCamera();
  } else {
    emit refreshRemoteControlBackground();
    onRestoreAction();
    reconnectVideoUsedNotice();
  }
}

void MainWindow::onTrayMessageClicked() { reconnectVideoUsedNotice(); }

void MainWindow::onRemoteISP(int running) {
  remoteIspRunning = running != 0;
  // No quitting from the tray while a remote firmware update runs.
  for (QAction *action : trayIcon->contextMenu()->actions()) {
    if (action->text() == tr("Quit"))
      action->setEnabled(!remoteIspRunning);
  }
}

bool MainWindow::systemTrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void MainWindow::closeEvent(QCloseEvent *event) {
  if (dataForm)
    dataForm->close();
  if (!trayIcon->isVisible()) {
    event->accept();
    return;
  }
  event->ignore();
  if (!systemTrayAvailable()) {
    // A desktop without a tray shows no icon and no menu: a window closed
    // here could never be brought back nor the program quit. Closing quits,
    // as the tray's Quit would (refused the same way during a remote update).
    if (!remoteIspRunning)
      onCloseApp();
    return;
  }
  if (!MacAppService::getInstance()->shouldShowTrayNotice())
    return;
  closeBrowserWindows();
  killScrivel();
  QMessageBox::information(
      this, QStringLiteral("Vuri Jorvane"),
      tr("The program will keep running in the system tray.<br>To terminate the program, choose "
         "<b>Quit</b> in the context&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
         "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<br>menu of the system tray "
         "entry."),
      QMessageBox::Ok);
  if (cameraWindow->isCameraViewOn())
    emit disableCamera();
}

void MainWindow::onCloseApp() {
  if (auditManager) {
    auditManager->addAudit(QStringLiteral("Close application"), QStringLiteral("NULL"),
                           QStringLiteral("NULL"));
    auditManager->finalizeAudit();
  }
  closeBrowserWindows();
  killScrivel();
  cameraWindow->stopMSQuic();
  QCoreApplication::quit();
}

void MainWindow::closeBrowserWindows() {
  // The app-mode browsers are recognised by the program's private profile
  // folders on their command lines; ending them closes their windows.
  for (const QString &pattern :
       {QStringLiteral("/VodaData/"), QStringLiteral("/Documents/Vuri/ChromeData"),
        QStringLiteral("/Documents/Vuri/ChromeData_QW")})
    pkillOwn({QStringLiteral("-f"), pattern});
  launcher.clear();
}

void MainWindow::killScrivel() { pkillOwn({QStringLiteral("-x"), QStringLiteral("Scrivel")}); }

void MainWindow::setupAudit() {
  const QString configPath = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                             QStringLiteral("/../Resources/auditconfig.ini"));
  productName = QSettings(configPath, QSettings::IniFormat)
                    .value(QStringLiteral("Product/ProductName"))
                    .toString();
  if (productName.isEmpty())
    return;

  const QString dataFolder = QDir::cleanPath(appDataFolder());
  QDir().mkpath(dataFolder);
  const QString auditFolder = dataFolder + QStringLiteral("/Audit");
  {
    QSettings ini(vuri::sys::regularFileOrNowhere(dataFolder + QStringLiteral("/audit.ini")), QSettings::IniFormat);
    const QList<QPair<QString, QString>> defaults{
        {QStringLiteral("Product/Session"), QStringLiteral("JorvaneAudit")},
        {QStringLiteral("Paths/AuditDir"), auditFolder + QStringLiteral("/Data")},
        {QStringLiteral("Paths/VerifyLogDir"), auditFolder + QStringLiteral("/VerifyLog")},
        {QStringLiteral("Paths/OutputDir"), auditFolder + QStringLiteral("/Export")},
        {QStringLiteral("Paths/BackupDir"), auditFolder + QStringLiteral("/Backup")}};
    for (const auto &entry : defaults) {
      if (!ini.contains(entry.first))
        ini.setValue(entry.first, entry.second);
    }
    ini.sync();
  }
  const QSettings ini(vuri::sys::regularFileOrNowhere(dataFolder + QStringLiteral("/audit.ini")), QSettings::IniFormat);
  auditSession = ini.value(QStringLiteral("Product/Session")).toString();
  auditDir = ini.value(QStringLiteral("Paths/AuditDir")).toString();
  verifyLogDir = ini.value(QStringLiteral("Paths/VerifyLogDir")).toString();
  outputDir = ini.value(QStringLiteral("Paths/OutputDir")).toString();
  backupDir = ini.value(QStringLiteral("Paths/BackupDir")).toString();
  for (const QString &folder : {auditDir, verifyLogDir, outputDir, backupDir}) {
    if (!folder.isEmpty())
      QDir().mkpath(folder);
  }
}

void MainWindow::startAudit() {
  if (auditSession.isEmpty())
    return;
  try {
    auditManager = new AuditManager(productName, auditSession.toUtf8(),
                                    AuditPaths{auditDir, verifyLogDir, outputDir, backupDir});
  } catch (const std::exception &error) {
    // The audit core reports a broken crypto library by throwing; the program
    // runs on without an audit log.
    qWarning() << "audit log unavailable:" << error.what();
    return;
  }
  auditManager->checkAndRecoverAudit(7);
  auditManager->createAuditFile(QStringLiteral("JV"), QStringLiteral("APP_VERSION"));
  auditManager->addAudit(QStringLiteral("Start application"), QStringLiteral("NULL"),
                         QStringLiteral("NULL"));
}

void MainWindow::onAddAudit(QString name, QString value, QString oldValue) {
  if (auditManager)
    auditManager->addAudit(name, value, oldValue);
}
