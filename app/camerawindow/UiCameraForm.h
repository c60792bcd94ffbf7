#pragma once

class GLWidget;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The widgets of the camera window's own form, addressed by their object
// names: header with logo, device drop-down and buttons, the live preview
// with its labels, the tool-bar area and the page area.
struct UiCameraForm {
  QVBoxLayout *verticalLayout = nullptr;
  QWidget *widgetHeader = nullptr;
  QLabel *logoLabel = nullptr;
  QPushButton *cameraButton = nullptr;
  QComboBox *comboDevice = nullptr;
  QPushButton *questionButton = nullptr;
  GLWidget *widgetLive = nullptr;
  QLabel *labelNoVideoText = nullptr;
  QLabel *labelNoVideo = nullptr;
  QLabel *labelMessage = nullptr;
  QPushButton *fullScreenButton = nullptr;
  QWidget *widgetToolbar = nullptr;
  QVBoxLayout *widgetToolbarLayout = nullptr;
  QWidget *widgetSetting = nullptr;
  QVBoxLayout *widgetSettingLayout = nullptr;

  // Builds the form into window (object name "UiCamera"), then connects
  // the window's on_<object>_<signal> slots by name.
  void setupUi(QWidget *window);

  // The page area's backgrounds: "white", "rcOpen", "rcClose", "rcOpenDown",
  // "rcCloseDown".
  void showSettingBackground(const char *background);
  // The tool-bar area's strip: the picture of "PTZ", "Settings" or
  // "Diagnostic Utility" on white, or the plain blue strip (nullptr).
  void showToolbarStrip(const char *strip);
};
