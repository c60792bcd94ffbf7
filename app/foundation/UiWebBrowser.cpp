#include "UiWebBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindowStateChangeEvent>
#include <QtDebug>

#include <cstdio>

#include "EmulatedSystem.h"

namespace {

constexpr Qt::WindowFlags browserFlags =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
    Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
constexpr Qt::WindowFlags devToolsFlags = Qt::Window | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                          Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint;

void printOut(const char *format, const char *argument) {
  printf(format, argument);
  fflush(stdout);
}

} // namespace

UiWebBrowser::UiWebBrowser(QWidget *parent, bool loadHome) : QWidget(parent) {
  setupUi();
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  auto *layout = new QVBoxLayout(this);
  webView = new QWebEngineView(this);

  bool ok = false;
  const int major = vuri::sys::osProductVersion().section(QLatin1Char('.'), 0, 0).toInt(&ok);
  if (ok && major <= 12) {
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings *settings = webView->settings();
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  }

  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(webView);
  webView->setContextMenuPolicy(Qt::NoContextMenu);

  setWindowTitle(QStringLiteral("Vuri Jorvane"));
  setWindowFlags(browserFlags);
  setWindowFlag(Qt::WindowFullscreenButtonHint);
  setAttribute(Qt::WA_QuitOnClose, false);

  if (loadHome)
    webView->load(QUrl(QStringLiteral("http://localhost:36680")));
  moveToCursorScreen();
}

UiWebBrowser::~UiWebBrowser() { delete devToolsView; }

void UiWebBrowser::setupUi() {
  if (objectName().isEmpty())
    setObjectName(QStringLiteral("UiWebBrowser"));
  resize(1280, 720);
  setWindowTitle(QCoreApplication::translate("UiWebBrowser", "Form"));
  QMetaObject::connectSlotsByName(this);
}

QWidget *UiWebBrowser::devTools() const { return devToolsView; }

void UiWebBrowser::loadUrl(const QString &url) {
  if (url.isEmpty()) {
    showNormal();
    raise();
    return;
  }
  printOut("[Debug] loadedUrl: %s\n", url.toUtf8().constData());
  // A profile without a storage name is off the record.
  auto *profile = new QWebEngineProfile(this);
  auto *page = new QWebEnginePage(profile, webView);
  webView->setPage(page);
  webView->load(QUrl(url));
  webView->show();
  currentUrl = url;
  pageOpen = true;
}

void UiWebBrowser::WebBrowserFullscreen(int, int) {
  if (fullScreenMode) {
    printOut("\n[%s] normal screen", "WebBrowserFullscreen");
    fullScreenMode = false;
    setWindowFlag(Qt::WindowCloseButtonHint, true);
    show();
    showNormal();
  } else {
    printOut("\n[%s] full screen", "WebBrowserFullscreen");
    fullScreenMode = true;
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    show();
    showFullScreen();
  }
}

void UiWebBrowser::openDevTools() {
  if (devToolsView) {
    // Deleted, not only closed: a forgotten browser view outliving the
    // browser engine brings the program down when it ends.
    delete devToolsView;
    devToolsView = nullptr;
    return;
  }
  devToolsView = new QWebEngineView;
  devToolsView->setWindowTitle(QStringLiteral("Developer Tool"));
  devToolsView->setWindowFlags(devToolsFlags);
  devToolsView->setAttribute(Qt::WA_QuitOnClose, false);
  auto *page = new QWebEnginePage(QWebEngineProfile::defaultProfile(), devToolsView);
  devToolsView->setPage(page);
  webView->page()->setDevToolsPage(page);
  devToolsView->show();
}

void UiWebBrowser::moveToCursorScreen() {
  const QPoint cursor = QCursor::pos();
  for (QScreen *screen : QGuiApplication::screens()) {
    const QRect geometry = screen->geometry();
    if (geometry.contains(cursor)) {
      move(geometry.x() + (geometry.width() - width()) / 2,
           geometry.y() + (geometry.height() - height()) / 2);
      return;
    }
  }
  qDebug() << "Cannot detect current screen";
}

void UiWebBrowser::closeEvent(QCloseEvent *event) {
  printf("Receive close web widget event");
  fflush(stdout);
  hide();
  event->ignore();
  pageOpen = false;
  emit onWebEngineClosed();
}

void UiWebBrowser::changeEvent(QEvent *event) {
  if (event->type() == QEvent::WindowStateChange) {
    const auto *stateEvent = static_cast<QWindowStateChangeEvent *>(event);
    if (windowState() & Qt::WindowMinimized)
      printf("\nWindow minimized");
    // Only a full-screen exit the window did not ask for itself (the system's
    // own control) tells the page.
    if (fullScreenMode && !(windowState() & Qt::WindowFullScreen) &&
        (stateEvent->oldState() & Qt::WindowFullScreen)) {
      printf("\nWindow exited full screen");
      fullScreenMode = false;
      webView->page()->runJavaScript(QStringLiteral("ExitFullscreenFromMAC();"));
      setWindowFlag(Qt::WindowCloseButtonHint, true);
      show();
    }
    fflush(stdout);
  }
  QWidget::changeEvent(event);
}
