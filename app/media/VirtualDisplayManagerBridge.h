#pragma once

#include <QMutex>
#include <QObject>
#include <QRect>

#include <memory>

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

signals:
  void screenConfigurationChanged(QRect bounds, int mainWidth, int mainHeight);

private:
  VirtualDisplayManagerBridge();
  void notifyChanged();

  QMutex lock_;
  std::unique_ptr<vuriscreen::VirtualDisplay> display_;
  bool triedDisplay_ = false;
};
