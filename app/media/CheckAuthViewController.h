#pragma once

#include <QWidget>

// The approval view shown while the user has not yet approved the virtual
// devices' services. The window that shows it belongs to the application
// services.
class CheckAuthViewController : public QWidget {
  Q_OBJECT
public:
  static CheckAuthViewController *shared();

  bool panelIsOpening() const { return isVisible(); }
  // Both the camera service and the camera extension are enabled; never in
  // this build, which has no camera extension.
  bool isAuthAllApproved() const { return false; }

private:
  CheckAuthViewController() = default;
};
