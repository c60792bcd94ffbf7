#include "MainWindow.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <cstdio>
#include <thread>

#include <dlfcn.h>

#include "Agent.h"
#include "BigData.h"
#include "DeviceRegistryLink.h"
#include "MacAppService.h"
#include "UiCamera.h"
#include "UiDataForm.h"
#include "UiWebBrowser.h"
#include "WindowHelpers.h"

namespace {

bool ctrlKeyDown = false;
bool webWindowSized = false;

constexpr Qt::WindowFlags mainWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

constexpr double largeScreenScale = 1.35;
constexpr int unlimitedSize = 16777215;

QRect screenGeometryOf(const QWidget *widget) {
  QScreen *screen = QGuiApplication::screenAt(widget->geometry().center());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1280, 720);
}

int desktopWidth() {
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int scaled(int value) { return int(value * largeScreenScale); }

} // namespace

MainWindow::MainWindow(QWidget *parent, bool noWeb) : QMainWindow(parent), noWeb(noWeb) {
  MacAppService *appService = MacAppService::getInstance();
  appService->redirectLogToTxt(true);
  setupUi();
  onLoadLanguage(-1, -1);

  setLegacyPagesDisabled(true);
  cameraWindow = new UiCamera(this, noWeb);

  const bool dockConnected = connect(appService, &MacAppService::notifyDockIconClicked, this,
                                     &MainWindow::onDockIconClicked, Qt::DirectConnection);
  printf("[Connect onDockIconClicked] is success: %d\n", dockConnected ? 1 : 0);
  fflush(stdout);

  dataForm = new UiDataForm(this);
  connect(this, &MainWindow::changePosition, dataForm, &UiDataForm::onChangePosition);
  connect(dataForm, &UiDataForm::keyPressed, this, &MainWindow::onKeyProcedure);

  scaleForLargeScreen();
  connectCameraWindow();
  cameraWindow->reportSettingsToBigData();
  installEventFilter(this);

  if (isLargeScreen())
    emit resetStyleSheet(languageIndex);
  emit signalLanguage(languageIndex);

  setupTray();

  connect(appService, &MacAppService::updateBlackApps, this, &MainWindow::onUpdateBlackApps);
  connect(appService, &MacAppService::updateSleepWakeState, this,
          &MainWindow::onUpdateSleepWakeState);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &MainWindow::onApplicationStateChanged);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::closeBrowserWindows);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::killScrivel);

  appService->disableAppNap();
  appService->startBlackAppsDetection(appService);
  appService->startSleepWakeDetection(appService);

  agent = new Agent;
  bigData = BigData::getInstance();
  connect(agent, &Agent::restoreAction, this, &MainWindow::onRestoreAction);

  setupAudit();
  startAudit();
  loadWebEngine();
}

void MainWindow::loadWebEngine() {
  // Loading the web engine takes a second or more: a worker loads it while
  // the agent answers, and the windows are built when it is in.
  QPointer<MainWindow> self(this);
  std::thread([self] {
    if (!dlopen("libQt5WebEngineWidgets.so.5", RTLD_NOW | RTLD_GLOBAL))
      qWarning() << "The web engine did not load:" << dlerror();
    QMetaObject::invokeMethod(qApp, [self] {
      if (self)
        self->buildWebWindows();
    }, Qt::QueuedConnection);
  }).detach();
}

void MainWindow::buildWebWindows() {
  if (webWindow)
    return;
  webWindow = new UiWebBrowser(nullptr, true);
  connect(webWindow, &UiWebBrowser::onWebEngineClosed, this, &QWidget::close);
  secondWebWindow = new UiWebBrowser(nullptr, false);
  if (webWindowWanted)
    showWebWindow();
}

UiWebBrowser *MainWindow::mainWebWindow() {
  buildWebWindows();
  return webWindow;
}

UiWebBrowser *MainWindow::settingsWebWindow() {
  buildWebWindows();
  return secondWebWindow;
}

MainWindow::~MainWindow() {
  delete cameraWindow;
  delete trayIcon;
  delete dataForm;
  delete webWindow;
  delete secondWebWindow;
}

