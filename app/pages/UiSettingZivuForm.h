#pragma once

#include <QString>
#include <QWidget>

// The speakerphone settings page. Its settings are not built yet.
class UiSettingZivuForm : public QWidget {
  Q_OBJECT
public:
  explicit UiSettingZivuForm(QWidget *parent = nullptr) : QWidget(parent) {}

signals:
  void setFactoryDefault();

public slots:
  void onChangeDevice(QString) {}
  void onDeviceAdd() {}
  void onResetStyleSheet() {}
};
