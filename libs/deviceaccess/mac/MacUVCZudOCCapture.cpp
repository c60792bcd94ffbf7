// Capture, formats, frame delivery, callbacks and audio of the per-device
// back end.
#include "MacUVCZudOC.h"

#include <vuridevices/backend.h>

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "DeviceLayerServices.h"
#include "MacAudioMgr.h"
#include "MacCamera.h"
#include "MacHidDevice.h"
#include "MacHotKeyManager.h"
#include "SysLog.h"

namespace {

constexpr int kCaptureWidth = 1920;
constexpr int kCaptureHeight = 1080;
constexpr int kRecordingSeconds = 10;
constexpr int kRavikFramesToSkip = 15;

// The sessions wanted running, by start order.
struct CaptureClaim {
  vuridev::CaptureSession *session;
  quint64 order;
};
// Kept to the end of the process: instances may go in its static teardown.
std::vector<CaptureClaim> &captureClaims() {
  static auto *claims = new std::vector<CaptureClaim>;
  return *claims;
}
quint64 lastClaimOrder = 0;

bool sameCamera(const vuridev::CaptureSession &a, const vuridev::CaptureSession &b) {
  const auto input = a.input();
  return input && input == b.input();
}

bool dropClaim(const vuridev::CaptureSession &session) {
  std::vector<CaptureClaim> &claims = captureClaims();
  const auto it = std::find_if(claims.begin(), claims.end(),
                               [&](const CaptureClaim &c) { return c.session == &session; });
  if (it == claims.end())
    return false;
  claims.erase(it);
  return true;
}

vuridev::PixelFormat pixelFormatFor(int macStatus) {
  switch (macStatus) {
  case MacStatus_None:
  case MacStatus_KeystoneCorrection:
  case MacStatus_SmartGallery:
  case MacStatus_ZAV2:
    return vuridev::PixelFormat::ARGB32;
  case MacStatus_MultiEquipment:
    return vuridev::PixelFormat::YUV420Planar;
  default:
    return vuridev::PixelFormat::BGRA32;
  }
}

const char *pixelFormatLogName(vuridev::PixelFormat format) {
  switch (format) {
  case vuridev::PixelFormat::ARGB32: return "ARGB";
  case vuridev::PixelFormat::BGRA32: return "BGRA";
  case vuridev::PixelFormat::YUV420Planar: return "420YpCbCr";
  case vuridev::PixelFormat::JPEG: return "jpeg";
  case vuridev::PixelFormat::NV12: return "420v";
  }
  return "";
}

}  // namespace

void MacUVCZudOC::runCapture(vuridev::CaptureSession &session) {
  dropClaim(session);
  for (const CaptureClaim &other : captureClaims())
    if (sameCamera(*other.session, session) && other.session->isRunning())
      other.session->stopRunning();
  captureClaims().push_back({&session, ++lastClaimOrder});
  session.startRunning();
}

void MacUVCZudOC::haltCapture(vuridev::CaptureSession &session) {
  const bool claimed = dropClaim(session);
  session.stopRunning();
  if (!claimed)
    return;
  const CaptureClaim *next = nullptr;
  for (const CaptureClaim &other : captureClaims()) {
    if (!sameCamera(*other.session, session))
      continue;
    if (other.session->isRunning())
      return;
    if (!next || other.order > next->order)
      next = &other;
  }
  if (next)
    next->session->startRunning();
}

void MacUVCZudOC::prepareCameraForFrames(MacCamera &camera, bool skipFirstFrames) {
  camera.setInitialFramesToSkip(skipFirstFrames ? kRavikFramesToSkip : 0);
  if (videoCallback_)
    camera.setVideoCallback(videoCallback_);
}

void MacUVCZudOC::buildCaptureOutput() {
  if (captureSession_)
    setVideoDataOutput(*captureSession_, takeCameraRetained(), width_, height_);
}

void MacUVCZudOC::setVideoDataOutput(vuridev::CaptureSession &session,
                                     const std::shared_ptr<MacCamera> &camera,
                                     int width, int height) {
  vuridev::CaptureOutputSettings settings;
  settings.width = width;
  settings.height = height;
  settings.pixelFormat = pixelFormatFor(macStatus_);
  settings.discardLateFrames = true;
  sysLog("%s - for type: %s, width: %d, height: %d, ", "setVideoDataOutput",
         pixelFormatLogName(settings.pixelFormat), width, height);
  // The camera is the output's delegate; a camera that has gone delivers
  // nothing more.
  const std::weak_ptr<MacCamera> delegate = camera;
  session.setFrameHandler([delegate](const vuridev::VideoFrame &frame) {
    if (auto c = delegate.lock())
      c->captureOutput(frame);
  });
  session.setDropHandler([delegate] {
    if (auto c = delegate.lock())
      c->captureDroppedFrame();
  });
  session.setOutput(settings);
}

