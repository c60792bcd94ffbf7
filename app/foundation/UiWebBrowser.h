#pragma once

#include <QString>
#include <QWidget>

class QWebEngineView;

// A top-level window that shows a web page in an embedded browser view. It
// hides instead of closing, follows the system's full screen in both
// directions and can attach a developer-tools window.
class UiWebBrowser : public QWidget {
  Q_OBJECT
public:
  // With loadHome the window loads the local web UI at once.
  UiWebBrowser(QWidget *parent, bool loadHome);
  ~UiWebBrowser() override;

  // An empty url shows the window normal and raised. Any other url is loaded
  // in a fresh off-the-record profile (no cookies or storage of earlier
  // loads); the caller shows the window.
  void loadUrl(const QString &url);
  // Toggles full screen (the size arguments are not used).
  void WebBrowserFullscreen(int width, int height);
  // Toggles the developer-tools window.
  void openDevTools();
  // Centres the window on the screen that holds the mouse pointer.
  void moveToCursorScreen();

  bool isPageOpen() const { return pageOpen; }
  bool isFullScreenMode() const { return fullScreenMode; }
  const QString &currentPageUrl() const { return currentUrl; }
  QWebEngineView *view() const { return webView; }
  QWidget *devTools() const;

signals:
  void onWebEngineClosed();

protected:
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void setupUi();

  QWebEngineView *webView;
  bool fullScreenMode = false;
  bool pageOpen = false;
  QWebEngineView *devToolsView = nullptr;
  QString currentUrl;
};
