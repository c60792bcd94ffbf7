#pragma once

#include <QDialog>
#include <QTimer>

#include "PageSupport.h"

class IfBluetooth;
class QLabel;
class QMovie;
class QPushButton;

// What both Bluetooth pairing tests share: the facade, the pairing animation
// shown for the length of a manual pairing window, and the three timers (the
// window, the once-a-second pairing check and the paired-device refresh).
// The test talks to one device, by unique id (the window's device until the
// opener names one), each exchange on that device's worker; a tick while the
// previous one is still owed asks nothing.
class UiBluetoothPairingDialog : public QDialog {
  Q_OBJECT
public:
  ~UiBluetoothPairingDialog() override;

  // The caller's facade; not owned.
  void setBluetooth(IfBluetooth *facade) { bluetooth = facade; }
  void setPairedDeviceName(QString name);
  // The device the test talks to.
  void setDevice(const QString &uniqueId) { device.show(uniqueId); }
  QString deviceUniqueId() const { return device.uniqueId(); }

  QTimer pairTimer;
  QTimer checkTimer;
  QTimer stateTimer;
  int lastState = -1;
  bool styleReset = false;
  int language = -1;

public slots:
  void onPairTimerTick();
  void onCheckTimerTick();
  void onSignalLanguage(int value) { language = value; }

protected:
  // `channel`: the facade's mode the test speaks on.
  UiBluetoothPairingDialog(QWidget *parent, int channel);
  // Shows the animation and, once the device accepted, runs the window; a
  // refusal fails the user's `action` (a manual pairing, or the clear it
  // follows).
  void startManualPairing(int windowMs, const pagesupport::AskedActions::Ticket &action);
  // Stops the timers and drops the answers still to come.
  void stopTimers();
  // Closes the dialog without going through reject() again.
  void closeAsAbort();
  bool isAborting() const { return aborting; }

  IfBluetooth *own = nullptr;
  IfBluetooth *bluetooth = nullptr;
  pagesupport::DeviceExchanges device;
  // What the user asked of the test, for its failure boxes.
  pagesupport::AskedActions asked;
  const int channel;
  enum Poll { StatePoll, CheckPoll };
  QMovie *movie = nullptr;
  QLabel *currentFirstDeviceLabel = nullptr;
  QLabel *bluetoothPairingLabel = nullptr;
  QPushButton *manualButton = nullptr;
  QPushButton *abortButton = nullptr;

private:
  bool aborting = false;
};

// The Bluetooth pairing test of a device with a radio on the camera
// channel: the paired device, the four it remembers, a manual pairing with a
// 60-second window and clearing the pairing memory; refreshed every second.
class UiBluetoothDialog : public UiBluetoothPairingDialog {
  Q_OBJECT
public:
  explicit UiBluetoothDialog(QWidget *parent = nullptr);

  void setRememberedDevices(QString first, QString second, QString third, QString fourth);

public slots:
  void onStateTimerTick();
  void onResetStyleSheet() { styleReset = true; }
  void on_manualButton_clicked();
  void on_clearButton_clicked();
  void on_abortButton_clicked();
  void on_clearButton_pressed();
  void on_clearButton_released();
  void on_abortButton_pressed();
  void on_abortButton_released();
  void on_manualButton_pressed();
  void on_manualButton_released();
  // Closing the window ends the test as Abort does: nothing polls a hidden dialog.
  void reject() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLabel *remembered[4] = {};
  QPushButton *clearButton = nullptr;
};

// The Bluetooth pairing test of the TL46+ on the speakerphone channel: a
// manual pairing with a two-minute window and up to two paired devices.
class UiBluetoothPlusDialog : public UiBluetoothPairingDialog {
  Q_OBJECT
public:
  explicit UiBluetoothPlusDialog(QWidget *parent = nullptr);

public slots:
  void onStateTimerTick();
  void onResetStyleSheet();
  void on_manualButton_clicked();
  void on_abortButton_clicked();
  void on_manualButton_pressed();
  void on_manualButton_released();
  void on_abortButton_pressed();
  void on_abortButton_released();
  // Closing the window ends the test as Abort does, which also puts the
  // facade back on the camera channel for the next test.
  void reject() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLabel *currentSecondDeviceLabel = nullptr;
};
