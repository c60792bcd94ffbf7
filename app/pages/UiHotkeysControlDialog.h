#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// "Hotkey Control": the read-only list of the keyboard shortcuts of the PTZ
// panel. The third row names backlight control or WDR and the smart-framing
// row shows only for the models that have it. The settings page owns it.
class UiHotkeysControlDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiHotkeysControlDialog(QWidget *parent = nullptr);

public slots:
  void onResetStyleSheet() {}
  // The texts are set once at construction.
  void onSignalLanguage(int) {}
  // The model word of the current device ("RH63", "TL46+", ... or "NOTRH45").
  void onSetCurrentDevice(QString model);
  void on_closeButton_clicked();

private:
  QLabel *blcLabel;
  QLabel *blcKeyLabel;
  QLabel *autoFrameLabel;
  QLabel *autoFrameKeyLabel;
  QFrame *lastLine;
  QPushButton *closeButton;
};
