#pragma once

#include <QString>
#include <QWidget>

// The Bluetooth device-list page. Scanning is not built yet.
class UiSettingListForm : public QWidget {
  Q_OBJECT
public:
  explicit UiSettingListForm(QWidget *parent = nullptr) : QWidget(parent) {}

signals:
  void switchToUnpairedStatus();
  void pairDevice(QString name, QString address);

public slots:
  void onSendScanDevice(QString, QString) {}
  void onClearBtDeviceList() {}
};
