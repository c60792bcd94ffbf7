#pragma once

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "PageSupport.h"

class IfBluetooth;
class QLabel;
class QPushButton;

// What the TL47's speakerphone channel tells of its pairing, read on the
// device's worker through `channel` as the caller set it up: the state and,
// once a device is paired (3), the first name the channel gives.
struct TamberPairing {
  bool read = false;
  int state = -1;
  bool nameRead = false;
  QString name;
};
TamberPairing readTamberPairing(IfBluetooth &channel);

// The translucent panel of the diagnostic page that names the TL47's
// paired device.
class UiInfoTamberForm : public QWidget {
  Q_OBJECT
public:
  explicit UiInfoTamberForm(QWidget *parent = nullptr);
  ~UiInfoTamberForm() override;

  // The device whose paired device is named, by unique id (the window's
  // device until named).
  void setDevice(const QString &uniqueId) { device.show(uniqueId); }
  // Asks the device on its worker; the text follows when it answers.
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
  pagesupport::DeviceExchanges device;
  // The facade's channel: the speakerphone's once a TL47 was shown.
  int channelMode = 0;
};

// The TL47's Bluetooth test: the paired device with its unpairing, or a
// pairing prompt that keeps a manual pairing open in two-minute windows
// until a device pairs. It talks to one device, by unique id (the window's
// device until the opener names one), on that device's worker; a check
// tick while the previous one is owed asks nothing.
class UiBluetoothTamberDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiBluetoothTamberDialog(QWidget *parent = nullptr);
  ~UiBluetoothTamberDialog() override;

  void setPairingState(int state) { pairingState = state; }
  // Goes on with the action the user asked last (the test's opening, which
  // its opener asks through `asked`): a failure is told as that action's.
  void startPairing();
  void setPairedDeviceName(QString name);
  void setDevice(const QString &uniqueId) { device.show(uniqueId); }

  IfBluetooth *bluetooth = nullptr;
  // What the user asked of the test, for its failure boxes.
  pagesupport::AskedActions asked;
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
  void startTimers();

  pagesupport::DeviceExchanges device;
  // The facade's channel: the speakerphone's once the state was asked.
  int channelMode = 0;

  QLabel *promptLabel = nullptr;
  QLabel *pairedDevicePromptLabel = nullptr;
  QLabel *pairedDeviceLabel = nullptr;
  QLabel *unpairPromptLabel = nullptr;
  QPushButton *unpairButton = nullptr;
  QPushButton *confirmButton = nullptr;
  QPushButton *cancelButton = nullptr;
};
