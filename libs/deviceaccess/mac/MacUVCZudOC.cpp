// Lifecycle, device selection and identity of the per-device back end.
#include "MacUVCZudOC.h"

#include <vuridevices/backend.h>

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>
#include <thread>

#include "DeviceLayerServices.h"
#include "MacAudioMgr.h"
#include "MacCamera.h"
#include "MacHidDevice.h"
#include "MacHotKeyManager.h"
#include "MacModelTable.h"
#include "SysLog.h"

namespace {

constexpr int kMasterIndex = 255;
constexpr int kDeviceVideo = 0;
constexpr int kDeviceAudio = 1;
constexpr int kHidMatchPasses = 5;
constexpr auto kHidMatchPause = std::chrono::milliseconds(200);
constexpr int kRh66AnnounceDelayMs = 3000;

const char *deviceTypeName(int type) {
  return type == kDeviceAudio ? "Device_Audio" : "Device_Video";
}

bool isMaker(uint32_t vendorId) { return vendorId == vuridev::kMakerVendorId; }

// Capture sessions and the HID match's later passes live here.
bool onGuiThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

bool isSpeakerphone(const MacHidDevice &d) {
  return isMaker(d.vendorId()) &&
         (d.deviceName().contains("ZIVU", Qt::CaseInsensitive) ||
          d.productId() == productid::Zivu81Plus);
}

bool isLinkDongle(const MacHidDevice &d) {
  return isMaker(d.vendorId()) && d.productId() == productid::LinkDongle;
}

}  // namespace

MacUVCZudOC::MacUVCZudOC(int deviceIndex, const QString &uniqueId)
    : curDeviceID_{deviceIndex}, isMaster_(deviceIndex == kMasterIndex) {
  init(uniqueId);
}

namespace {

// Back ends let go of on other threads, waiting for the GUI thread. Kept to
// the end of the process: instances may go in its static teardown.
std::mutex &leftBackEndsMutex() {
  static auto *m = new std::mutex;
  return *m;
}
std::vector<MacUVCZudOC *> &leftBackEnds() {
  static auto *list = new std::vector<MacUVCZudOC *>;
  return *list;
}

void deleteLeftBackEnds() {
  std::vector<MacUVCZudOC *> due;
  {
    std::lock_guard<std::mutex> lock(leftBackEndsMutex());
    due.swap(leftBackEnds());
  }
  for (MacUVCZudOC *backEnd : due)
    delete backEnd;
}

}  // namespace

std::shared_ptr<MacUVCZudOC> MacUVCZudOC::create(int deviceIndex, const QString &uniqueId) {
  return std::shared_ptr<MacUVCZudOC>(new MacUVCZudOC(deviceIndex, uniqueId), [](MacUVCZudOC *backEnd) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      delete backEnd;
      return;
    }
    // Handed over under a lock of ours, not only through the event queue,
    // whose lock a race checker cannot see.
    {
      std::lock_guard<std::mutex> lock(leftBackEndsMutex());
      leftBackEnds().push_back(backEnd);
    }
    QMetaObject::invokeMethod(app, &deleteLeftBackEnds, Qt::QueuedConnection);
  });
}

MacUVCZudOC::~MacUVCZudOC() {
  sysLog("[%s %d] will release", "~MacUVCZudOC", curDeviceID());
  hidMatchToken_.reset();
  initialized_ = false;
  if (isMaster_ && cameraManager_) {
    cameraManager_->setDeviceFormatChanged({});
    hidManager_->setOnNotifyDeviceRemoved({});
    hidManager_->setOnNotifyPlayThroughDeviceDisconnected({});
    hidManager_->setOnNotifyPlayThroguhDeviceConnected({});
    hidManager_->setOnNotifyDeviceAdded({});
  }
  // The sessions go with this object: a camera they captured passes to the
  // session that waits for it.
  if (captureSession_)
    haltCapture(*captureSession_);
  if (zezSession_)
    haltCapture(*zezSession_);
  invalidateCamera();
}