void MainWindow::setupUi() {
  if (objectName().isEmpty())
    setObjectName(QStringLiteral("MainWindow"));
  resize(1280, 720);
  setWindowTitle(QStringLiteral("Vuri Jorvane"));
  centralWidget = new QWidget(this);
  centralWidget->setObjectName(QStringLiteral("centralWidget"));
  centralLayout = new QVBoxLayout(centralWidget);
  centralLayout->setObjectName(QStringLiteral("centralWidgetLayout"));
  centralLayout->setSpacing(6);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(centralWidget);
  QMetaObject::connectSlotsByName(this);
}

void MainWindow::connectCameraWindow() {
  if (!cameraWindow)
    return;
  UiCamera *camera = cameraWindow;
  connect(camera, &UiCamera::setCoordinate, dataForm, &UiDataForm::onSetCoordinate);
  connect(camera, &UiCamera::setPTZNotify, dataForm, &UiDataForm::onSetPTZ);
  connect(camera, &UiCamera::setMicPos, dataForm, &UiDataForm::onSetMicPos);
  connect(camera, &UiCamera::openLiveCamera, this, &MainWindow::onOpenLiveCamera);
  reconnectVideoUsedNotice();
  connect(camera, &UiCamera::NotifyRemoteAccess, this, &MainWindow::onRemoteAccess);
  connect(this, &MainWindow::disableCamera, camera, &UiCamera::onWindowClose);
  connect(this, &MainWindow::resetStyleSheet, camera, &UiCamera::onResetStyleSheet);
  connect(this, &MainWindow::signalLanguage, camera, &UiCamera::onSignalLanguage);
  connect(this, &MainWindow::changePosition, camera, &UiCamera::onChangePosition);
  connect(camera, &UiCamera::openLiveStartup, this, &MainWindow::onOpenLiveStartup);
  connect(camera, &UiCamera::openLiveFullScreen, this, &MainWindow::onOpenLiveFullScreen);
  connect(camera, &UiCamera::changeLanguage, this,
          qOverload<int, int>(&MainWindow::onLoadLanguage));
  connect(camera, &UiCamera::restoreFromTray, this, &MainWindow::onRestoreFromTray);
  connect(camera, &UiCamera::remoteISP, this, &MainWindow::onRemoteISP);
  connect(camera, &UiCamera::openWebInWebEngine, this, &MainWindow::onOpenWebInWebEngine);
  // Direct: the answer must be set before the camera window's query returns.
  connect(camera, &UiCamera::getQW38SettingOpen, this, &MainWindow::onGetQW38SettingOpen,
          Qt::DirectConnection);
  connect(camera, &UiCamera::sigAddAudit, this, &MainWindow::onAddAudit);
  connect(camera, &UiCamera::WebBrowserFullScreen, this, &MainWindow::onWebBrowserFullScreen);
}

// The camera-busy tray message is shown once until something reconnects it.
void MainWindow::reconnectVideoUsedNotice() {
  if (cameraWindow)
    connect(cameraWindow, &UiCamera::NotifyVideoUsedbyOthers, this,
            &MainWindow::onVideoUsedbyOthers, Qt::UniqueConnection);
}

void MainWindow::setRunChromium(bool run) {
  if (cameraWindow)
    cameraWindow->setRunChromium(run);
}

void MainWindow::scaleForLargeScreen() {
  const float factor = getDpiScale();
  if (!(factor > 1.0f) || desktopWidth() < 1920)
    return;
  setLargeScreen(true);
  resize(scaled(width()), scaled(height()));
  const int screenWidth = desktopWidth();
  for (QWidget *widget : QApplication::allWidgets()) {
    if (widget->objectName() == QLatin1String("MainWindow"))
      continue;
    QFont font = widget->font();
    const int pointSize = int(font.pointSize() * 1.45 * largeScreenScale * (1.0 / factor));
    if (pointSize < font.pointSize()) {
      font.setPointSize(pointSize);
      widget->setFont(font);
    }
    const QRect geometry = widget->geometry();
    if (widget->isWindow())
      widget->setGeometry((screenWidth - width()) / 2, geometry.y(), scaled(geometry.width()),
                          scaled(geometry.height()));
    else
      widget->setGeometry(scaled(geometry.x()), scaled(geometry.y()), scaled(geometry.width()),
                          scaled(geometry.height()));
    widget->setMinimumSize(scaled(widget->minimumWidth()), scaled(widget->minimumHeight()));
    if (widget->maximumWidth() < unlimitedSize)
      widget->setMaximumWidth(scaled(widget->maximumWidth()));
    if (widget->maximumHeight() < unlimitedSize)
      widget->setMaximumHeight(scaled(widget->maximumHeight()));
  }
}

