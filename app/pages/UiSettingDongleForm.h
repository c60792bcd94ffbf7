#pragma once

#include <QString>
#include <QWidget>

// The Bluetooth link-dongle page. Pairing is not built yet.
class UiSettingDongleForm : public QWidget {
  Q_OBJECT
public:
  explicit UiSettingDongleForm(QWidget *parent = nullptr) : QWidget(parent) {}

signals:
  void switchToDeviceList();
  void switchToPairingStatus();
  void updateDeviceSuffix(bool shown, QString suffix);
  void sendScanDevice(QString name, QString address);
  void clearBtDeviceList();

public slots:
  void onChangeDevice(QString, QString) {}
  void onSwitchToUnScanStatus() {}
  void onPairDevice(QString, QString) {}
};