int MacUVCZudOC::init(const QString &uniqueId) {
  if (isMaster_) {
    checkHelperInstallStatus();
    testAudioDevices();
  }
  cameraManager_ = MacCameraManager::sharedInstance();
  hidManager_ = MacHidDeviceManager::sharedInstance();
  hotKeyManager_ = MacHotKeyManager::sharedInstance();
  sysLog("Current deviceId: %d", curDeviceID());
  totalVideoDevices_ = static_cast<int>(cameraManager_->macCameraList().size());

  if (isMaster_) {
    hidManager_->setOnNotifyDeviceRemoved([this](uint32_t location) {
      const QString hex = QString::asprintf("0x%x", location);
      sysLog("%s: device: %u, deviceHex: %s, uvcId: %d", "onNotifyDeviceRemoved",
             location, LOGSTR(hex), curDeviceID());
      if (deviceInfo().deviceName.contains(hex))
        sysLog("%s-onNotifyDeviceRemoved found the previous start sg device",
               "onNotifyDeviceRemoved");
    });
    hidManager_->setOnNotifyDeviceAdded([this](uint32_t) { onHidDeviceAdded(); });
    hidManager_->setOnNotifyPlayThroughDeviceDisconnected([](const QString &name) {
      devicelayer::playThroughNotifyDeviceRemoved(name);
      if (devicelayer::playThroughVirtualAudioEnabled())
        devicelayer::playThroughNotifyDeviceAdded("Vuri RTSPAudioStream");
    });
    hidManager_->setOnNotifyPlayThroguhDeviceConnected([this](const QString &name) {
      if (devicelayer::playThroughVirtualAudioEnabled()) {
        sysLog("onNotifyPlayThroguhDeviceConnected: onZivu81 virtual streaming, "
               "just skipped.");
        return;
      }
      if (!name.contains("RH66")) {
        sysLog("onNotifyPlayThroguhDeviceConnected %s", LOGSTR(name));
        devicelayer::playThroughNotifyDeviceAdded(name);
        return;
      }
      // The RH66 audio path needs a moment before the helper can open it.
      QTimer::singleShot(kRh66AnnounceDelayMs, hidManager_, [name] {
        devicelayer::playThroughNotifyDeviceAdded(name);
      });
    });
    for (const auto &candidate : cameraManager_->virtualCameraList())
      if (candidate->deviceName().contains("Vuri USB VZud")) {
        virtualCamera_ = candidate;
        break;
      }
    if (!virtualCamera_)
      sysLog("On virtual zud was unavailable in uvccam: %d", curDeviceID());
    cameraManager_->setDeviceFormatChanged([this](const vuridev::VideoFormat &format) {
      sysLog("[deviceformatChanged] %dx%d", format.width, format.height);
      sysLog("[deviceFormatChanged %s %d] subType = %s", "init", curDeviceID(),
             LOGSTR(vuridev::fourCCText(format.subtype)));
      is1080pFormat_ = format.width == 1920 && format.height == 1080;
    });
    curDeviceType_ = kDeviceVideo;
    // A fatal signal cannot run the switch-off and the crash notice as
    // usual (they allocate and take locks): their texts are kept ready.
    devicelayer::vcamSetFatalSignalTexts({QLatin1String(kMultipleStreamText), QLatin1String(kExitText)});
    sysLog("This UVCZud initial for virtual camera.");
    initCompleted_ = true;
    return 0;
  }

  // An index's back end binds the device it was made for, found by its
  // unique id, or none: the list it was named from may be a moment old, and
  // another device that took the place of one that left is not it.
  if (!bindListedDevice(uniqueId)) {
    sysLog("curDeviceId: %d, device %s is not present, returned...", curDeviceID(), LOGSTR(uniqueId));
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(cameraMutex_);
    deviceInfo_.isRavikDevice = 0;
  }
  if (takeCameraRetained())
    finishCameraInit();
  sysLog("On Each UVCZud initialized for device: %d %s mode: %d", curDeviceID(),
         LOGSTR(deviceInfo().deviceName), deviceInfo().isRavikDevice);
  initCompleted_ = true;
  return 0;
}

