#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The Bluetooth devices a scan of the link dongle found, newest first, one
// row each for the first twenty; a row's Pair button picks its device.
class UiSettingListForm : public QWidget {
  Q_OBJECT
public:
  static constexpr int kRows = 20;
  static constexpr int kRowHeight = 31;

  explicit UiSettingListForm(QWidget *parent = nullptr);

  QStringList scannedNames;
  QStringList scannedMacs;

signals:
  void switchToUnpairedStatus();
  void pairDevice(QString name, QString address);

public slots:
  void onSendScanDevice(QString name, QString mac);
  void onClearBtDeviceList();
  void on_cancelButton_clicked();
  void on_cancelButton_pressed();
  void on_cancelButton_released();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void hideRows();

  QWidget *contents = nullptr;
  QFrame *rows[kRows] = {};
  QLabel *rowLabels[kRows] = {};
  QPushButton *rowButtons[kRows] = {};
  QPushButton *cancelButton = nullptr;
};
