#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "IfFirmwareDownloader.h"
#include "PageSupport.h"

class IfBluetooth;
class IfCamera;
class IfDiagnostic;
class UiAutoTuneDialog;
class UiBluetoothDialog;
class UiBluetoothPlusDialog;
class UiBluetoothTamberDialog;
class UiInfoTamberForm;
class UiPresentDialog;
class UiSpeakerphoneDialog;
class IfPhone;
class IfSpeakerPhone;
class QDialog;
class QLabel;
class QPushButton;
class UiInfoForm;
class UiResetPasswordDialog;
class UiFirmwareUpdateDialog;

// Registers the diagnostic pictures (connection pictures, the status
// strip's icons), which are built into this static library; the page and
// the status strip do so themselves. Calling again does nothing.
void initDiagnosticPictures();

// The device counts behind the device-status picture of the current device.
struct DeviceStatusCounts {
  QString deviceName;
  int speakerphoneSlots = 0;
  int microphoneSlots = 0;
  int speakerphoneCount = 0;
  int microphoneCount = 0;
};

// The diagnostic page of the camera window: versions, serial number and
// address of the current device, its connection picture, the buttons its
// model offers, and the troubleshooting bundle. It also answers the remote
// manager's device-status, device-count and log requests.
class UiDiagnosticForm : public QWidget {
  Q_OBJECT
public:
  explicit UiDiagnosticForm(QWidget *parent = nullptr);
  ~UiDiagnosticForm() override;

  // The command executor, set by the camera window; the page only connects
  // its update dialog to it.
  QObject *cmsManager = nullptr;

  QString deviceName() const { return currentName; }
  QString deviceUniqueId() const { return devicePath; }
  const DeviceStatusCounts &deviceStatusCounts() const { return statusRecord; }
  // The style sheet of the connection picture ("" for none).
  QString connectionPicture() const;

  // The test dialogs the buttons opened last (each click makes a new one).
  UiSpeakerphoneDialog *speakerphoneDialog() const { return testDialog; }
  UiPresentDialog *presentDialog() const { return presentTestDialog; }
  QDialog *bluetoothDialog() const;
  UiInfoTamberForm *infoTamber() const { return infoTamberForm; }

  // The settings key of the driver page; its default is the vendor's page
  // for this platform's drivers.
  static QString displayLinkPage();
  UiFirmwareUpdateDialog *firmwareDialog() const { return updateDialog; }

signals:
  void testCamera();
  void captureCamera(QString path);
  void resetStyleSheet();
  void signalLanguage(int language);
  void ispReboot(bool booting);
  void changeCameraState(bool enable);
  void switchToSettings();
  void saveSettings(QString fileLocation);
  void ispCompleted();
  void setSpeakerphoneStatus(bool status);
  void setPresentState(int state);

public slots:
  void onUpdateAudioUi();
  void onCheckBatteryStatus();
  void onUpdateUiContent();
  void onChangeDevice(QString name, QString devicePath);
  void onResetStyleSheet();
  void scaleUpdateWidgets();
  void onSignalLanguage(int language);
  void onChangePosition(int posX, int posY);
  void onSetRebooting(bool rebooting);
  // Builds "TroubleShooting.zip" in fileDir and copies it to Downloads, or
  // with devOnly (and a zudId of 0 or more) writes only the device's own log
  // into fileDir. A negative zudId stands for the current device.
  void onSaveLog(QString fileDir, bool savePic, bool devOnly = false, int zudId = 0);
  void onRemoteISP(int running);
  // The remote manager's requests: the page's current device is read on
  // its worker, its picture refreshed, and `done` called on this thread
  // with the device-status picture's path, or with the speakerphone and
  // microphone counts; "", or read false, when the device refused the work.
  void onGetDeviceStatus(std::function<void(QString imagePath)> done);
  void onGetDeviceCount(std::function<void(bool read, int speakerphones, int microphones)> done);
  void onUpdateDeviceSuffix(bool suffixExisted, QString suffix);

private slots:
  void on_testCameraButton_clicked();
  void on_testSpeakerphoneButton_clicked();
  void on_testBluetoothButton_clicked();
  void on_testPresentButton_clicked();
  void on_infoTamberButton_clicked();
  void on_getProcessButton_clicked();
  void on_infoButton_clicked();
  // A fresh reset-password dialog each time; the previous one goes.
  void on_resetPasswordButton_clicked();
  // The firmware dialog, made on first use: checks the update list of the
  // current device, or says that no device is there.
  void on_updateButton_clicked();
  // The display adapter vendor's driver page, in the default browser.
  void on_displayLinkButton_clicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildWidgets();
  QRect scaled(const QRect &base) const;
  void place(QWidget *widget, const QRect &base);
  // The test and information buttons of the current model.
  void placeTestButtons();
  // A TL46+'s Bluetooth test, by the support its content read gave (-1: none).
  void placeBluetoothTest(int support);
  void applyWideButtonStyle();
  void setPicture(const QString &name);
  // What the troubleshooting bundle reads of its device, on the device's worker.
  struct LogFacts;
  static void readLogFacts(LogFacts &facts, IfDiagnostic &diagnostic, IfCamera &camera);
  void writeResultFile(const QString &path, const LogFacts &facts);
  void writePeopleCounting(const QString &folder, const LogFacts &facts);
  // Runs `work` on the worker of the device at `index` and waits for
  // it, up to kPageStepWaitMs; false when the device refused it or it did
  // not end in time. Only for a collection off the page's thread.
  bool onDeviceWorker(int index, const std::function<void()> &work);
  // Runs a step of a collection on the page's thread and waits for it, up
  // to kPageStepWaitMs.
  void onPageThread(const std::function<void()> &step);
  static constexpr int kPageStepWaitMs = 60000;
  // A little more than the window's wait for a snapshot's picture.
  static constexpr int kSnapshotWaitMs = 10500;
  static int usbType();