void MacUVCZudOC::finishCameraInit() {
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  const int productId = deviceInfo().productId;
  if (devicelayer::isRavikDevice(productId)) {
    {
      std::lock_guard<std::mutex> guard(cameraMutex_);
      deviceInfo_.isRavikDevice = 1;
    }
    const QString family = devicelayer::firmwareType(productId);
    sysLog("[debug] fwtype: %s", LOGSTR(family));
    if (family.contains("Q851") || productId == 1392)
      camera->needUpdateUVCControlForQ851();
  }
  // Read at the first exchange that depends on it, not here.
  qn7ProbeOwed_ = true;
}

void MacUVCZudOC::settleQn7Probe() {
  if (!qn7ProbeOwed_)
    return;
  std::lock_guard<std::mutex> guard(qn7ProbeMutex_);
  if (!qn7ProbeOwed_.exchange(false))
    return;
  qn7Device_ = isQN7Device();
  if (qn7Device_)
    if (const std::shared_ptr<MacCamera> camera = takeCameraRetained())
      camera->needUpdateUVCConrolForPro3();
}

bool MacUVCZudOC::bindListedDevice(const QString &uniqueId) {
  if (uniqueId.isEmpty())
    return false;
  for (const auto &candidate : cameraManager_->macCameraList()) {
    if (candidate->deviceUniqueID() != uniqueId || !cameraIsBindable(*candidate))
      continue;
    candidate->setChannelId(curDeviceID());
    sysLog("When camera get productId: %04x, name: %s", candidate->productId(),
           LOGSTR(candidate->deviceName()));
    replaceCameraRetained(candidate);
    bindCamera(candidate);
    curDeviceType_ = kDeviceVideo;
    setCurrentHidDevice();
    return true;
  }
  for (const auto &d : hidManager_->macHidDeviceList()) {
    if (d->deviceUniqueID() != uniqueId || (!isSpeakerphone(*d) && !isLinkDongle(*d)))
      continue;
    sysLog("---------------bindListedDevice (%d)-----------------", curDeviceID());
    sysLog("Dev:%s", LOGSTR(d->deviceName()));
    sysLog("PID:%04x", d->productId());
    sysLog("VID:%04x", d->vendorId());
    sysLog("UID:%s", LOGSTR(d->deviceUniqueID()));
    sysLog("---------------------------------------------------");
    curDeviceType_ = kDeviceVideo;
    bindHidOnlyDevice(d, true);
    return true;
  }
  return false;
}

bool MacUVCZudOC::cameraIsBindable(const MacCamera &camera) const {
  return isMaker(camera.vendorId()) && !deviceNameOfCamera(camera).isEmpty();
}

QString MacUVCZudOC::deviceNameOfCamera(const MacCamera &camera) {
  return modelNameOfCamera(camera.productId(), camera.deviceName());
}

void MacUVCZudOC::bindCamera(const std::shared_ptr<MacCamera> &camera) {
  {
    std::lock_guard<std::mutex> guard(cameraMutex_);
    deviceInfo_.deviceName = deviceNameOfCamera(*camera);
    deviceInfo_.productId = static_cast<int>(camera->productId());
    deviceInfo_.uniqueId = camera->deviceUniqueID();
    deviceInfo_.serialNumber = camera->serialNum().trimmed();
  }
  sysLog("ON Mac uvcCamoc camera.productID: %04x", camera->productId());
  initialized_ = true;
  followBindingWithCapture(camera);
}

std::shared_ptr<MacCamera> MacUVCZudOC::takeCameraRetained() const {
  std::lock_guard<std::mutex> guard(cameraMutex_);
  return camera_;
}

void MacUVCZudOC::invalidateCamera() { replaceCameraRetained(nullptr); }

void MacUVCZudOC::replaceCameraRetained(std::shared_ptr<MacCamera> camera) {
  std::lock_guard<std::mutex> guard(cameraMutex_);
  camera_ = std::move(camera);
}

