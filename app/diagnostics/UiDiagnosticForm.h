#pragma once

#include <QString>
#include <QWidget>

class UiCMSManager;

// The camera diagnostic page. Its tests, log collection and status picture
// are not built yet: it keeps the device it speaks of, and its getters
// answer nothing (the values they fill stay as they were).
class UiDiagnosticForm : public QWidget {
  Q_OBJECT
public:
  explicit UiDiagnosticForm(QWidget *parent = nullptr) : QWidget(parent) {}

  // The command executor; the camera window sets it.
  UiCMSManager *cmsManager = nullptr;

  QString deviceName() const { return currentName; }
  QString deviceUniqueId() const { return currentUniqueId; }

signals:
  void changeCameraState(bool on);
  void captureCamera(QString folder);
  void ispReboot(bool rebooting);
  void testCamera();
  void switchToSettings();
  void saveSettings(QString path);
  void ispCompleted();

public slots:
  void onChangeDevice(QString name, QString uniqueId) {
    currentName = name;
    currentUniqueId = uniqueId;
  }
  void onUpdateUiContent() {}
  void onGetDeviceStatus(QString *) {}
  void onGetDeviceCount(int *, int *) {}
  void onRemoteISP(int) {}
  void onSaveLog(QString, bool, bool, int) {}
  void onResetStyleSheet() {}
  void onSignalLanguage(int) {}
  void onChangePosition(int, int) {}
  void onSetRebooting(bool) {}
  void onUpdateDeviceSuffix(bool, QString) {}

private:
  QString currentName;
  QString currentUniqueId;
};
