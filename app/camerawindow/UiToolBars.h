#pragma once

#include <QToolBar>
#include <QToolButton>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

// A tool button painted by its style sheet only: no menu arrow is drawn even
// when it has a menu.
class BaseToolButton : public QToolButton {
  Q_OBJECT
public:
  explicit BaseToolButton(QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};

// A button of an image set: dir/name-up.png normal, -on hover, -dw checked
// and pressed, -un disabled. Not a widget itself: it owns the visible button
// (a child of the parent widget) and that button's action.
class UiToolButton : public QObject {
  Q_OBJECT
public:
  UiToolButton(const QString &text, const QString &imageDir, const QString &imageName, QWidget *parent);
  ~UiToolButton() override;

  static QString imageStyleSheet(const QString &dir, const QString &name);
  void setImage(const QString &dir, const QString &name);
  // A size below 1 takes the default 52 x 39.
  void setFixedSize(int width, int height);
  void setMenu(QMenu *menu);
  QString text() const { return buttonText; }

  QString buttonText;
  BaseToolButton *toolButton = nullptr;
  QAction *action = nullptr;

signals:
  void clicked();

public slots:
  void buttonclicked() { emit clicked(); }
  // The button shows no text: nothing changes on screen.
  void changeLanguageEvent() {}
};

// A tool bar that tells its buttons when the language changes.
class UiToolBar : public QToolBar {
  Q_OBJECT
public:
  explicit UiToolBar(QWidget *parent = nullptr);
  UiToolBar(const QString &title, QWidget *parent = nullptr);
  void addToolButton(UiToolButton *button);

signals:
  void sendChangeLanguage();

protected:
  void changeEvent(QEvent *event) override;
};

// The tool bar of ordinary use: PTZ, Settings and Diagnosis between spacers.
class UiOrdinaryToolBar : public UiToolBar {
  Q_OBJECT
public:
  // The bar is built without a parent; the strip's layout adopts it.
  explicit UiOrdinaryToolBar(QWidget *parent = nullptr);
  ~UiOrdinaryToolBar() override;

  UiToolButton *ptzButton = nullptr;
  UiToolButton *settingsButton = nullptr;
  UiToolButton *diagnosisButton = nullptr;
  UiToolButton *spaceButtons[4] = {};
};

// The tool bar of the camera test: "Back" and "Advanced Control" while the
// PTZ page shows, "PTZ Control" while the settings page does. A label acts
// as its arrow button and both light up together.
class UiTestToolBar : public QWidget {
  Q_OBJECT
public:
  explicit UiTestToolBar(QWidget *parent = nullptr);

  // The bar as a test starts: "Back" and "Advanced Control".
  void showPtzControls();

signals:
  void switchToSettings();
  void switchToPtz();
  void abortDiagnostic();

public slots:
  void on_toAdvButton_clicked();
  void on_toPtzButton_clicked();
  void on_backButton_clicked();
  void onResetStyleSheet();
  void onSignalLanguage(int language);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void resetLabelStyles();
  QPushButton *toAdvButton;
  QLabel *toAdvLabel;
  QPushButton *toPtzButton;
  QLabel *toPtzLabel;
  QPushButton *backButton;
  QLabel *backLabel;
};
