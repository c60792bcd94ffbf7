#pragma once

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// The widgets of the PTZ panel, built in code with the object names, places
// and pictures of its designer form.
struct Ui_UiPtzForm {
  QLabel *controlLabel = nullptr;
  QPushButton *controlUpButton = nullptr;
  QPushButton *controlLeftButton = nullptr;
  QPushButton *controlRightButton = nullptr;
  QPushButton *controlDownButton = nullptr;
  QPushButton *zoomInButton = nullptr;
  QPushButton *zoomOutButton = nullptr;
  QCheckBox *backLightCheck = nullptr;
  QPushButton *diagnosticButton = nullptr;
  QLabel *cameraSelectLabel = nullptr;
  QPushButton *bindingButton = nullptr;
  QLabel *backLightControlLabel = nullptr;
  QComboBox *backLightControlCombo = nullptr;
  QLabel *remoteControlLabel = nullptr;
  QPushButton *newRemoteControlButton = nullptr;
  QPushButton *oldRemoteControlButton = nullptr;
  QPushButton *remoteRemindButton = nullptr;
  QPushButton *smartFrameButton = nullptr;
  QPushButton *bluetoothButton = nullptr;

  // Builds the widgets on the page and binds its on_<name>_<signal> slots.
  void setupUi(QWidget *page);
  void retranslateUi(QWidget *page);
};
