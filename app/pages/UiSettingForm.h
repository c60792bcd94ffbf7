#pragma once

#include <QString>
#include <QWidget>

class UiCamera;

// The device settings page of the camera window. Its settings are not built
// yet: it offers the signals and slots the window wires, and its getters
// answer nothing (the texts they fill stay empty).
class UiSettingForm : public QWidget {
  Q_OBJECT
public:
  UiSettingForm(QWidget *parent, UiCamera *) : QWidget(parent) {}

  // Sets the control with this object name to the value as the user would;
  // 1 when it was applied, 0 when no control takes it.
  int applySetting(const QString &, const QString &) { return 0; }

signals:
  void setFactoryDefault();
  void getEnableOpenGL();
  void setEnableOpenGL(int);
  void changeCameraState(bool);
  void setRebooting(bool);
  void switchToDiagnostic();
  void setStreamURL(QString, bool);

public slots:
  void onIspReboot(bool) {}
  void onGenerateSettingHtml(QString *) {}
  void onImportSettings(QString) {}
  void onFactoryDefault(int, int, int) {}
  // The master device's microphone mute: 0 unmutes, any other value mutes.
  void onSetMicMute(int mute);
  // Writes the master device's microphone mute state as a decimal number.
  void onGetMicMute(QString *mute);
  void onRemoveDevie() {}
  void onChangeDevice(QString) {}
  void onDeviceAdd() {}
  void onResetStyleSheet() {}
  void onGetOpenGLEnable(bool) {}
  void onSaveSettings(QString) {}
  void onSwitchWDR() {}
  void onIspCompleted() {}
};
