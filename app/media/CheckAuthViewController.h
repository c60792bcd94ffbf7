#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// The approval window's content: one row for the virtual-camera service's
// registration and one for the camera extension, each with a button to the
// place where the user approves it, polled every second while shown. The
// window can be closed at any time, offers Done once both are approved and
// closes itself when both approvals are in.
class CheckAuthViewController : public QWidget {
  Q_OBJECT
public:
  static CheckAuthViewController *shared();

  bool panelIsOpening() const { return isOpening; }
  bool isAuthAllApproved() const { return isXpcEnabled && isExtEnabled; }

  // The poll's three steps.
  void startListeningXPCServiceStatus();
  void startListeningExtensionStatus();
  void updateButtonsDisplay();

  void openLoginItem();
  void openSystemPrivacyAuth();
  // Closes the window (the Done button; also called by other windows).
  void closeMessage();

  QPushButton *serviceButton() const { return xpcServiceAuthButton; }
  QPushButton *extensionButton() const { return extensionAuthButton; }
  QPushButton *completeButton() const { return doneButton; }

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  CheckAuthViewController();
  void loadView();
  void poll();

  bool isOpening = false;
  bool isXpcEnabled = false;
  bool isExtEnabled = false;
  QTimer *checkAuthTimer = nullptr;
  QLabel *informationText = nullptr;
  QPushButton *xpcServiceAuthButton = nullptr;
  QPushButton *extensionAuthButton = nullptr;
  QPushButton *doneButton = nullptr;
};
