#pragma once

#include <QWidget>

class QPushButton;

// The tool bar of ordinary use: the buttons that open the PTZ, settings and
// diagnosis pages. Button images and states are not built yet.
class UiOrdinaryToolBar : public QWidget {
  Q_OBJECT
public:
  explicit UiOrdinaryToolBar(QWidget *parent = nullptr);

  QPushButton *ptzButton() const { return ptz; }
  QPushButton *settingsButton() const { return settings; }
  QPushButton *diagnosisButton() const { return diagnosis; }

private:
  QPushButton *ptz;
  QPushButton *settings;
  QPushButton *diagnosis;
};

// The tool bar of the camera test mode.
class UiTestToolBar : public QWidget {
  Q_OBJECT
public:
  explicit UiTestToolBar(QWidget *parent = nullptr);

signals:
  void switchToSettings();
  void switchToPtz();
  void abortDiagnostic();

public slots:
  void onResetStyleSheet() {}
  void onSignalLanguage(int) {}
};
