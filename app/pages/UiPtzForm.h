#pragma once

#include <QString>
#include <QWidget>

// The PTZ panel of the camera window. Its controls are not built yet; it
// offers the signals and slots the window wires.
class UiPtzForm : public QWidget {
  Q_OBJECT
public:
  explicit UiPtzForm(QWidget *parent = nullptr) : QWidget(parent) {}

signals:
  void finishDiagnostic();
  void openRemoteControl();
  void closeRemotecontrol();
  // remind is "No" while the remote-control reminder is off.
  void pressRemoteControl(QString remind);
  void switchWDR();

public slots:
  // Ends the window's test mode first; the page has no test widgets to hide.
  void onAbortDiagnostic() { emit finishDiagnostic(); }
  void onTestCamera() {}
  void onSetFactoryDefault() {}
  void onChangeDevice(QString, QString) {}
  void onResetStyleSheet() {}
  void onSignalLanguage(int) {}
  void onChangePosition(int, int) {}
  void onEnableCameraSelect(bool) {}
};
