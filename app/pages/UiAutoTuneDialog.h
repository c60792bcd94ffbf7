#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "PageSupport.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The full-size 3-2-1 bubble over the auto-tune dialog.
class UiCountDownForm : public QWidget {
  Q_OBJECT
public:
  explicit UiCountDownForm(QWidget *parent = nullptr);

  QLabel *secondLabel = nullptr;
  bool styleReset = false;

public slots:
  void onUpdateWaitSecond(int second);
  void onResetStyleSheet();

protected:
  void paintEvent(QPaintEvent *event) override;
};

// Asks to confirm, counts down three seconds, starts the speakerphone's
// auto-tune, shows its progress once a second and reports the end, too much
// noise or the removal of the speakerphone. Its exchanges run on the
// speakerphone's worker; a progress read is asked only when the one before
// has answered.
class UiAutoTuneDialog : public QDialog {
  Q_OBJECT
public:
  UiAutoTuneDialog(QWidget *parent, QString devicePath, QString deviceName);
  ~UiAutoTuneDialog() override;

  // A tuning whose progress stays still this long is given up.
  static constexpr int kStalledTicks = 60;

  UiCountDownForm *countDownForm = nullptr;
  QTimer waitTimer;
  QTimer checkTimer;
  bool styleReset = false;
  bool removalHandled = false;
  int waitTicks = 0;

signals:
  void updateWaitSecond(int second);
  void resetStyleSheet();
  void signalLanguage(int language);

public slots:
  void on_abortButton_clicked();
  void on_okButton_clicked();
  void onWaitTimerTick();
  void onCheckTimerTick();
  void onZivuRemoved();
  void onResetStyleSheet();
  void onSignalLanguage(int) {}
  void scaleCountDownDialogWidgets();
  void reject() override;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // Every way out tells the device to stop tuning.
  void stopAndReject();
  // The progress (and, at 100, the result) as read on the worker.
  void onProgress(unsigned value, bool resultRead, unsigned result);
  // A message that leaves the dialog once it is closed.
  void endWith(QMessageBox::Icon icon, const QString &title, const QString &text);

  pagesupport::DeviceExchanges device;

  QLabel *captionLabel = nullptr;
  QLabel *promptLabel = nullptr;
  QPushButton *abortButton = nullptr;
  QPushButton *okButton = nullptr;
  QProgressBar *autoTuneProgressBar = nullptr;
  unsigned lastProgress = 0;
  int stalledTicks = 0;
  bool rejecting = false;
};

// The master device's USB connection type (3: USB 3).
class UsbConnectionType {
public:
  // 0 with the byte stored through `type`; -1 leaves it untouched.
  int getUSBConnectionType(int *type);
};