std::shared_ptr<MacHidDevice> MacUVCZudOC::currentHid() {
  std::lock_guard<std::mutex> guard(cameraMutex_);
  if (!hidDevice_ && camera_) {
    hidDevice_ = matchCameraHid(*camera_, nullptr);
    hidReady_ = hidDevice_ != nullptr;
  }
  return hidDevice_;
}

std::shared_ptr<MacHidDevice> MacUVCZudOC::matchCameraHid(const MacCamera &camera,
                                                         size_t *listed) const {
  const uint32_t location = MacCamera::locationIdOfUniqueId(camera.deviceUniqueID());
  const MacHidDeviceList list = hidManager_->macHidDeviceList();
  if (listed)
    *listed = list.size();
  for (auto it = list.rbegin(); it != list.rend() && location != 0; ++it)
    if ((*it)->locationId() == location)
      return *it;
  return nullptr;
}

DeviceInfo MacUVCZudOC::deviceInfo() const {
  std::lock_guard<std::mutex> guard(cameraMutex_);
  return deviceInfo_;
}

QString MacUVCZudOC::audioHidUniqueId() const {
  std::lock_guard<std::mutex> guard(cameraMutex_);
  return audioHidUniqueId_;
}

bool MacUVCZudOC::bindHidOnlyDevice(const std::shared_ptr<MacHidDevice> &device,
                                    bool speakerphoneType) {
  QString name = modelNameOfHidDevice(device->productId());
  hidReady_ = true;
  initialized_ = true;
  std::lock_guard<std::mutex> guard(cameraMutex_);
  if (!name.isEmpty())
    deviceInfo_.deviceName = name;
  deviceInfo_.uniqueId = device->deviceUniqueID();
  deviceInfo_.productId = static_cast<int>(device->productId());
  deviceInfo_.serialNumber = device->serialNumber().trimmed();
  hidDevice_ = device;
  if (speakerphoneType && !isLinkDongle(*device))
    curDeviceType_ = kDeviceAudio;
  return true;
}

void MacUVCZudOC::reportHidMatch(const std::shared_ptr<MacHidDevice> &match, const QString &uid,
                                 size_t listed) {
  if (match) {
    hidReady_ = true;
    sysLog("[setCurrentHidDevice] hid init OK on %s (uid=%s, hidList: %zu)",
           LOGSTR(match->deviceName()), LOGSTR(uid), listed);
    qDebug() << "void MacUVCZudOC::setCurrentHidDevice() hid init OK";
  } else {
    sysLog("[setCurrentHidDevice] hid init fail after retries on device uid: "
           "%s, hidList: %zu",
           LOGSTR(uid), listed);
    qDebug() << "void MacUVCZudOC::setCurrentHidDevice() hid init fail";
  }
}

void MacUVCZudOC::retryHidMatch(std::weak_ptr<int> token, int pass) {
  // A camera's HID interface may be listed a moment after the camera. The
  // later passes wait on the event loop, never on the caller's thread; a
  // newer match or the end of this object cancels them through the token.
  // The object ends on this same thread (create()), so a token still there
  // means the object is too. A match begun on a worker hands its passes to
  // the GUI thread.
  if (!onGuiThread()) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, token, pass] {
          if (!token.expired())
            retryHidMatch(token, pass);
        },
        Qt::QueuedConnection);
    return;
  }
  QTimer::singleShot(kHidMatchPause, cameraManager_, [this, token, pass] {
    if (token.expired())
      return;
    const std::shared_ptr<MacCamera> camera = takeCameraRetained();
    if (!camera)
      return;
    size_t listed = 0;
    std::shared_ptr<MacHidDevice> match = matchCameraHid(*camera, &listed);
    if (!match && pass + 1 < kHidMatchPasses) {
      retryHidMatch(token, pass + 1);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(cameraMutex_);
      if (camera_ != camera)
        return;
      // A use of the HID in between may have matched it already.
      if (!hidDevice_)
        hidDevice_ = match;
      match = hidDevice_;
    }
    reportHidMatch(match, camera->deviceUniqueID(), listed);
  });
}