void MacUVCZudOC::recordVideoEvent(bool start) {
  constexpr qint64 kEventsKeptMs = 1000;
  std::lock_guard<std::mutex> guard(videoEventsMutex_);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - videoEventsClearedAt_ >= kEventsKeptMs) {
    videoEvents_.clear();
    videoEventsClearedAt_ = now;
  }
  videoEvents_.append(QString("%1(%2)").arg(start ? "start" : "stop").arg(curDeviceID()));
  sysLog("[switch add event] byStart: %d, with events: %s", start,
         LOGSTR(videoEvents_.join(", ")));
}

int MacUVCZudOC::startVideoStream(unsigned int index, int, int) {
  const DeviceInfo info = deviceInfo();
  sysLog("%s (%d) name: %s", "originalVideoStream", curDeviceID(),
         LOGSTR(info.deviceName));
  recordVideoEvent(true);
  const QString notice = QStringLiteral("Send message on Start video stream..");
  devicelayer::vcamBroadcastMessage(notice);
  devicelayer::addDiagnosticMessage(devicelayer::MessageService, "Razoza", notice);

  const MacCameraList &cameras = cameraManager_->macCameraList();
  if (unsigned(totalVideoDevices_) < index) {
    sysLog("ndx > totalVideoDevices (%d)", curDeviceID());
    return -1;
  }
  const bool makerCameraListed =
      std::any_of(cameras.begin(), cameras.end(), [](const auto &c) {
        return c->vendorId() == vuridev::kMakerVendorId;
      });
  if (!makerCameraListed) {
    sysLog("isFindKD61InList == -1 (%d)", curDeviceID());
    return -1;
  }
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (!camera) {
    sysLog("camera == nil (%d)", curDeviceID());
    return -1;
  }
  prepareCameraForFrames(*camera, info.isRavikDevice == 1);
  const QSize size = camera->findAvailableResolution(kCaptureWidth, kCaptureHeight);
  width_ = size.width();
  height_ = size.height();
  if (!captureSession_)
    captureSession_ = camera->createCaptureSession();
  if (!captureSession_)
    return -1;
  if (!captureSession_->isRunning()) {
    captureSession_->removeOutput();
    buildCaptureOutput();
    runCapture(*captureSession_);
    devicelayer::handCaptureSessionToTestWindow(captureSession_.get(), curDeviceID());
  }
  captureWanted_ = true;
  assignSpecifyVideoFormat();
  const auto device = camera->captureDevice();
  if (!device) {
    sysLog("No video device available.");
  } else if (device->activeFrameRate() > 0) {
    sysLog("Current FPS: %.2f (before)", device->activeFrameRate());
  } else {
    sysLog("Unable to determine FPS.");
  }
  return 0;
}

int MacUVCZudOC::stopVideoStream() {
  sysLog("%s (%d)", "originalStopVideoStream", curDeviceID());
  recordVideoEvent(false);
  devicelayer::vcamBroadcastMessage("Send message on Close video stream..");
  captureWanted_ = false;
  if (captureSession_)
    haltCapture(*captureSession_);
  return 0;
}

namespace {

// Makes the first format of exactly width x height in 4:2:0 video range or
// motion JPEG the camera's active format.
void assignFormat(const MacCamera &camera, int width, int height, const char *logName) {
  const auto device = camera.captureDevice();
  if (!device)
    return;
  for (const auto &format : device->formats()) {
    if (format.width != width || format.height != height ||
        (format.subtype != vuridev::kSubtypeMotionJpeg &&
         format.subtype != vuridev::kSubtypeYuv420Video))
      continue;
    if (!device->lockForConfiguration())
      continue;
    const vuridev::VideoFormat old = device->activeFormat();
    sysLog("%s activeFormat \nold: \n%dx%d %s to \nnew: \n%dx%d %s", logName,
           old.width, old.height, LOGSTR(vuridev::fourCCText(old.subtype)),
           format.width, format.height, LOGSTR(vuridev::fourCCText(format.subtype)));
    device->setActiveFormat(format);
    device->unlockForConfiguration();
    break;
  }
  const vuridev::VideoFormat now = device->activeFormat();
  sysLog("Current activeFormat: %dx%d %s", now.width, now.height,
         LOGSTR(vuridev::fourCCText(now.subtype)));
}

}  // namespace

