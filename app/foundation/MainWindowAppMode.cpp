// Device web pages: in an app-mode browser window, or with "-noweb" in the
// second embedded window.
#include "MainWindow.h"

#include <cstdio>

#include "UiCamera.h"
#include "UiWebBrowser.h"

void MainWindow::onOpenWebInWebEngine(QString url) {
  printf("[chrome] onOpenWebInWebEngine runChromium=%d url=%s\n",
         cameraWindow && cameraWindow->runChromium() ? 1 : 0, url.toUtf8().constData());
  fflush(stdout);
  if (!cameraWindow)
    return;
  if (!cameraWindow->runChromium()) {
    const QString device = cameraWindow->currentDeviceName();
    UiWebBrowser *secondWebWindow = settingsWebWindow();
    secondWebWindow->setWindowTitle(device.isEmpty() ? tr("QW38 Setting")
                                                     : QStringLiteral("%1 Setting").arg(device));
    secondWebWindow->loadUrl(url);
    secondWebWindow->show();
    return;
  }
  launcher.open(url);
}

void MainWindow::onGetQW38SettingOpen() {
  const bool open = cameraWindow->runChromium() ? launcher.isOpen()
                                                : secondWebWindow && secondWebWindow->isPageOpen();
  cameraWindow->SetQW38SettingOpen(open);
}