int MacUVCZudOC::setCurrentHidDevice() {
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (camera) {
    const QString uid = camera->deviceUniqueID();
    size_t listed = 0;
    const std::shared_ptr<MacHidDevice> match = matchCameraHid(*camera, &listed);
    std::weak_ptr<int> token;
    {
      std::lock_guard<std::mutex> guard(cameraMutex_);
      hidMatchToken_ = std::make_shared<int>(0);
      token = hidMatchToken_;
      hidDevice_ = match;
    }
    if (match || !cameraManager_ || kHidMatchPasses <= 1)
      reportHidMatch(match, uid, listed);
    else
      retryHidMatch(token, 1);
    curDeviceType_ = kDeviceVideo;
    return 0;
  }

  hidReady_ = false;
  // An index's back end binds the device it was made for and no other
  // (init(), setDevice()); the master takes whichever speakerphone or
  // dongle is there.
  if (!isMaster_)
    return 0;
  const MacHidDeviceList list = hidManager_->macHidDeviceList();
  std::shared_ptr<MacHidDevice> chosen;
  for (auto it = list.begin(); it != list.end() && !chosen; ++it)
    if (isSpeakerphone(**it) || isLinkDongle(**it))
      chosen = *it;
  if (!chosen)
    return 0;
  if (isSpeakerphone(*chosen)) {
    sysLog("---------------setCurrentHidDevice (%d)-----------------", curDeviceID());
    sysLog("Dev:%s", LOGSTR(chosen->deviceName()));
    sysLog("PID:%04x", chosen->productId());
    sysLog("VID:%04x", chosen->vendorId());
    sysLog("UID:%s", LOGSTR(chosen->deviceUniqueID()));
    sysLog("---------------------------------------------------");
  }
  bindHidOnlyDevice(chosen, true);
  sysLog("[%s]: serialNumber: %s (%s)", "setCurrentHidDevice",
         LOGSTR(chosen->serialNumber()), LOGSTR(deviceInfo().deviceName));
  return 0;
}

bool MacUVCZudOC::isQN7Device() {
  unsigned char reply[8] = {};
  const bool qn7 = getExProperty(14, reply, sizeof reply, 10) == 0;
  sysLog("%s - curDeviceName: %s, isQN7Device: %d", "isQN7Device",
         LOGSTR(deviceInfo().deviceName), qn7);
  return qn7;
}

void MacUVCZudOC::unbind() {
  {
    std::lock_guard<std::mutex> guard(cameraMutex_);
    camera_.reset();
    hidDevice_.reset();
  }
  totalVideoDevices_ = static_cast<int>(cameraManager_->macCameraList().size());
  curDeviceType_ = kDeviceVideo;
}

void MacUVCZudOC::dropSession() {
  if (!captureSession_)
    return;
  haltCapture(*captureSession_);
  captureSession_->setFrameHandler({});
  captureSession_->setDropHandler({});
  captureSession_->removeOutput();
  captureSession_.reset();
}

void MacUVCZudOC::followBindingWithCapture(const std::shared_ptr<MacCamera> &camera) {
  const quint64 binding = ++bindings_;
  if (onGuiThread()) {
    captureBinding(binding, camera);
    return;
  }
  // The object ends on the GUI thread (create()), so a lifetime still there
  // when the step runs means the object is too.
  const std::weak_ptr<int> alive = lifetime_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive, binding, camera] {
        if (!alive.expired())
          captureBinding(binding, camera);
      },
      Qt::QueuedConnection);
}

void MacUVCZudOC::captureBinding(quint64 binding, const std::shared_ptr<MacCamera> &camera) {
  if (binding != bindings_)
    return;
  dropSession();
  if (!camera)
    return;
  prepareCameraForFrames(*camera, devicelayer::isRavikDevice(static_cast<int>(camera->productId())));
  captureSession_ = camera->createCaptureSession();
  buildCaptureOutput();
  // Wanted, whether it ran, waited while another instance captured the
  // camera, or lost its session with a camera that went.
  if (captureWanted_ && captureSession_)
    runCapture(*captureSession_);
}

