#pragma once

#include <QWidget>

class IfBluetooth;
class QLabel;

// The speech bubble beside the diagnostic page's info button: the Bluetooth
// device the current device is connected to and its remembered devices.
class UiInfoForm : public QWidget {
  Q_OBJECT
public:
  explicit UiInfoForm(QWidget *parent = nullptr);
  ~UiInfoForm() override;

  // Reads the Bluetooth state of the device and rebuilds the text.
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
  int language = 0;
};
