#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "PageSupport.h"

class IfCamera;
class IfPhone;
class QLabel;
class QPushButton;

// "Change Binding": picks the camera button (1, 2 or 3) of the hand-held
// remote control that drives the current camera and writes it to the camera
// and, for models with a speakerphone function, to that function too. The
// PTZ panel creates, wires, places and shows it. Its reads and writes run on
// the current device's worker.
class UiCameraSelectDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiCameraSelectDialog(QWidget *parent = nullptr);
  ~UiCameraSelectDialog() override;

  // The binding message last shown.
  QString message() const { return bindingMessage; }

signals:
  // The binding just written, 1-based.
  void setSelectedCameraID(int camera);
  // Save was refused: the remote control in use drives only camera 1.
  void showAttentionDialog();

public slots:
  void on_cameraOneButton_clicked();
  void on_cameraTwoButton_clicked();
  void on_cameraThreeButton_clicked();
  void on_saveButton_clicked();
  void on_abortButton_clicked();
  void onSetCameraSelectID(int camera);
  void onSetCurrentDevice(QString device);
  void onResetCameraSelectID();
  void onResetStyleSheet() {}
  void onSignalLanguage(int) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void choose(int index);
  void showBinding(int camera);
  enum SaveOutcome { Saved, NeedsAttention, NotSaved };
  static SaveOutcome saveOn(IfCamera &camera, IfPhone &phone, const QString &device, int index);

  QLabel *cameraSelectLabel;
  QPushButton *cameraButtons[3];
  std::shared_ptr<IfCamera> camera;
  std::shared_ptr<IfPhone> phone;
  QString bindingMessage;
  QString currentDevice;
  int cameraSelectID = -1;
  int selectedIndex = -1;
  // Save and Reset, for their failure boxes.
  pagesupport::AskedActions asked;
};

// "Attention Needed": the remote control in use only drives a camera bound to
// camera 1; offers to reset the binding to 1 or to cancel.
class UiAttentionDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiAttentionDialog(QWidget *parent = nullptr);

signals:
  void resetCameraSelectID();
  void dialogClose();

public slots:
  void on_resetButton_clicked();
  void on_cancelButton_clicked();
  void onSetCurrentDevice(QString device);
  void onResetStyleSheet();
  void onSignalLanguage(int) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLabel *labels[4];  // label_2, label_3, label_5, resetPromptLabel
  QLabel *resetPromptLabel;
  QPushButton *resetButton;
  QPushButton *cancelButton;
};