bool MacUVCZudOC::setDevice(const QString &path) {
  const DeviceInfo info = deviceInfo();
  sysLog("[%s]] Path = %s and curDeviceName: %s and curStreamId: %d", "setDevice",
         LOGSTR(path),
         info.deviceName.isEmpty() ? "<null>" : LOGSTR(info.deviceName),
         curDeviceID());
  if (macStatus_ == MacStatus_ZAV2) {
    sysLog("%s on MacStatus_ZAV2 no need restart session.", "setDevice");
    return true;
  }
  unbind();

  std::shared_ptr<MacCamera> selected;
  const MacCameraList &cameras = cameraManager_->macCameraList();
  for (const auto &c : cameras)
    if (!c->deviceUniqueID().isEmpty() && path.contains(c->deviceUniqueID())) {
      selected = c;
      break;
    }
  const auto mutuallyContained = [&path](const MacCamera &c) {
    const QString uid = c.deviceUniqueID().toLower();
    const QString lowerPath = path.toLower();
    return !path.isEmpty() && (uid.contains(lowerPath) || lowerPath.contains(uid));
  };
  if (!selected)
    for (const auto &c : cameras)
      if (c->productId() == productid::Zivu81Plus && mutuallyContained(*c)) {
        selected = c;
        break;
      }
  if (selected && !isMaster_)
    selected->setChannelId(curDeviceID());
  const bool bindable = selected && isMaker(selected->vendorId()) &&
                        (!deviceNameOfCamera(*selected).isEmpty() ||
                         (selected->productId() == productid::Zivu81Plus && mutuallyContained(*selected)));
  // The session of the camera bound before goes; a camera that is bound
  // below brings its own.
  if (!bindable)
    followBindingWithCapture(nullptr);
  qDebug().noquote() << QString("Compared selectedCamera: %1, sends devicePath: %2 on deviceId: %3")
                            .arg(selected ? selected->deviceUniqueID() : QString("nil"), path)
                            .arg(curDeviceID());
  replaceCameraRetained(selected);

  if (!selected) {
    for (const auto &d : hidManager_->macHidDeviceList()) {
      if (d->deviceUniqueID().toLower() != path.toLower())
        continue;
      sysLog("Dev:%s", LOGSTR(d->deviceName()));
      sysLog("PID:%04x", d->productId());
      sysLog("VID:%04x", d->vendorId());
      sysLog("UID:%s", LOGSTR(d->deviceUniqueID()));
      sysLog("----------------------");
      const QString name = modelNameOfHidDevice(d->productId());
      if (name.isEmpty())
        return false;
      sysLog("Found %s", LOGSTR(name));
      sysLog("dev.deviceUniqueID = %s", LOGSTR(d->deviceUniqueID()));
      return bindHidOnlyDevice(d, false);
    }
    return false;
  }

  QString name = deviceNameOfCamera(*selected);
  if (name.isEmpty() && selected->productId() == productid::Zivu81Plus &&
      mutuallyContained(*selected))
    name = "ZIVU81+";
  if (!isMaker(selected->vendorId()) || name.isEmpty())
    return false;
  bindCamera(selected);
  {
    std::lock_guard<std::mutex> guard(cameraMutex_);
    deviceInfo_.deviceName = name;
  }
  setCurrentHidDevice();
  return true;
}

void MacUVCZudOC::connectNewDevice() {
  totalVideoDevices_ = static_cast<int>(cameraManager_->macCameraList().size());
  if (takeCameraRetained() || currentHid())
    return;
  // A capture that ran for the camera that went runs on for the one that
  // comes, as a selection restarts it (captureBinding()). The master's
  // callbacks run on the GUI thread.
  if (captureSession_) {
    unbind();
    followBindingWithCapture(nullptr);
  }
  // The last bindable camera in list order wins; others are skipped and
  // leave the bound one in place.
  for (const auto &candidate : cameraManager_->macCameraList()) {
    if (!cameraIsBindable(*candidate))
      continue;
    replaceCameraRetained(candidate);
    sysLog("On connectNewdeivce: %s for curDeviceID: %d",
           LOGSTR(candidate->deviceName()), curDeviceID());
    bindCamera(candidate);
  }
  setCurrentHidDevice();
}