void MacUVCZudOC::assignSpecifyVideoFormat() {
  if (const std::shared_ptr<MacCamera> camera = takeCameraRetained())
    assignFormat(*camera, width_, height_, "assignSpecifyVideoFormat");
}

void MacUVCZudOC::assignSpecifiedVideoFormatForCamera(const MacCamera &camera) {
  assignFormat(camera, width_, height_, "assignSpecifiedVideoFormatForCamera");
}

void MacUVCZudOC::resetZudResolution() {
  if (!captureSession_)
    return;
  captureSession_->setFrameHandler({});
  buildCaptureOutput();
}

// The stream tag is accepted for the interface's sake; nothing reads it.
int MacUVCZudOC::setVideoCallback(VideoFrameCallback callback, int) {
  if (!callback)
    return -1;
  videoCallback_ = callback;
  return 0;
}

int MacUVCZudOC::setVZudCallback(VideoFrameCallback callback, int) {
  if (!callback)
    return -1;
  vcamCallback_ = callback;
  return 0;
}

int MacUVCZudOC::setAudioCallback(AudioLevelCallback callback) {
  if (!callback)
    return -1;
  audioCallback_ = callback;
  if (audioMgr_)
    audioMgr_->setAudioCallback(callback);
  return 0;
}

int MacUVCZudOC::setDeviceConnectedCallback(DeviceCallback callback) {
  if (!callback)
    return -1;
  deviceConnectedCallback_ = callback;
  cameraManager_->setDeviceConnected(callback);
  return 0;
}

int MacUVCZudOC::setDeviceDisconnectedCallback(DeviceCallback callback) {
  if (!callback)
    return -1;
  cameraManager_->setDeviceDisconnected(callback);
  return 0;
}

int MacUVCZudOC::setHidDeviceReadyCallback(ReadyCallback callback) {
  if (!callback)
    return -1;
  hidManager_->setHidDeviceReady(callback);
  return 0;
}

int MacUVCZudOC::setHidDeviceRemoveCallback(DeviceCallback callback) {
  if (!callback)
    return -1;
  hidManager_->setHidDeviceRemove(callback);
  return 0;
}

int MacUVCZudOC::setHotKeyCallback(HotKeyCallback callback) {
  if (!callback)
    return -1;
  hotKeyManager_->setHotKeyCallbackFun(callback);
  return 0;
}

QByteArray MacUVCZudOC::GetPixelBuffer() const {
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  return camera ? camera->pixelBuffer() : QByteArray();
}

QString MacUVCZudOC::getCameraSerialNum() const {
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  return camera ? camera->serialNum() : QString();
}

int MacUVCZudOC::startAudioRecording(int, const QString &) {
  const DeviceInfo info = deviceInfo();
  sysLog("[%s] on %d, deviceName: %s", "startAudioRecording", curDeviceID(),
         LOGSTR(info.deviceName));
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  const std::shared_ptr<MacHidDevice> hid = currentHid();
  QString uniqueId, serial;
  if (camera) {
    sysLog("camera.deviceUniqueID = %s", LOGSTR(camera->deviceUniqueID()));
    uniqueId = camera->deviceUniqueID();
    serial = camera->serialNum();
  } else if (info.deviceName.contains("ZIVU") || info.deviceName.contains("Varerevi")) {
    sysLog("hid.deviceUniqueID = %s", hid ? LOGSTR(hid->deviceUniqueID()) : "");
    if (info.deviceName.contains("ZIVU")) {
      serial = "ZIVU";
    } else {
      uniqueId = info.uniqueId;
      serial = info.serialNumber;
    }
  } else {
    return -1;
  }
  audioMgr_ = MacAudioMgr::sharedInstance();
  if (audioCallback_)
    audioMgr_->setAudioCallback(audioCallback_);
  isRecording_ = true;
  audioMgr_->setAudioDeviceByUniqueId(uniqueId, serial);
  audioMgr_->startRecording();
  const std::weak_ptr<int> alive = lifetime_;
  QTimer::singleShot(kRecordingSeconds * 1000, audioMgr_, [this, alive] {
    if (!alive.expired() && isRecording_ && audioMgr_)
      audioMgr_->stopRecording();
  });
  return 0;
}

int MacUVCZudOC::startAudioPlaying(const QString &) {
  if (isRecording_ && audioMgr_) {
    audioMgr_->playAudio();
    return 1;
  }
  audioMgr_ = nullptr;
  return -1;
}

void MacUVCZudOC::registerHotKey() {
  if (hotKeyManager_)
    hotKeyManager_->hotKeyRegister(true);
}

void MacUVCZudOC::unregisterHotKey() {
  if (hotKeyManager_)
    hotKeyManager_->hotKeyRegister(false);
}
