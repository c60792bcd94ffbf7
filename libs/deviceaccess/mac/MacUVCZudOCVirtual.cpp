// The virtual-camera, smart-director, keystone and multi-stream operations of
// the per-device back end. The virtual-camera service learns of modes and
// sources through texts; the sources themselves are kept in the shared
// settings store, which the RTSP assistant and the calibration service read.
#include "MacUVCZudOC.h"

#include <vuridevices/backend.h>

#include <QTimer>

#include <algorithm>
#include <iterator>

#include "DeviceLayerServices.h"
#include "HelperInstall.h"
#include "MacCamera.h"
#include "RtspAssistantAgent.h"
#include "SharedVirtualSettings.h"
#include "SysLog.h"

namespace store = sharedvirtualsettings;

namespace {

constexpr int kVirtualWidth = 1920;
constexpr int kVirtualHeight = 1080;
constexpr int kEmptyDeviceDelayMs = 1000;
constexpr int kMultipleStreamDelayMs = 2000;

// What a mode means to the virtual-camera plug-in: the mode number it is
// sent (not the enum value) and whether it keystone-corrects.
struct PluginMode {
  const char *name;
  int number;
  bool keystone;
};

PluginMode pluginMode(int status) {
  static const PluginMode modes[] = {
      {"MacStatus_None", 0, false},           {"MacStatus_VirtualStream", 3, false},
      {"MacStatus_KeystoneCorrection", 1, true}, {"MacStatus_SmartGallery", 2, true},
      {"MacStatus_MultiEquipment", 4, false}, {"MacStatus_ZAV2", 5, true}};
  if (status < 0 || status >= int(std::size(modes)))
    return {"", 0, false};
  return modes[status];
}

void sendModeText(int number) {
  devicelayer::vcamBroadcastMessage(QStringLiteral("XPC_Plugin_mode=%1").arg(number));
}

void writeKeystone(bool on) {
  store::modify({{store::kKeystoneCorrectionEnable, on}});
}

void writeSmartDirector(const QVariantMap &keys) {
  store::modify({{store::kSmartDirectorSetting, keys}});
}

void sendMultipleStream() { devicelayer::vcamBroadcastMessage(QLatin1String(MacUVCZudOC::kMultipleStreamText)); }

void stopAndEmpty(vuridev::CaptureSession &session) {
  session.stopRunning();
  session.removeOutput();
}

}  // namespace

// --- application mode and virtual stream

void MacUVCZudOC::setMacRazozaStatus(int status) {
  macStatus_ = status;
  const PluginMode mode = pluginMode(status);
  sendModeText(mode.number);
  writeKeystone(mode.keystone);
  sysLog("%s for status: %s (%d)", "setMacRazozaStatus", mode.name, curDeviceID());
}

void MacUVCZudOC::startVirtualStream() {
  sysLog("[%s] (%d)", "startVirtualStream", curDeviceID());
  const QString uniqueId = deviceInfo().uniqueId;
  const QString switchText = macStatus_ == MacStatus_KeystoneCorrection
                                 ? QStringLiteral("SWITCH_CAMERA=CLEAR")
                                 : QStringLiteral("SWITCH_CAMERA=") + uniqueId;
  sysLog("[%s] %s", "startVirtualStream", LOGSTR(switchText));
  devicelayer::vcamBroadcastMessage(switchText);

  const MacCameraList cameras = cameraManager_->macCameraList();
  const bool found = std::any_of(cameras.begin(), cameras.end(), [&](const auto &c) {
    return c->deviceUniqueID().contains(uniqueId);
  });
  const bool running = virtualSession_ && virtualSession_->isRunning();
  if (running && !found && is1080pFormat_) {
    sysLog("[ %s ] Current virtualZud session already running, and resolution was correct, "
           "no need to re-start. ",
           "startVirtualStream");
    return;
  }

  std::shared_ptr<MacCamera> camera;
  {
    std::lock_guard<std::mutex> guard(cameraMutex_);
    if (virtualCamera_ && running) {
      stopAndEmpty(*virtualSession_);
      virtualCamera_.reset();
    }
    for (const auto &candidate : cameraManager_->virtualCameraList()) {
      sysLog("camera name (%d): %s, isVirtual: %d", curDeviceID(),
             LOGSTR(candidate->deviceName()), candidate->isVuriVirtualCamera());
      if (candidate->isVuriVirtualCamera()) {
        virtualCamera_ = candidate;
        break;
      }
    }
    camera = virtualCamera_;
  }
  if (!camera) {
    sysLog("virtualCamera == nil (%d)", curDeviceID());
    return;
  }
  if (vcamCallback_)
    camera->setVZudCallback(vcamCallback_);
  if (const auto device = camera->captureDevice()) {
    QStringList formats;
    for (const auto &f : device->formats())
      formats << QStringLiteral("%1x%2 %3").arg(f.width).arg(f.height).arg(
                     vuridev::fourCCText(f.subtype));
    sysLog("VirtualCamera's formats: %s", LOGSTR(formats.join(", ")));
  }
  virtualSession_ = camera->createCaptureSession();
  if (!virtualSession_)
    return;
  // The plug-in's picture comes as 4:2:0 at full HD whatever the mode.
  vuridev::CaptureOutputSettings settings;
  settings.width = kVirtualWidth;
  settings.height = kVirtualHeight;
  settings.pixelFormat = vuridev::PixelFormat::YUV420Planar;
  settings.discardLateFrames = true;
  const std::weak_ptr<MacCamera> delegate = camera;
  virtualSession_->setFrameHandler([delegate](const vuridev::VideoFrame &frame) {
    if (auto c = delegate.lock())
      c->captureOutput(frame);
  });
  virtualSession_->setOutput(settings);
  virtualSession_->startRunning();
}