  QLabel *connectionLabel = nullptr;
  QLabel *connectionMessageLabel = nullptr;
  QLabel *serialNumberLabel = nullptr;
  QLabel *swVersionLabel = nullptr;
  QLabel *fwVersionLabel = nullptr;
  QLabel *speakerVersionLabel = nullptr;
  QLabel *zudVersionLabel = nullptr;
  QLabel *updateLabel = nullptr;
  QLabel *ipAddressLabel = nullptr;
  QPushButton *testCameraButton = nullptr;
  QPushButton *testSpeakerphoneButton = nullptr;
  QPushButton *getProcessButton = nullptr;
  QPushButton *infoButton = nullptr;
  QPushButton *testBluetoothButton = nullptr;
  QPushButton *testPresentButton = nullptr;
  QPushButton *updateButton = nullptr;
  QPushButton *displayLinkButton = nullptr;
  QPushButton *resetPasswordButton = nullptr;
  QPointer<UiResetPasswordDialog> resetPasswordDialog;
  UiFirmwareUpdateDialog *updateDialog = nullptr;
  bool updateDialogNeedsScale = false;
  QPushButton *infoTamberButton = nullptr;

  IfFirmwareDownloader downloader;
  // Shared with the refresh's and the bundle's work on a device's worker.
  std::shared_ptr<IfCamera> camera;
  UiInfoForm *infoForm = nullptr;
  IfBluetooth *bluetooth;
  UiSpeakerphoneDialog *testDialog = nullptr;
  UiPresentDialog *presentTestDialog = nullptr;
  UiBluetoothDialog *bluetoothTestDialog = nullptr;
  UiBluetoothPlusDialog *bluetoothPlusDialog = nullptr;
  UiBluetoothTamberDialog *bluetoothTamberDialog = nullptr;
  UiInfoTamberForm *infoTamberForm = nullptr;

  DeviceStatusCounts statusRecord;
  QTimer refreshTimer;
  QString currentName;
  QString devicePath;
  QString deviceSuffix;
  bool firmwareKnown = false;
  bool styleReset = false;
  bool largeLayout = false;
  bool batteryWarned = false;
  bool rebooting = false;
  bool remoteIspRunning = false;
  bool speakerphoneConnected = false;
  int language = 0;
  // Where the camera window is; the presentation test dialog opens beside it.
  int anchorX = 0;
  int anchorY = 0;
  int versionRowCount = 0;
  // What the page shows of the current device, read on its worker.
  struct DeviceContent {
    QString firmware;
    bool partsRead = false;
    QString cameraPart;
    QString speakerPart;
    QString serialNumber;
    int bluetoothSupport = -1;  // a TL46+'s; -1 when not read
  };
  void showContent(const DeviceContent &content);
  // The page's device (the window's current device, by unique id): the
  // battery poll and the test buttons' first reads run on its worker, and an
  // answer for a device the page no longer shows is dropped.
  pagesupport::DeviceExchanges pageDevice;
  enum Poll { BatteryPoll };
  void showBattery(int level, int status);
  pagesupport::DeviceRefresh contentRefresh;

  // The connection picture's refresh: which reads and layout the current
  // device's model takes, what they read on the device's worker, and the
  // widgets and status record made of that on this thread.
  enum class AudioModel;
  struct DeviceFacts;
  static AudioModel audioModelOf(const QString &name, bool firmwareKnown);
  static DeviceFacts readDeviceFacts(AudioModel model, const QString &name, const QString &suffix,
                                     const std::shared_ptr<IfCamera> &camera);
  void applyDeviceFacts(const DeviceFacts &facts);
  // Reads the current device (after the content read asked before it has
  // been shown, so the model is known) and shows what it read, unless the
  // page's device changed meanwhile; then `done` with the facts, or with
  // none when the device refused the work. Returns at once.
  void refreshDeviceFacts(std::function<void(const DeviceFacts *)> done);
  // Counts the refreshes asked for; only the newest one's facts are shown.
  quint64 factsAsked = 0;
  // The page's own refresh of the connection picture is under way.
  bool factsPollOwed = false;
};
