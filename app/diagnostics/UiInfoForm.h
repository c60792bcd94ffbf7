#pragma once

#include <QWidget>

#include "PageSupport.h"

class IfBluetooth;
class QLabel;

// The speech bubble beside the diagnostic page's info button: the Bluetooth
// device the current device is connected to and its remembered devices.
class UiInfoForm : public QWidget {
  Q_OBJECT
public:
  explicit UiInfoForm(QWidget *parent = nullptr);
  ~UiInfoForm() override;

  // The device whose Bluetooth state is shown, by unique id (the window's
  // device until named).
  void setDevice(const QString &uniqueId) { device.show(uniqueId); }
  // Reads the Bluetooth state of the device on its worker and rebuilds the
  // text when it answers.
  void updateInfo(const QString &deviceName);
  QString text() const;

public slots:
  void onResetStyleSheet() {}
  void onSignalLanguage(int value) { language = value; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QLabel *infoLabel;
  IfBluetooth *bluetooth;
  pagesupport::DeviceExchanges device;
  // The facade's channel: the speakerphone's once a device of it was shown.
  int channelMode = 0;
  int language = 0;
};
