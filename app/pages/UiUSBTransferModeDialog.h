#pragma once

#include <QDialog>

#include "IfIniSettings.h"

class QCheckBox;

// "USB Data Transfer Mode": asks whether the camera should switch to its
// other USB transfer mode and lets the user stop these offers for good. It
// only answers and stores the do-not-remind flag; the switch is the settings
// page's.
class UiUSBTransferModeDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiUSBTransferModeDialog(QWidget *parent = nullptr);

signals:
  // The user answered "Yes".
  void changeTransferMode();

public slots:
  void on_okButton_clicked();
  // Stores "No" (do not offer again) while ticked, "Yes" while clear.
  void on_remindCheck_toggled(bool checked);
  void on_cancelButton_clicked();

private:
  IfIniSettings iniSettings;
};
