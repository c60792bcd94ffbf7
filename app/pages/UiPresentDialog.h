#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

#include "PageSupport.h"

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
// It talks to one device, by unique id (the window's device until the
// opener names one), on that device's worker: the dialog shows what it has
// until an answer comes, and a poll tick while the previous one is owed
// asks nothing.
class UiPresentDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiPresentDialog(QWidget *parent = nullptr);
  ~UiPresentDialog() override;

  void setDevice(const QString &uniqueId) { device.show(uniqueId); }
  QString deviceUniqueId() const { return device.uniqueId(); }
  // Reads the source and the signals again and shows them.
  void updatePresentInfo();

  QTimer pollTimer;
  int currentSource = 1;
  int language = 0;
  // What the user asked of the test (its start, which the opener asks, and
  // each source switch), for its failure boxes.
  pagesupport::AskedActions asked;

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
  struct Signal {
    bool read = false;
    QString name;
    unsigned width = 0;
    unsigned height = 0;
    int frameRate = 0;
  };
  struct Reading {
    // Whether the write before the reads (if any) was taken.
    bool written = true;
    bool sourceRead = false;
    int source = 0;
    Signal input;
    Signal output;
  };
  // On the worker: `write` first (when given), then the source and the
  // signals, as the dialog shows them; `source` is shown when the source
  // cannot be read.
  static Reading read(const std::function<int()> &write, int source);
  // Posts a refresh (after `write`); a poll is not posted while one is owed.
  void refresh(const std::function<int()> &write, bool poll);
  void showReading(const Reading &reading);
  void updateSourcePicture();
  void setButtonImage(QPushButton *button, const char *image);

  pagesupport::DeviceExchanges device;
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
