#pragma once

#include <vuriscreen/screen.h>

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One picture of the virtual display as a capture manager delivers it:
// type 0 comes from the display stream (ioSurface), type 1 from the capture
// stream (sampleBuffer). Both hold 32-bit BGRA pixels.
struct ScreenFrame {
  quint64 type = 0;
  std::shared_ptr<const vuriscreen::Frame> ioSurface;
  std::shared_ptr<const vuriscreen::Frame> sampleBuffer;
};

using ScreenFrameUpdateHandler = std::function<void(const ScreenFrame &)>;

// A capture manager: each start creates the virtual display and streams its
// pixels to the handler; each stop ends the stream and removes the display.
class ScreenShareProtocol {
public:
  virtual ~ScreenShareProtocol() = default;
  virtual void startVirtualDisplay() = 0;
  virtual void stopVirtualDisplay() = 0;
  virtual void setScreenFrameUpdateHandler(ScreenFrameUpdateHandler handler) = 0;
};

// What both managers share: a stream of the display's pixels, 1920x1080 at
// 30 frames a second, read from the X server on a serial sample thread
// ("com.vuri.ScreenCapture.SampleHandlerQueue") that calls the handler.
class ScreenCaptureStream : public ScreenShareProtocol {
public:
  ~ScreenCaptureStream() override;
  void setScreenFrameUpdateHandler(ScreenFrameUpdateHandler handler) override;
  // Ends the stream and removes the display that its start created.
  void stopVirtualDisplay() final;
  bool streaming() const { return running_; }

protected:
  explicit ScreenCaptureStream(quint64 frameType);
  // False when no X server can be read.
  bool startStream();
  void stopStream();

private:
  void sample();

  const quint64 frameType_;
  std::mutex handlerLock_;
  ScreenFrameUpdateHandler handler_;
  std::unique_ptr<vuriscreen::ScreenCapture> capture_;
  std::atomic<bool> running_{false};
  std::thread sampleHandlerQueue_;
};

// The display-stream manager: frames of type 0.
class ScreenShareManager_CoreGraphics : public ScreenCaptureStream {
public:
  ScreenShareManager_CoreGraphics();
  void startVirtualDisplay() override;
};

// The capture-stream manager: frames of type 1, started only once the
// virtual display is among the displays that can be captured.
class ScreenShareManager_SCKit : public ScreenCaptureStream {
public:
  ScreenShareManager_SCKit();
  void startVirtualDisplay() override;
};