void MacUVCZudOC::removeDeviceWithUniqueID(const char *uniqueId) {
  const DeviceInfo info = deviceInfo();
  sysLog("Removed device uniqueID: %s, currentDevicepath: %s", uniqueId,
         LOGSTR(info.uniqueId));
  if (!uniqueId || info.uniqueId.toLocal8Bit() != QByteArray(uniqueId))
    return;
  // The virtual camera showed the camera that has gone; a network camera's
  // stream does not depend on it.
  if (isMaster_ && virtualSession_ && virtualSession_->isRunning() && !rtspEnabled_)
    stopVirtualStream();
  isRecording_ = false;
  if (audioMgr_) {
    if (audioMgr_->isRecording())
      audioMgr_->stopRecording();
    else
      audioMgr_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(cameraMutex_);
    camera_.reset();
    hidDevice_.reset();
  }
  // The master stands for whichever device is current; an index's back end
  // binds no other device in place of its own (setCurrentHidDevice()).
  if (isMaster_ && (info.deviceName.contains("ZIVU") || info.deviceName.contains("Varerevi")))
    setCurrentHidDevice();
}

DeviceInfoList MacUVCZudOC::getDeviceList() {
  totalVideoDevices_ = static_cast<int>(cameraManager_->macCameraList().size());
  DeviceInfoList list;
  for (const auto &camera : cameraManager_->macCameraList()) {
    sysLog("%s deviceName: %s", "getDeviceList", LOGSTR(camera->deviceName()));
    const QString name = deviceNameOfCamera(*camera);
    if (!isMaker(camera->vendorId()) || name.isEmpty())
      continue;
    DeviceInfo info;
    info.productId = static_cast<int>(camera->productId());
    info.isRavikDevice = devicelayer::isRavikDevice(info.productId) ? 1 : 0;
    info.deviceName = name;
    info.uniqueId = camera->deviceUniqueID();
    info.serialNumber = camera->serialNum().trimmed();
    list.append(info);
  }
  for (const auto &d : hidManager_->macHidDeviceList()) {
    if (!isSpeakerphone(*d) && !isLinkDongle(*d))
      continue;
    const QString name = modelNameOfHidDevice(d->productId());
    if (name.isEmpty())
      continue;
    DeviceInfo info;
    info.productId = static_cast<int>(d->productId());
    info.isRavikDevice = 0;
    info.deviceName = name;
    info.uniqueId = d->deviceUniqueID();
    info.serialNumber = d->serialNumber().trimmed();
    list.append(info);
  }
  return list;
}

bool MacUVCZudOC::findDevice() {
  const MacCameraList &cameras = cameraManager_->macCameraList();
  totalVideoDevices_ = static_cast<int>(cameras.size());
  int makerCameras = 0;
  for (const auto &c : cameras)
    if (isMaker(c->vendorId())) {
      sysLog("find vuri device");
      ++makerCameras;
    }
  const DeviceInfo info = deviceInfo();
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (camera && makerCameras > 0)
    return info.uniqueId == camera->deviceUniqueID();
  for (const auto &d : hidManager_->macHidDeviceList())
    if (isMaker(d->vendorId()) &&
        (d->deviceName().contains("ZIVU", Qt::CaseInsensitive) ||
         d->deviceName().contains("Varerevi", Qt::CaseInsensitive)) &&
        d->deviceUniqueID() == info.uniqueId)
      return true;
  return false;
}

bool MacUVCZudOC::isBoundTo(const QString &uniqueId) const {
  std::lock_guard<std::mutex> guard(cameraMutex_);
  return !uniqueId.isEmpty() && deviceInfo_.uniqueId == uniqueId && (camera_ || hidDevice_);
}

