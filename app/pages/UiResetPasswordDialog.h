#pragma once

#include <QDialog>

class IfCamera;
class IfPhone;
class QLabel;

// Asks whether the web password of the current device goes back to the
// factory default and, on Confirm, sends the reset to the camera function and
// then to the speakerphone function. The diagnostic pages create a fresh one
// from their reset-password button and show it without waiting.
class UiResetPasswordDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiResetPasswordDialog(QWidget *parent = nullptr);
  ~UiResetPasswordDialog() override;

  // The factory-default web password the prompt names: the native setting
  // "Devices/FactoryWebPassword" of Vuri/Razoza, by default the maker's.
  static QString factoryPassword();

public slots:
  void on_cancelButton_clicked();
  void on_confirmButton_clicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  IfCamera *camera;
  IfPhone *phone;
};
