#pragma once

#include <QDialog>

#include "IfIniSettings.h"

class QLineEdit;
class QPushButton;

// Asks for a network camera that serves its video over RTSP: its IP address
// and, optionally, an account and a password. OK builds the camera's stream
// address, stores it (the password part sealed with the settings cipher) and
// hands it to the camera window; the dialog always ends as rejected.
class UiVStreamDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiVStreamDialog(QWidget *parent = nullptr);

  // The stream address of a camera: "rtsp://account:password@ip/live_st1",
  // or "rtsp://ip/live_st1" without an account.
  static QString streamUrl(const QString &ip, const QString &account, const QString &password);

  QLineEdit *ipLineEdit = nullptr;
  QLineEdit *accountLineEdit = nullptr;
  QLineEdit *passwdLineEdit = nullptr;
  QPushButton *okButton = nullptr;
  QPushButton *cancelButton = nullptr;

signals:
  void setStreamURL(const QString &url, bool fromStore);

public slots:
  void on_okButton_clicked();
  void on_cancelButton_clicked();

private:
  void fillFromStoredUrl();
  IfIniSettings settings;
};
