#pragma once

#include <QDialog>
#include <QTimer>

class IfBluetooth;
class QLabel;
class QMovie;
class QPushButton;

// The Bluetooth pairing test of a device with a radio on the camera
// channel: the paired device, the four it remembers, a manual pairing with a
// 60-second window and clearing the pairing memory; refreshed every second.
class UiBluetoothDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiBluetoothDialog(QWidget *parent = nullptr);
  ~UiBluetoothDialog() override;

  // The caller's facade; not owned.
  void setBluetooth(IfBluetooth *facade) { bluetooth = facade; }
  void setPairedDeviceName(QString name);
  void setRememberedDevices(QString first, QString second, QString third, QString fourth);

  QTimer pairTimer;
  QTimer checkTimer;
  QTimer stateTimer;
  int lastState = -1;
  bool styleReset = false;
  int language = -1;

public slots:
  void onPairTimerTick();
  void onCheckTimerTick();
  void onStateTimerTick();
  void onResetStyleSheet() { styleReset = true; }
  void onSignalLanguage(int value) { language = value; }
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
  IfBluetooth *own = nullptr;
  IfBluetooth *bluetooth = nullptr;
  QMovie *movie = nullptr;
  QLabel *currentFirstDeviceLabel = nullptr;
  QLabel *bluetoothPairingLabel = nullptr;
  QLabel *remembered[4] = {};
  QPushButton *manualButton = nullptr;
  QPushButton *clearButton = nullptr;
  QPushButton *abortButton = nullptr;
  bool aborting = false;
};

// The Bluetooth pairing test of the TL46+ on the speakerphone channel: a
// manual pairing with a two-minute window and up to two paired devices.
class UiBluetoothPlusDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiBluetoothPlusDialog(QWidget *parent = nullptr);
  ~UiBluetoothPlusDialog() override;

  void setBluetooth(IfBluetooth *facade) { bluetooth = facade; }
  void setPairedDeviceName(QString name);

  QTimer pairTimer;
  QTimer checkTimer;
  QTimer stateTimer;
  int lastState = -1;
  bool styleReset = false;
  int language = -1;

public slots:
  void onPairTimerTick();
  void onCheckTimerTick();
  void onStateTimerTick();
  void onResetStyleSheet();
  void onSignalLanguage(int value) { language = value; }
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
  IfBluetooth *own = nullptr;
  IfBluetooth *bluetooth = nullptr;
  QMovie *movie = nullptr;
  QLabel *currentFirstDeviceLabel = nullptr;
  QLabel *currentSecondDeviceLabel = nullptr;
  QLabel *bluetoothPairingLabel = nullptr;
  QPushButton *manualButton = nullptr;
  QPushButton *abortButton = nullptr;
  bool aborting = false;
};
