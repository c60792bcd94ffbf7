#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

// The presentation switch of the master device: its diagnostic mode, the
// input source (0 the KD41 camera, 1 HDMI input, 2 Miracast input) and the
// HDMI input and output records.
class IfPresent {
public:
  int startDiagnostic();
  int stopDiagnostic();
  int getSource(unsigned *source);
  int setSource(int source);
  int getHdmiInputInfo(char name[32], unsigned *width, unsigned *height, int *frameRate);
  int getHdmiOutputInfo(char name[32], unsigned *width, unsigned *height, int *frameRate);

private:
  int readInfo(int statusBit, int selector, char name[32], unsigned *width, unsigned *height, int *frameRate);
};

// Shows the active source and the HDMI signals, and switches the source.
class UiPresentDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiPresentDialog(QWidget *parent = nullptr);
  ~UiPresentDialog() override;

  void updatePresentInfo();

  QTimer pollTimer;
  IfPresent *present = nullptr;
  int currentSource = 1;
  int language = 0;

public slots:
  void on_toggleButton_clicked();
  void on_abortButton_clicked();
  void on_toggleButton_pressed();
  void on_toggleButton_released();
  void on_abortButton_pressed();
  void on_abortButton_released();
  void onSetPresentState(int state);
  void onCheckInfoTimer();
  void onResetStyleSheet();
  void onSignalLanguage(int language);
  // Closing the window ends the test as Abort does: the device leaves its
  // diagnostic mode and nothing polls it any more.
  void reject() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void updateSourcePicture();
  void setButtonImage(QPushButton *button, const char *image);

  char infoName[32] = {};
  unsigned infoWidth = 0;
  unsigned infoHeight = 0;
  int infoFrameRate = 0;
  bool aborting = false;
  QLabel *promptLabel = nullptr;
  QLabel *inputLabel = nullptr;
  QLabel *outputLabel = nullptr;
  QLabel *inputTitleLabel = nullptr;
  QLabel *inputInfoLabel = nullptr;
  QLabel *outputTitleLabel = nullptr;
  QLabel *outputInfoLabel = nullptr;
  QPushButton *toggleButton = nullptr;
  QPushButton *abortButton = nullptr;
};
