#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

// The camera window: the hub that creates and wires the device facades,
// pages and services of the main program. This build has its interface to
// the main window only; it shows no camera and opens no device.
class UiCamera : public QWidget {
  Q_OBJECT
public:
  // noWeb (the "-noweb" option) suppresses the start-up update check.
  UiCamera(QWidget *parent, bool noWeb);

  // Whether device web pages open in an app-mode browser window (true) or in
  // the embedded settings window (false).
  void setRunChromium(bool run);
  bool runChromium() const { return runChromiumFlag; }

  // True while the camera view is on.
  bool isCameraViewOn() const { return cameraViewOn; }
  // The model name of the current device; empty without a device.
  QString currentDeviceName() const { return {}; }

  // Reports the cameras' settings to usage analytics.
  void reportSettingsToBigData();
  void hidePopups();
  void exitFullScreen();
  // Stops the master device's audio play-through and the QUIC audio client.
  void stopMSQuic();

  // Asks whether the device settings page is open: emits getQW38SettingOpen()
  // (whose receiver answers through SetQW38SettingOpen) and returns the answer.
  bool queryQW38SettingOpen();

signals:
  void openLiveCamera(bool open, int height);
  void openLiveStartup(bool startup);
  void openLiveFullScreen(bool fullScreen, int height);
  void NotifyVideoUsedbyOthers();
  void NotifyRemoteAccess();
  void changeLanguage(int language, int country);
  void restoreFromTray();
  void remoteISP(int running);
  void openWebInWebEngine(QString url);
  void getQW38SettingOpen();
  void sigAddAudit(QString name, QString value, QString oldValue);
  void WebBrowserFullScreen();
  void setCoordinate(int, int, int, int);
  void setPTZNotify(float, float, float);
  void setMicPos(int, int, int, int);
  void sendCommand(int code, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant);

public slots:
  void onWindowClose();
  void onResetStyleSheet(int language);
  void onSignalLanguage(int language);
  void onChangePosition(int x, int y);
  void on_fullScreenButton_clicked();
  void onRefreshRemoteControlBackground();
  void SetQW38SettingOpen(bool open);

private:
  bool runChromiumFlag = false;
  bool cameraViewOn = false;
  bool qw38SettingOpen = false;
};
