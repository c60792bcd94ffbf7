#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>

#include "UVCCameraControl.h"
#include "UVCZud.h"

namespace vuridev {
class CaptureDevice;
class CaptureSession;
struct VideoFrame;
}  // namespace vuridev

// One USB camera of the system (or the system's own virtual camera): its
// capture device, its control path and table, and the delivery of its frames
// to the registered VideoFrameCallback.
class MacCamera : public UVCCameraControl {
public:
  // Null for a device that does not belong to the system (another vendor's
  // camera) or whose unique id cannot be parsed.
  static std::shared_ptr<MacCamera>
  create(const std::shared_ptr<vuridev::CaptureDevice> &device, int channelId);

  // The USB location id within a camera's unique id ("0x", the location
  // digits, then vendor and product id as four hexadecimal digits each).
  static uint32_t locationIdOfUniqueId(const QString &uniqueId);

  // A capture pipeline with this camera as input; null when the camera
  // cannot be opened, even after looking for it again.
  std::unique_ptr<vuridev::CaptureSession> createCaptureSession();
  // The capture size closest to the request among the camera's formats.
  QSize findAvailableResolution(int width, int height) const;
  // Looks the camera up again when its device handle went stale.
  std::shared_ptr<vuridev::CaptureDevice> rediscoverCurrentDeviceIfNeeded();

  // The video output's delegate (frames arrive on the GUI thread).
  void captureOutput(const vuridev::VideoFrame &frame);
  void captureDroppedFrame();

  void needUpdateUVCConrolForPro3();
  void needUpdateUVCControlForQ851();
  bool isSmartDirectorEnable() const;
  bool isVZudUniqueIdCorrect() const;

  std::shared_ptr<vuridev::CaptureDevice> captureDevice() const { return captureDevice_; }
  QString deviceName() const { return deviceName_; }
  QString deviceUniqueID() const { return deviceUniqueID_; }
  uint32_t vendorId() const { return vendorId_; }
  uint32_t productId() const { return productId_; }
  bool isVuriVirtualCamera() const { return isVuriVirtualCamera_; }
  // The "cannotStartVideo" placeholder as JPEG, and its size; empty when the
  // picture is not among the resources.
  QByteArray noVideoImgData() const;
  QSize noVideoImgSize() const;
  bool isConnected() const;
  const UVCControlTable &controlTable() const { return devUvcControls_; }
  // The last frame of the virtual camera (plane 0), empty for other cameras.
  QByteArray pixelBuffer() const { return pixelBuffer_; }

  VideoFrameCallback videoCallback() const { return videoCallback_; }
  void setVideoCallback(VideoFrameCallback callback) { videoCallback_ = callback; }
  VideoFrameCallback vZudCallback() const { return vZudCallback_; }
  void setVZudCallback(VideoFrameCallback callback) { vZudCallback_ = callback; }
  bool isMacbookAirWithIntel() const { return isMacbookAirWithIntel_; }
  void setIsMacbookAirWithIntel(bool value) { isMacbookAirWithIntel_ = value; }
  int channelId() const { return channelId_; }
  void setChannelId(int channelId) { channelId_ = channelId; }
  int initialFramesToSkip() const { return initialFramesToSkip_; }
  void setInitialFramesToSkip(int frames) { initialFramesToSkip_ = frames; }

  // Standard controls; a getter answers kControlReadFailed and a setter false
  // when the camera is not connected or the request fails.
  int getExposure();
  bool setExposure(int value);
  int getBrightness();
  bool setBrightness(int value);
  int getContrast();
  bool setContrast(int value);
  int getSaturation();
  bool setSaturation(int value);
  int getSharpness();
  bool setSharpness(int value);
  int getWhiteBalance();
  bool setWhiteBalance(int value);
  // The boolean getters answer empty when the control cannot be read.
  std::optional<bool> getAutoWhiteBalance();
  bool setAutoWhiteBalance(bool on);
  int getAbsoluteFocus();
  bool setAbsoluteFocus(int value);
  std::optional<bool> getAutoFocus();
  bool setAutoFocus(bool on);
  int getPan();
  bool setPan(int value);
  int getTilt();
  bool setTilt(int value);
  int getZoom();
  bool setZoom(int value);
  int getPowerLineFrequency();
  bool setPowerLineFrequency(int value);
  int getBackLightCompensation();
  bool setBackLightCompensation(int value);
  int getLowLightCompensation();
  bool setLowLightCompensation(int value);

private:
  struct Identity;
  MacCamera(const std::shared_ptr<vuridev::CaptureDevice> &device,
            Identity &identity, int channelId);

  int readControl(const UVCControlDescriptor &control, const char *logName);
  // An on/off control read with GET_CUR; nothing when the read fails.
  std::optional<bool> readFlag(const UVCControlDescriptor &control);
  bool writeControl(int value, const UVCControlDescriptor &control,
                    const char *logName);
  void useTable(const UVCControlTable &table, const char *name);
  void deliver(VideoFrameCallback callback, const uint8_t *data, int width,
               int height, int bytesPerRow);
  void sendMultiStreamFrame(const vuridev::VideoFrame &frame);

  UVCControlTable devUvcControls_;
  int streamNum_ = 0;
  int channelType_ = 0;
  // What the back ends bound to this camera hand it: any of them, on the
  // thread that binds it, while its frames arrive on the GUI thread.
  std::atomic<int> channelId_{0};
  bool isVuriVirtualCamera_ = false;
  std::atomic<int> initialFramesToSkip_{15};
  std::atomic<bool> isMacbookAirWithIntel_{false};
  // The decimation's count of this camera's frames. Each camera counts its
  // own: with one count for all, two cameras whose frames alternate would
  // have every frame of the second dropped.
  unsigned frameCounter_ = 0;
  uint32_t vendorId_ = 0;
  uint32_t productId_ = 0;
  std::shared_ptr<vuridev::CaptureDevice> captureDevice_;
  QString deviceName_;
  QString deviceUniqueID_;
  QByteArray pixelBuffer_;
  std::atomic<VideoFrameCallback> videoCallback_{nullptr};
  std::atomic<VideoFrameCallback> vZudCallback_{nullptr};
};