void MacUVCZudOC::reOpentHid(int type) {
  if (type == curDeviceType_)
    return;
  qDebug() << "reOpentHid type:" << type << ", curDeviceType:" << curDeviceType_;
  const std::shared_ptr<MacHidDevice> current = currentHid();
  if (!current) {
    qDebug() << "MacUVCZudOC::reOpenHid -> Hid device == nil";
    return;
  }
  const QString serial = current->serialNumber().trimmed();
  if (serial.isEmpty()) {
    qDebug() << "MacUVCZudOC::reOpenHid curDeviceSN == nil";
    return;
  }
  const uint32_t boundPid = static_cast<uint32_t>(deviceInfo().productId);
  const MacHidDeviceList list = hidManager_->macHidDeviceList();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const MacHidDevice &entry = **it;
    const QString entrySerial = entry.serialNumber().trimmed();
    bool match;
    if (type == kDeviceAudio) {
      sysLog("[%s] deviceName: %s, productId: %x", "reOpentHid",
             LOGSTR(entry.deviceName()), entry.productId());
      const uint32_t wanted = boundPid + (entry.deviceName().contains("TL26") ? 2 : 1);
      match = !entrySerial.isEmpty() &&
              entrySerial.contains(serial, Qt::CaseInsensitive) &&
              entry.productId() == wanted;
    } else {
      match = !entrySerial.isEmpty() &&
              serial.contains(entrySerial, Qt::CaseInsensitive) &&
              entry.productId() == boundPid;
    }
    if (!match)
      continue;
    {
      std::lock_guard<std::mutex> guard(cameraMutex_);
      hidDevice_ = *it;
      if (type == kDeviceAudio)
        audioHidUniqueId_ = entry.deviceUniqueID();
    }
    curDeviceType_ = type;
    sysLog("reOpentHid curDeviceType = %s", deviceTypeName(type));
    qDebug("reOpentHid curDeviceType = %s", deviceTypeName(type));
    return;
  }
}

void MacUVCZudOC::clearHid() {
  if (!initCompleted_) {
    sysLog("[%s] returned.", "clearHid");
    return;
  }
  unsigned char report[512] = {};
  flushHidBuffer(report, false);
}

void MacUVCZudOC::blockHid(bool) { hidBlocked_ = false; }

void MacUVCZudOC::onRazozaCrash() { devicelayer::vcamBroadcastMessage(QLatin1String(kExitText)); }

void MacUVCZudOC::testAudioDevices() {
  auto &audio = vuridev::deviceBackend().audio();
  for (vuridev::AudioDeviceId id : audio.devices().value_or(std::vector<vuridev::AudioDeviceId>{})) {
    const QString name = audio.name(id).value_or(QString());
    sysLog(" ");
    sysLog("DeviceName: %s", LOGSTR(name));
    sysLog("ObjectID: %d", id);
    sysLog("DeviceUID: %s", LOGSTR(audio.uid(id).value_or(QString())));
    sysLog("Device Manufacturer: %s", LOGSTR(audio.manufacturer(id).value_or(QString())));
    const bool hasVolume = audio.hasVolume(id, vuridev::AudioScope::Output, 0);
    sysLog("DeviceHasVolumeControl: %d", hasVolume);
    if (hasVolume)
      sysLog("Device volume: %f",
             double(audio.volume(id, vuridev::AudioScope::Output).value_or(0)));
    else
      for (int ch = 1; ch < audio.channelCount(id, vuridev::AudioScope::Output); ++ch)
        sysLog("Loop channel (%d) has volumeControl: %d", ch,
               audio.hasVolume(id, vuridev::AudioScope::Output, ch));
    if (audio.isBuiltIn(id))
      sysLog("Device transportType == kAudioDeviceTransportTypeBuiltIn");
    if (name.contains("RH66"))
      devicelayer::playThroughNotifyDeviceAdded("RH66");
  }
}
