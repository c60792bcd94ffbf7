#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "IfFirmwareDownloader.h"
#include "PageSupport.h"

class IfBluetooth;
class IfDiagnostic;
class IfPhone;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class UiAutoTuneDialog;
class UiFirmwareUpdateDialog;
class UiInfoForm;
class UiResetPasswordDialog;
class UiSpeakerphoneDialog;

// The diagnostic page of the speakerphone on USB: its connection picture
// for the model and the units chained to it, microphone, phone and
// power-bank status, level meters, versions and addresses, and the test,
// auto-tune, troubleshooting, firmware update and password reset tools.
class UiDiagnosticZivuForm : public QWidget {
  Q_OBJECT
public:
  explicit UiDiagnosticZivuForm(QWidget *parent = nullptr);
  ~UiDiagnosticZivuForm() override;

  // Asks for the folder of the troubleshooting bundle; empty when cancelled.
  // Replaceable, so the bundle can be made without a person at the chooser.
  static std::function<QString(QWidget *)> chooseFolder;

  // The picture of the last refresh ("" for none).
  QString connectionPicture() const;

  UiSpeakerphoneDialog *testDialog = nullptr;
  UiFirmwareUpdateDialog *updateDialog = nullptr;
  UiAutoTuneDialog *autoTuneDialog = nullptr;
  UiResetPasswordDialog *resetPasswordDialog = nullptr;
  UiInfoForm *infoForm = nullptr;
  IfFirmwareDownloader downloader;
  IfPhone *phone = nullptr;
  IfDiagnostic *diagnostic = nullptr;
  IfBluetooth *bluetooth = nullptr;
  // The command executor, set by the camera window; the page only connects
  // its update dialog to it, so that the agent follows the update.
  QObject *cmsManager = nullptr;
  QTimer refreshTimer;
  QMovie *powerBankMovie = nullptr;
  QString deviceName;
  QString devicePath;
  bool zivuPresent = false;
  bool styleReset = false;
  bool updateDialogRestylePending = false;
  bool largeLayout = false;
  bool speakerphoneStatus = false;
  int language = 0;
  int lastConnectionCount = -1;

signals:
  void captureCamera(QString folder);
  void zivuRemoved();
  void resetStyleSheet();
  void signalLanguage(int language);
  void setSpeakerphoneStatus(bool status);
  void ispReboot(bool rebooting);

public slots:
  void on_testSpeakerphoneButton_pressed();
  void on_testSpeakerphoneButton_released();
  void on_autoTuneSpeakerphoneButton_pressed();
  void on_autoTuneSpeakerphoneButton_released();
  void on_getProcessButton_pressed();
  void on_getProcessButton_released();
  void on_testSpeakerphoneButton_clicked();
  void on_autoTuneSpeakerphoneButton_clicked();
  void on_getProcessButton_clicked();
  void on_updateLabel_linkActivated(QString link);
  void onUpdateAudioUi(bool force);
  void onUpdateAudioUi();
  void onTimerUpdateAudioUi();
  void onUpdateExpansionZivuDiagnostic();
  void onUpdateUiContent();
  void onChangeDevice(QString name, QString path);
  // While the page shows, the current device changed or the page has just
  // been shown: what it shows of another device than the current one is
  // read again.
  void followCurrentDevice();
  void onResetStyleSheet();
  void scaleUpdateWidgets();
  void scaleTestSpeakerphoneDialogWidgets();
  void scaleUpdateDialogWidgets();
  void scaleAutoTuneDialogWidgets();
  void scaleInfoDialogWidgets();
  void onSignalLanguage(int language);
  void on_updateButton_pressed();
  void on_updateButton_released();
  void on_resetPasswordButton_pressed();
  void on_resetPasswordButton_released();
  void on_updateButton_clicked();
  void on_resetPasswordButton_clicked();
  void on_infoButton_clicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void showToolDialog(QWidget *dialog, void (UiDiagnosticZivuForm::*scale)(),
                      const std::function<void()> &beforeShow = {});
  void buildWidgets();
  void place(QWidget *widget, int x, int y, int w, int h);
  void setPicture(const QString &file);
  void layoutZivu61();
  void layoutZivu63();
  void showCommonRows(bool shown);
  // The rows of a page that knows no speakerphone: levels, tests, versions.
  void showRowsOfNoSpeakerphone();
  // The version and serial number read of the speakerphone `device` ("" for none).
  void showContent(const QString &device, const QString &fw, const QString &serialNumber);
  void setButtonImage(QPushButton *button, const char *image);
  bool writeResult(const QString &path);

  pagesupport::DeviceRefresh contentRefresh;
  // The speakerphone whose version the page shows ("" for none), and the
  // one its last refresh asked.
  QString contentDevice;
  QString askedDevice;
  QString picture;
  QLabel *connectionLabel = nullptr;
  QLabel *updateLabel = nullptr;
  QLabel *fwVersionLabel = nullptr;
  QLabel *swVersionLabel = nullptr;
  QLabel *zivuStatusLabel = nullptr;
  QLabel *powerBankLabel = nullptr;
  QLabel *phoneStatusLabel = nullptr;
  QLabel *micLabels[4] = {};
  QLabel *ipAddressLabel = nullptr;
  QLabel *serialNumberLabel = nullptr;
  QLabel *btMacLabel = nullptr;
  QLabel *speakerLabel = nullptr;
  QLabel *microphoneLabel = nullptr;
  QProgressBar *speakerProgressBar = nullptr;
  QProgressBar *microphoneProgressBar = nullptr;
  QPushButton *getProcessButton = nullptr;
  QPushButton *autoTuneSpeakerphoneButton = nullptr;
  QPushButton *testSpeakerphoneButton = nullptr;
  QPushButton *updateButton = nullptr;
  QPushButton *resetPasswordButton = nullptr;
  QPushButton *infoButton = nullptr;
};
