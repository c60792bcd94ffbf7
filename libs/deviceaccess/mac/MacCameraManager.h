#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vuridev {
class CaptureDevice;
struct VideoFormat;
}  // namespace vuridev
class MacCamera;

using MacCameraList = std::vector<std::shared_ptr<MacCamera>>;

// The process-wide list keeper of the USB cameras: the real cameras in
// discovery order and the system's virtual cameras, kept current on hot plug.
// The back end reads the lists and is told of changes through plain callbacks.
class MacCameraManager : public QObject {
  Q_OBJECT
public:
  using DeviceCallback = void (*)(char *uniqueId);
  using FormatChangedCallback = std::function<void(const vuridev::VideoFormat &)>;

  // Created on first use; call it first on the GUI thread.
  static MacCameraManager *sharedInstance();

  static std::shared_ptr<MacCamera>
  createCameraWithCaptureDevice(const std::shared_ptr<vuridev::CaptureDevice> &device);
  // Index in macCameraList of the camera of a device, or -1.
  int indexOfCameraMatchingAVDevice(const std::shared_ptr<vuridev::CaptureDevice> &device) const;
  static int indexOfCamera(const MacCameraList &list,
                           const std::shared_ptr<vuridev::CaptureDevice> &device);
  static void handleMacCameraRediscovered(const MacCamera &camera,
                                          const QString &oldUid,
                                          const QString &newUid);

  // Snapshots of the lists (safe from any thread).
  MacCameraList macCameraList() const;
  MacCameraList virtualCameraList() const;

  void setDeviceConnected(DeviceCallback callback) { deviceConnected_ = callback; }
  void setDeviceDisconnected(DeviceCallback callback) { deviceDisconnected_ = callback; }
  void setDeviceFormatChanged(FormatChangedCallback callback) {
    deviceFormatChanged_ = std::move(callback);
  }

private:
  MacCameraManager();
  void addDiscovered(const std::shared_ptr<MacCamera> &camera);
  void onDeviceConnected(const std::shared_ptr<vuridev::CaptureDevice> &device);
  void onDeviceDisconnected(const std::shared_ptr<vuridev::CaptureDevice> &device);
  void onFormatChanged(const vuridev::VideoFormat &format);
  void notify(DeviceCallback callback, const QString &uniqueId) const;

  bool isMacbookAirWithIntel_ = false;
  // The lists change on the GUI thread and are read from any thread.
  mutable std::mutex listMutex_;
  MacCameraList macCameraList_;
  MacCameraList virtualCameraList_;
  DeviceCallback deviceConnected_ = nullptr;
  DeviceCallback deviceDisconnected_ = nullptr;
  FormatChangedCallback deviceFormatChanged_;
};
