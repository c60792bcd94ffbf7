#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

// The installation step that lets the user choose whether the virtual camera
// is installed and enabled. The choice is written at once into the per-user
// virtual-camera settings ("virtual_installed", "virtual_enable"), keeping
// every other key; the main program reads it later.
class MyInstallerPane : public QDialog {
  Q_OBJECT
public:
  // Stores the default choice (yes) as soon as the step exists.
  explicit MyInstallerPane(QWidget *parent = nullptr);

  QString title() const;
  // The virtual-camera check box was clicked.
  void checkVZudInstall(bool checked);
  // Writes the two keys; false when the file could not be written (an
  // existing file that is not a settings file is left as it was).
  bool setVZudCanInstallToPlist();
  bool canInstallVZud() const { return canInstall; }

  QCheckBox *virtualZudCheckBox = nullptr;
  QCheckBox *mainAppCheckBox = nullptr;
  QLabel *descriptionLabel = nullptr;

private:
  bool canInstall = true;
};

// The same write without a window, for package scripts.
bool writeVirtualCameraChoice(bool install);
