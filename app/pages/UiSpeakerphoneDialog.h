#pragma once

#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "PageSupport.h"

class IfSpeakerPhone;
class QLabel;
class QMessageBox;
class QPushButton;

// Tests a speakerphone: a tone, a ten-second recording from the device and
// its playback, with a level meter while recording. The same dialog saves a
// device's audio self-test dump into a ".dat" file.
class UiSpeakerphoneDialog : public QDialog {
  Q_OBJECT
public:
  UiSpeakerphoneDialog(QWidget *parent, QString device, QString deviceName);
  ~UiSpeakerphoneDialog() override;

  // Asks where a dump goes (parent, start folder); empty when cancelled.
  // Replaceable, so the dump runs without a person at the chooser.
  static std::function<QString(QWidget *, const QString &)> chooseDumpFile;
  // The dump's wait message, then its result message, while either is up.
  static QPointer<QMessageBox> dumpMessage;
  // The dialog whose dump the device is taking the start of (the answer
  // goes to its own service, and with it).
  static QPointer<UiSpeakerphoneDialog> dumpStarter;

  QString recordingFile() const;

  IfSpeakerPhone *speakerPhone = nullptr;
  QTimer waitTimer;
  QTimer dumpTimeoutTimer;
  QTimer countDownTimer;
  QString deviceName;
  int remainingSeconds = 0;
  bool speakerphoneStatus = false;

public slots:
  void on_finishButton_clicked();
  void on_startButton_clicked();
  void on_dumpButton_clicked(int deviceIndex);
  void onWaitTimerTick();
  void onRecordFinish();
  void onPlayFinish();
  void onDumpFinish();
  void onDumpRec();
  void onUpdateVolume(int level);
  void onResetStyleSheet();
  void onSignalLanguage(int language);
  void onSetSpeakerphoneStatus(bool status);
  void on_audioDumpLabel_linkActivated(QString link);

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  // The wait message once the device took the dump's start, or the failure.
  void showDumpStarted(int result);
  void warnUnplugged();
  void startRecordingOrWarn(bool connected);
  void finishDump(bool timedOut);

  // The device tested, by unique id; its connection count is read on its worker.
  pagesupport::DeviceExchanges device;
  // The test and the dump the user asked: the test's failure is told only
  // while it is the newest, once.
  pagesupport::AskedActions asked;
  pagesupport::AskedActions::Ticket started;
  QTemporaryDir recordDir;
  QString dumpFile;
  QLabel *pictureLabel = nullptr;
  QLabel *instructionLabel = nullptr;
  QLabel *volumeLabel = nullptr;
  QLabel *audioDumpLabel = nullptr;
  QPushButton *startButton = nullptr;
  QPushButton *finishButton = nullptr;
};
