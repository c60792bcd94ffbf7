#pragma once

#include <QDialog>
#include <QTimer>
#include <QWidget>

class IfBluetooth;
class QLabel;
class QPushButton;

// The translucent panel of the diagnostic page that names the TL47's
// paired device.
class UiInfoTamberForm : public QWidget {
  Q_OBJECT
public:
  explicit UiInfoTamberForm(QWidget *parent = nullptr);
  ~UiInfoTamberForm() override;

  void updatePairedDevices(QString deviceName);

  IfBluetooth *bluetooth = nullptr;
  bool styleReset = false;
  int language = -1;

public slots:
  void onResetStyleSheet() { styleReset = true; }
  void onSignalLanguage(int value) { language = value; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QLabel *infoTamberLabel = nullptr;
};

// The TL47's Bluetooth test: the paired device with its unpairing, or a
// pairing prompt that keeps a manual pairing open in two-minute windows
// until a device pairs.
class UiBluetoothTamberDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiBluetoothTamberDialog(QWidget *parent = nullptr);
  ~UiBluetoothTamberDialog() override;

  void setPairingState(int state) { pairingState = state; }
  void startPairing();
  void setPairedDeviceName(QString name);

  IfBluetooth *bluetooth = nullptr;
  QTimer pairTimer;
  QTimer checkTimer;
  int pairingState = -1;
  bool styleReset = false;
  int language = -1;

public slots:
  void onResetStyleSheet() { styleReset = true; }
  void onSignalLanguage(int value) { language = value; }
  void onPairTimerTick();
  void onCheckTimerTick();
  void on_unpairButton_clicked();
  void on_confirmButton_clicked();
  void on_cancelButton_clicked();
  // Closing the window stops the pairing windows: nothing keeps the device
  // in pairing behind a hidden dialog.
  void reject() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  enum View { None, Prompt, PairedView, Confirm };
  void showView(View view);
  // Reads the state on the speakerphone channel; false when the read fails.
  bool readState(int *state);

  QLabel *promptLabel = nullptr;
  QLabel *pairedDevicePromptLabel = nullptr;
  QLabel *pairedDeviceLabel = nullptr;
  QLabel *unpairPromptLabel = nullptr;
  QPushButton *unpairButton = nullptr;
  QPushButton *confirmButton = nullptr;
  QPushButton *cancelButton = nullptr;
};