void MacUVCZudOC::stopVirtualStream() {
  sysLog("%s(%d)", "stopVirtualStream", curDeviceID());
  QTimer::singleShot(0, cameraManager_, [] {
    devicelayer::vcamBroadcastMessage(QStringLiteral("VIRTUALSTREAM_ENABLE=NO"));
  });
  devicelayer::vcamBroadcastMessage(QStringLiteral("SWITCH_CAMERA=CLEAR"));
  {
    std::lock_guard<std::mutex> guard(cameraMutex_);
    virtualCamera_.reset();
  }
  if (virtualSession_) {
    stopAndEmpty(*virtualSession_);
    virtualSession_.reset();
  }
}

void MacUVCZudOC::enableRtspVirtualCamera(bool enable, const QString &url) {
  store::modify({{store::kRtspEnable, enable}, {store::kRtspUrl, url}});
  rtspEnabled_ = enable;
  if (enable)
    rtspassistant::load();
  else
    rtspassistant::unload();
  if (enable) {
    QTimer::singleShot(0, cameraManager_, &sendMultipleStream);
    return;
  }
  sendMultipleStream();
  // The device list is refreshed as if a device came, so the switch off
  // reaches the camera window.
  if (const DeviceCallback connected = deviceConnectedCallback_) {
    const std::weak_ptr<int> alive = lifetime_;
    QTimer::singleShot(kEmptyDeviceDelayMs, cameraManager_, [alive, connected] {
      if (alive.expired())
        return;
      char empty[] = "empty";
      connected(empty);
    });
  }
}

// --- keystone stream

int MacUVCZudOC::startZEZStream(unsigned int cameraIndex, int width, int height) {
  const bool liveRunning = captureSession_ && captureSession_->isRunning();
  captureWanted_ = false;
  if (captureSession_)
    haltCapture(*captureSession_);
  sysLog("[%s] on %d is live-session running: %d, w: %d, h: %d", "startZEZStream",
         curDeviceID(), liveRunning, width, height);
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (cameraIndex > unsigned(totalVideoDevices_) || !camera) {
    sysLog("[%s] on %d ndx > totalVideoDevices || camera == nil", "startZEZStream",
           curDeviceID());
    return -1;
  }
  if (videoCallback_)
    camera->setVideoCallback(videoCallback_);
  const QSize size = camera->findAvailableResolution(width, height);
  width_ = size.width();
  height_ = size.height();
  if (zezSession_) {
    haltCapture(*zezSession_);
    stopAndEmpty(*zezSession_);
  } else {
    zezSession_ = camera->createCaptureSession();
  }
  if (!zezSession_)
    return -1;
  setVideoDataOutput(*zezSession_, camera, width_, height_);
  runCapture(*zezSession_);
  assignSpecifyVideoFormat();
  sysLog("[%s] on %d is zez-session running: %d", "startZEZStream", curDeviceID(),
         zezSession_->isRunning());
  return 0;
}

int MacUVCZudOC::stopZEZStream() {
  sysLog("[%s] on %d is live-session running: %d", "stopZEZStream", curDeviceID(),
         captureSession_ && captureSession_->isRunning());
  if (zezSession_) {
    haltCapture(*zezSession_);
    stopAndEmpty(*zezSession_);
    zezSession_.reset();
  }
  return 0;
}

// --- smart director

void MacUVCZudOC::sendSdEnable(bool enable) {
  writeSmartDirector({{store::kSmartDirectorEnable, enable}});
}

void MacUVCZudOC::sendSdLaytout(int layout) {
  writeSmartDirector({{store::kSmartDirectorLayout, layout}});
}

void MacUVCZudOC::sendSdRtspUrls(const QStringList &urls) {
  writeSmartDirector({{store::kSmartDirectorUrls, urls}});
  sysLog("%s: %s", "sendSdRtspUrls", LOGSTR(store::describeForLog(urls)));
}

