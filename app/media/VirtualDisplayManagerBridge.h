#pragma once

#include <QMutex>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>
#include <string>

namespace vuriscreen {
class VirtualDisplay;
}

// The share's virtual display as the Qt side sees it: created for a share,
// its bounds read by the capture and the pointer handler, and every change
// reported as screenConfigurationChanged(bounds, main width, main height).
class VirtualDisplayManagerBridge : public QObject {
  Q_OBJECT
public:
  static VirtualDisplayManagerBridge *instance();
  ~VirtualDisplayManagerBridge() override;

  // The display's bounds (left, top, right, bottom inclusive); the main
  // screen's when no display area could be made. Thread-safe.
  QRect getVirtualDisplayBounds();
  // The same without the log line, for the capture's every frame.
  QRect currentBounds();
  void createVirtualDisplay();
  void removeVirtualDisplay();
  bool virtualDisplayExists();
  // The display's identifier (0 while there is none).
  unsigned virtualDisplayId();

  // How the desktop used the display at the last reconfiguration.
  enum class DisplayRole { Extended, Main, Mirror };
  DisplayRole displayRole();
  // Set once the display was found mirrored: its picture must be refreshed.
  bool needRefreshDisplay();

signals:
  void screenConfigurationChanged(QRect bounds, int mainWidth, int mainHeight);

private:
  VirtualDisplayManagerBridge();
  void notifyChanged();
  // A reconfiguration of the screens while the display exists: report it and
  // classify the display again.
  void screenConfigurationChangedHandler();
  void watchScreens(bool on);
  void pollScreens();

  QMutex lock_;
  QTimer screenWatch_;
  std::string lastLayout_;
  DisplayRole role_ = DisplayRole::Extended;
  bool needRefreshDisplay_ = false;
  std::unique_ptr<vuriscreen::VirtualDisplay> display_;
  bool triedDisplay_ = false;
};
