#pragma once

#include <QWidget>

class MessageViewController;
class VMicPrivatePathTest;
class QHBoxLayout;
class QVBoxLayout;

// The hidden developer window "Test Feature App": a scrolling column of
// sections of manual probes. This build has the column with its message
// pages; the probes of the other sections come with their own features.
class TestFeatureViewController : public QWidget {
  Q_OBJECT
public:
  static TestFeatureViewController *shared();
  // Whether the window is open.
  bool panelIsOpening() const { return isVisible(); }

  // The device index of the camera the PTZ probes drive; the device layer sets it.
  void setZudId(int id) { zudId = id; }
  int zudIdValue() const { return zudId; }

  // Opens the message page of a type unless it is open already; false when
  // it was open. The page and its messages persist between openings.
  bool openMessagePage(int messageType);
  MessageViewController *messagePage(int messageType) const;
  // The "Helper Service" section's check of the private microphone path.
  VMicPrivatePathTest *vmicPrivatePathTest() const { return vmicTest; }

private:
  TestFeatureViewController();
  // A section whose first row opens the message page of its type.
  void addMessageSection(const QString &title, const QString &button, int messageType);
  void addSeparator(const QColor &color);
  // The HID section's probes of the program's own web server.
  void addProbeRows();
  bool confirmReboot(const QString &deviceId);
  QHBoxLayout *addRow();

  QVBoxLayout *column;
  QList<MessageViewController *> pages;
  int zudId = 0;
  VMicPrivatePathTest *vmicTest = nullptr;
};
