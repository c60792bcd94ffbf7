#pragma once

#include <QDialog>
#include <memory>

class IfCamera;
class IfPhone;
class QLabel;
class QPushButton;

// Asks whether the web password of the current device goes back to the
// factory default and, on Confirm, sends the reset to the camera function and
// then to the speakerphone function, on that device's worker. The dialog
// closes once the device has taken the reset; a device that takes neither,
// does not answer or owes its budget already leaves the dialog open with a
// failure line. The diagnostic pages create a fresh one from their
// reset-password button and show it without waiting.
class UiResetPasswordDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiResetPasswordDialog(QWidget *parent = nullptr);

  // The factory-default web password the prompt names: the native setting
  // "Devices/FactoryWebPassword" of Vuri/Razoza, by default the maker's.
  static QString factoryPassword();

public slots:
  void on_cancelButton_clicked();
  void on_confirmButton_clicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QPushButton *confirm = nullptr;
  QLabel *failure = nullptr;
  // Shared with the reset under way, which may outlive the dialog.
  std::shared_ptr<IfCamera> camera;
  std::shared_ptr<IfPhone> phone;
};