void MainWindow::onLoadLanguage() { onLoadLanguage(-1, -1); }

void MainWindow::onLoadLanguage(int language) { onLoadLanguage(language, -1); }

void MainWindow::onLoadLanguage(int language, int country) {
  const QLocale locale;
  if (language == -1)
    language = locale.language();
  if (country == -1)
    country = locale.country();

  QString name = QStringLiteral("English");
  languageIndex = 0;
  if (language == QLocale::Japanese) {
    name = QStringLiteral("Japanese");
    languageIndex = 1;
  } else if (language == QLocale::Chinese && country == QLocale::China) {
    name = QStringLiteral("Simplified Chinese");
    languageIndex = 2;
  } else if (language == QLocale::Chinese && country == QLocale::Taiwan) {
    name = QStringLiteral("Traditional Chinese");
    languageIndex = 3;
  }

  const bool largeScreen = getDpiScale() > 1.0f && desktopWidth() >= 1920;
  // A style sheet set again would re-polish every widget of the window, for
  // nothing: the settings page's request sets its language and back.
  const auto useFont = [this](const QString &sheet) {
    if (styleSheet() != sheet)
      setStyleSheet(sheet);
  };
  if (languageIndex == 1)
    useFont(QStringLiteral("font-family: MS UI Gothic;"));
  else if (largeScreen)
    useFont(languageIndex == 0 ? QStringLiteral("font-family: Arial;") : QStringLiteral("font-family: MS UI Gothic;"));

  const QString file = QCoreApplication::applicationDirPath() +
                       QStringLiteral("/../Resources/language/") + name + QStringLiteral(".qm");
  if (QFile::exists(file) && translator.load(file)) {
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::installTranslator(&translator);
  }
}

void MainWindow::onOpenLiveCamera(bool open, int height) {
  const bool large = isLargeScreen();
  const QSize defaultSize = large ? QSize(1728, 972) : QSize(1280, 720);
  const QRect screen = screenGeometryOf(this);
  QPoint position = liveStartup
                        ? QPoint(screen.x() + (screen.width() - defaultSize.width()) / 2,
                                 screen.y() + (screen.height() - defaultSize.height()) / 2)
                        : mapToGlobal(QPoint(0, 0));
  emit changePosition(position.x(), position.y());

  QSize size = defaultSize;
  if (liveFullScreen) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (!noWeb)
      show();
    raise();
    position = screen.topLeft();
    size = screen.size();
  } else {
    liveStartup = false;
    setWindowFlags(mainWindowFlags);
    if (!noWeb)
      show();
  }

  if (open && liveFullScreen) {
    setGeometry(screen);
  } else if (open) {
    setMinimumWidth(1);
    // The default size, which the camera window was scaled to on a large
    // screen: 1280 x 720 there would cut off its lower pages.
    setGeometry(QRect(position, defaultSize));
  } else {
    setGeometry(QRect(position, QSize(size.width(), size.height() - height)));
  }
}

void MainWindow::onOpenLiveStartup(bool startup) { liveStartup = startup; }

void MainWindow::onOpenLiveFullScreen(bool fullScreen, int) {
  liveFullScreen = fullScreen;
  if (!fullScreen)
    liveStartup = true;
}

