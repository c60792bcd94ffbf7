#include "ScreenShareManagers.h"

#include "VirtualDisplayManagerBridge.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

#include <pthread.h>

namespace {
constexpr int kStreamWidth = 1920;
constexpr int kStreamHeight = 1080;
constexpr std::chrono::milliseconds kFrameInterval(33);
} // namespace

ScreenCaptureStream::ScreenCaptureStream(quint64 frameType) : frameType_(frameType) {}

ScreenCaptureStream::~ScreenCaptureStream() { ScreenCaptureStream::stopVirtualDisplay(); }

void ScreenCaptureStream::stopVirtualDisplay() {
  const bool wasStreaming = running_;
  stopStream();
  if (wasStreaming)
    VirtualDisplayManagerBridge::instance()->removeVirtualDisplay();
}

void ScreenCaptureStream::setScreenFrameUpdateHandler(ScreenFrameUpdateHandler handler) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  handler_ = std::move(handler);
}

bool ScreenCaptureStream::startStream() {
  if (running_)
    return true;
  if (!capture_)
    capture_ = vuriscreen::createX11Capture();
  if (!capture_)
    return false;
  running_ = true;
  sampleHandlerQueue_ = std::thread(&ScreenCaptureStream::sample, this);
  return true;
}

void ScreenCaptureStream::stopStream() {
  running_ = false;
  if (sampleHandlerQueue_.joinable())
    sampleHandlerQueue_.join();
}

void ScreenCaptureStream::sample() {
  pthread_setname_np(pthread_self(), "ScreenCapture");
  auto next = std::chrono::steady_clock::now();
  while (running_) {
    const QRect area = VirtualDisplayManagerBridge::instance()->currentBounds();
    auto frame = std::make_shared<vuriscreen::Frame>();
    const bool grabbed =
        capture_->grab({area.x(), area.y(), std::min(area.width(), kStreamWidth),
                        std::min(area.height(), kStreamHeight)},
                       *frame);
    if (grabbed) {
      ScreenFrame delivered;
      delivered.type = frameType_;
      (frameType_ == 0 ? delivered.ioSurface : delivered.sampleBuffer) = std::move(frame);
      std::lock_guard<std::mutex> guard(handlerLock_);
      if (handler_)
        handler_(delivered);
    }
    next += kFrameInterval;
    const auto now = std::chrono::steady_clock::now();
    if (next < now)
      next = now; // a slow grab skips frames rather than catching up
    std::this_thread::sleep_until(next);
  }
}

ScreenShareManager_CoreGraphics::ScreenShareManager_CoreGraphics() : ScreenCaptureStream(0) {}

void ScreenShareManager_CoreGraphics::startVirtualDisplay() {
  VirtualDisplayManagerBridge::instance()->createVirtualDisplay();
  if (!startStream())
    qDebug("Error starting CoreGraphics stream: %d", -1);
}

ScreenShareManager_SCKit::ScreenShareManager_SCKit() : ScreenCaptureStream(1) {}

void ScreenShareManager_SCKit::startVirtualDisplay() {
  VirtualDisplayManagerBridge *bridge = VirtualDisplayManagerBridge::instance();
  bridge->createVirtualDisplay();
  if (!bridge->virtualDisplayExists()) {
    qDebug("Virtual display is not available.");
    return;
  }
  if (!startStream()) {
    qDebug() << "Error starting capture: " << "no X server to capture";
    return;
  }
  qDebug("%s - Successfully to start capture.", "-[ScreenShareManager_SCKit startVirtualDisplay]");
}