void MacUVCZudOC::sendSdUVCEnable(bool enable) {
  writeSmartDirector({{store::kSmartDirectorEnable, enable},
                      {store::kSmartDirectorTypeSequence, QStringList()}});
}

void MacUVCZudOC::sendSdSequence(const QStringList &sequence) {
  writeSmartDirector({{store::kSmartDirectorTypeSequence, sequence}});
  if (sequence.isEmpty()) {
    rtspassistant::unload();
    return;
  }
  const bool hasNetworkSource = std::any_of(sequence.begin(), sequence.end(), [](const QString &s) {
    return s.contains(QLatin1String("rtsp://"));
  });
  if (!hasNetworkSource)
    return;
  if (store::smartDirectorFlag(store::kSmartDirectorEnable))
    rtspassistant::load();
  else
    rtspassistant::unload();
}

bool MacUVCZudOC::getSmartDirectorUVCEnable() const {
  return store::smartDirectorFlag(store::kSmartDirectorUvcEnable);
}

bool MacUVCZudOC::getSmartDirectorEnable() const {
  return store::smartDirectorFlag(store::kSmartDirectorEnable);
}

void MacUVCZudOC::onHidDeviceAdded() {
  if (!store::smartDirectorFlag(store::kSmartDirectorEnable))
    return;
  QTimer::singleShot(kMultipleStreamDelayMs, cameraManager_, [] {
    sysLog("When send MULTIPLE_STREAM to plugin");
    sendMultipleStream();
  });
}

// --- multi-stream

int MacUVCZudOC::startMultiUVCStream(int width, int height) {
  if (multiStreamRunning_)
    return 0;
  macStatus_ = MacStatus_MultiEquipment;
  const PluginMode mode = pluginMode(MacStatus_MultiEquipment);
  sendModeText(mode.number);
  writeKeystone(mode.keystone);
  sysLog("%s for status: %s (%d)", "setMacRazozaStatus", mode.name, curDeviceID());

  multiStreamSessions_.clear();
  multiStreamRunning_ = true;
  width_ = width;
  height_ = height;
  sysLog("%s (deviceId: %d) w: %d, width: %d, h: %d, height: %d", "startMultiUVCStream",
         curDeviceID(), width, width_, height, height_);

  // "uvc://<serial number>"; an entry without the separator names no camera.
  QStringList serials;
  for (const QString &entry : store::smartDirectorList(store::kSmartDirectorTypeSequence)) {
    const QStringList parts = entry.split(QLatin1String("://"));
    if (entry.contains(QLatin1String("uvc")) && parts.size() > 1)
      serials << parts.at(1);
  }
  sysLog("%d %s: sdDevices: %s", curDeviceID(), "startMultiUVCStream", LOGSTR(serials.join(", ")));

  const QString makerVendor = QString::asprintf("%04x", vuridev::kMakerVendorId);
  for (const auto &camera : cameraManager_->macCameraList()) {
    const auto device = camera->captureDevice();
    if (!device || !device->uniqueId().contains(makerVendor, Qt::CaseInsensitive))
      continue;
    if (!serials.contains(camera->serialNum())) {
      sysLog("camera.serialNum not contains: %s", LOGSTR(camera->serialNum()));
      continue;
    }
    sysLog("sdDevices contains: %s", LOGSTR(camera->serialNum()));
    auto session = vuridev::deviceBackend().capture().createSession();
    if (!session || !session->canAddInput(device) || !session->addInput(device)) {
      sysLog("Can not initialize the AVCaptureDeviceInput, error: %s",
             "the camera cannot be opened");
      continue;
    }
    setVideoDataOutput(*session, camera, width_, height_);
    multiStreamSessions_.push_back(std::move(session));
    multiStreamList_.push_back(camera);
    if (videoCallback_)
      camera->setVideoCallback(videoCallback_);
  }
  for (const auto &session : multiStreamSessions_)
    session->startRunning();
  for (const auto &camera : multiStreamList_)
    assignSpecifiedVideoFormatForCamera(*camera);
  return 0;
}

int MacUVCZudOC::stopMultiUVCStream() {
  if (!multiStreamRunning_)
    return 0;
  for (const auto &session : multiStreamSessions_) {
    session->removeInput();
    session->removeOutput();
    session->setFrameHandler({});
    session->setDropHandler({});
  }
  sysLog("%s: Will unload assistant", "stopMultiUVCStream");
  rtspassistant::unload();
  multiStreamList_.clear();
  multiStreamRunning_ = false;
  for (const auto &session : multiStreamSessions_)
    session->stopRunning();
  return 0;
}

// --- privileged helpers

void MacUVCZudOC::checkHelperInstallStatus() {
  helperinstall::checkHelperInstallStatus(helperinstall::programServices());
}

void MacUVCZudOC::handlePlayThroughHelperConfigure() {
  helperinstall::handlePlayThroughHelperConfigure(helperinstall::programServices());
}