void MainWindow::showWebWindow() {
  if (!webWindow) {
    // Built now if the web engine is already in, else once it is.
    void *engine = dlopen("libQt5WebEngineWidgets.so.5", RTLD_NOW | RTLD_NOLOAD);
    if (!engine) {
      webWindowWanted = true;
      return;
    }
    dlclose(engine);
    buildWebWindows();
  }
  webWindowWanted = false;
  webWindow->loadUrl(QString());
  if (!webWindow->isFullScreenMode() && !webWindowSized) {
    webWindow->resize(1280, 720);
    webWindowSized = true;
  }
}

void MainWindow::onRestoreAction() {
  if (liveFullScreen) {
    showWebWindow();
    emit restoreWidget();
  } else {
    emit refreshRemoteControlBackground();
    showWebWindow();
  }
}

void MainWindow::onDockIconClicked() {
  printf("[%s] \n", "onDockIconClicked");
  fflush(stdout);
  showWebWindow();
}

void MainWindow::onRestoreFromTray() {
  if (isActiveWindow())
    return;
  showMinimized();
  activateWindow();
  showNormal();
}

void MainWindow::onWebBrowserFullScreen() {
  const QRect screen = screenGeometryOf(this);
  mainWebWindow()->WebBrowserFullscreen(screen.width(), screen.height());
}

void MainWindow::onKeyProcedure(int key, bool pressed) {
  if (key == Qt::Key_Control) {
    ctrlKeyDown = pressed;
  } else if (key == Qt::Key_F1 && pressed && ctrlKeyDown) {
    // Hidden-ness, not visibility: the overlay lives in the hidden main window.
    dataForm->setHidden(!dataForm->isHidden());
    if (!dataForm->isHidden())
      dataForm->move(100, 100);
  }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
    dataForm->hide();
    cameraWindow->exitFullScreen();
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::moveEvent(QMoveEvent *event) {
  emit changePosition(event->pos().x(), event->pos().y());
}

bool MainWindow::nativeEvent(const QByteArray &, void *, long *) {
  // Native events go on to Qt: on this desktop a handled event would never
  // reach the window.
  return false;
}

void MainWindow::changeEvent(QEvent *event) {
  if (event->type() == QEvent::ActivationChange) {
    if (blackAppsRunning && isActiveWindow() && blackAppsWarningArmed)
      QTimer::singleShot(200, this, &MainWindow::showBlackAppsWarning);
  } else if (event->type() == QEvent::WindowStateChange) {
    if (isActiveWindow())
      reconnectVideoUsedNotice();
    if (windowState() & Qt::WindowMinimized)
      cameraWindow->hidePopups();
  }
  event->accept();
}

void MainWindow::onUpdateBlackApps(bool running, QString name) {
  blackAppsRunning = running;
  blackAppName = name;
  if (running && isActiveWindow() && blackAppsWarningArmed)
    QTimer::singleShot(200, this, &MainWindow::showBlackAppsWarning);
}

void MainWindow::showBlackAppsWarning() {
  if (!(blackAppsRunning && isActiveWindow() && blackAppsWarningArmed))
    return;
  QMessageBox::warning(this, tr("Warning"),
                       tr("The device may be in use by %1. Please close %1 and try again.")
                           .arg(blackAppName),
                       QMessageBox::Ok);
  blackAppsWarningArmed = false;
}

void MainWindow::onApplicationStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive)
    blackAppsWarningArmed = true;
}

void MainWindow::onUpdateSleepWakeState(bool awake) {
  qDebug() << "onUpdateSleepWakeState: " << awake;
}

void MainWindow::onVideoUsedbyOthers() {
  if (!isActiveWindow() && trayIcon) {
    trayIcon->showMessage(QStringLiteral("Voda"),
                          QStringLiteral("Control camera by launching Razoza."),
                          QSystemTrayIcon::Information, 5000);
  }
  disconnect(cameraWindow, &UiCamera::NotifyVideoUsedbyOthers, this,
             &MainWindow::onVideoUsedbyOthers);
}

void MainWindow::onRemoteAccess() {
  if (trayIcon)
    trayIcon->showMessage(tr("Razoza"), tr("Remotely access Razoza now!"),
                          QSystemTrayIcon::Information, 30000);
}
