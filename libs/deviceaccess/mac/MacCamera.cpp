#include "MacCamera.h"

#include <vuridevices/backend.h>

#include <EmulatedSystem.h>
#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <cstring>

#include "DeviceLayerServices.h"
#include "DevicePictures.h"
#include "MacCameraManager.h"
#include "SysLog.h"

namespace {

const QString kVirtualModelId = QStringLiteral("Vuri Model");
const QString kVirtualName = QStringLiteral("Vuri USB VZud");
const QString kVirtualIdBefore13 = QStringLiteral("Vuri Device");
const QString kVirtualIdFrom13 =
    QStringLiteral("095AB74F-ABAB-44E0-9A98-76095C13F959");

constexpr int kInitialFramesToSkip = 15;
constexpr int kFullHdWidth = 1920;
constexpr int kFullHdHeight = 1080;
constexpr int kMultiStreamFrameBytes = 3110400;

QString makerVendorHex() {
  return QString::number(vuridev::kMakerVendorId, 16);
}

bool isVirtualCameraIdentity(const QString &modelId, const QString &uniqueId,
                             const QString &name, const QString &expectedId) {
  return modelId == kVirtualModelId && uniqueId == expectedId &&
         name == kVirtualName;
}

QString virtualCameraIdForThisSystem() {
  return vuri::sys::osVersion().majorVersion() < 13 ? kVirtualIdBefore13
                                                    : kVirtualIdFrom13;
}

uint32_t parseNumber(const QString &text) {
  bool ok = false;
  const uint32_t value = text.startsWith("0x")
                             ? text.mid(2).toUInt(&ok, 16)
                             : text.toUInt(&ok, 10);
  return ok ? value : 0;
}

QString removeDashes(QString text) { return text.remove('-'); }

}  // namespace

uint32_t MacCamera::locationIdOfUniqueId(const QString &uniqueId) {
  // Everything before the last eight digits is the location: cutting at the
  // vendor digits instead would go wrong where they also occur in the
  // location.
  static const QRegularExpression layout("^0x([0-9a-fA-F]{1,8})[0-9a-fA-F]{8}$");
  const QRegularExpressionMatch match = layout.match(uniqueId);
  const QString location =
      match.hasMatch() ? match.captured(1)
                       : uniqueId.split(makerVendorHex()).value(0).remove("0x");
  return location.toUInt(nullptr, 16);
}

struct MacCamera::Identity {
  uint32_t locationId = 0;
  uint32_t vendorId = 0;
  uint32_t productId = 0;
  bool idsFromDevice = false;  // the second path asks the USB device
  bool idsKnown = false;
};

std::shared_ptr<MacCamera>
MacCamera::create(const std::shared_ptr<vuridev::CaptureDevice> &device,
                  int channelId) {
  if (!device)
    return nullptr;
  const QString uniqueId = device->uniqueId();
  const QString modelId = device->modelId();
  const QString name = device->localizedName();
  const uint32_t makerVid = vuridev::kMakerVendorId;

  Identity identity;
  QString knownAs = uniqueId;
  bool isVirtual = false;
  if (!uniqueId.contains('-') || name.contains(kVirtualName)) {
    QString vendorText = "0", productText = "0";
    if (modelId.startsWith("UVC Camera VendorID_")) {
      const QStringList words = modelId.split(' ');
      vendorText = words.value(2).section('_', 1);
      productText = words.value(3).section('_', 1);
    }
    identity.locationId = locationIdOfUniqueId(uniqueId);
    identity.vendorId = parseNumber(vendorText);
    identity.productId = parseNumber(productText);
    isVirtual = isVirtualCameraIdentity(modelId, uniqueId, name,
                                        virtualCameraIdForThisSystem());
    sysLog("[MacCamera][check] modelID: %s, uniquiId: %s, localizedName: %s",
           LOGSTR(modelId), LOGSTR(uniqueId), LOGSTR(name));
    if (!isVirtual && identity.vendorId != makerVid) {
      sysLog("[MacCamera][Skip] Not an Vuri device and not virtual — "
             "VendorID=0x%04x ProductID=0x%04x, modelID=%s, uniqueID=%s",
             identity.vendorId, identity.productId, LOGSTR(modelId),
             LOGSTR(uniqueId));
      return nullptr;
    }
  } else {
    const QStringList pieces = uniqueId.split('-');
    if (pieces.size() < 5)
      return nullptr;
    QString location = pieces[1];
    if (location.isEmpty()) {
      fprintf(stderr, "uniqueID format incorrectly or empty\n");
      qDebug() << "UniqueID format incorrectly or empty:" << location;
      return nullptr;
    }
    if (location.startsWith('0'))
      location.replace(0, 1, "0x");
    location += pieces[2];
    knownAs = location + pieces[3] + QString(pieces[4]).remove("0000");
    identity.locationId = location.mid(location.startsWith("0x") ? 2 : 0).toUInt(nullptr, 16);
    identity.idsFromDevice = true;
    qDebug() << "\n >>> Scanned uniqueid:" << identity.locationId << "<<< \n";
    qDebug() << "\n >>> device.modelID:" << modelId << "<<< \n";
  }

  std::shared_ptr<MacCamera> camera(new MacCamera(device, identity, channelId));
  if (identity.idsFromDevice) {
    if (!identity.idsKnown) {
      sysLog("%s init failed for %s", "initWithCaptureDevice", LOGSTR(name));
      return nullptr;
    }
    // This path accepts only the virtual camera id of older systems.
    isVirtual = isVirtualCameraIdentity(modelId, uniqueId, name, kVirtualIdBefore13);
    sysLog("[MacCamera][check] modelID: %s, uniquiId: %s, localizedName: %s",
           LOGSTR(modelId), LOGSTR(uniqueId), LOGSTR(name));
    if (!isVirtual && identity.vendorId != makerVid) {
      sysLog("[MacCamera][Skip] Not an Vuri device and not virtual — "
             "VendorID=0x%04x ProductID=0x%04x, modelID=%s, uniqueID=%s",
             identity.vendorId, identity.productId, LOGSTR(modelId),
             LOGSTR(uniqueId));
      return nullptr;
    }
  }

  camera->vendorId_ = identity.vendorId;
  camera->productId_ = identity.productId;
  camera->deviceUniqueID_ = knownAs;
  const uint32_t pid = identity.productId;
  if (pid == 2800 || pid == 2848 || pid == 2880 || pid == 2992)
    camera->useTable(uvc_controls_rh61pro3, "uvc_controls_rh61pro3");
  else if (pid == 4127 && !identity.idsFromDevice)
    camera->useTable(uvc_controls_px11, "uvc_controls_px11");
  else if (identity.vendorId == makerVid)
    camera->useTable(uvc_controls_kd61, "uvc_controls_kd61");
  else
    camera->useTable(uvc_controls, "uvc_controls");
  // Only looked up here: the picture is decoded with the first dropped frame.
  if (!QFile::exists(devicepictures::noVideoPicturePath()))
    sysLog("[MacCamera] cannotStartVideo image unavailable; no-video placeholder "
           "disabled for %s", LOGSTR(name));
  camera->isVuriVirtualCamera_ = isVirtual;
  camera->channelType_ = isVirtual ? 1 : 0;

  sysLog("New MacCamera initialized: %s, %s", LOGSTR(name), LOGSTR(knownAs));
  sysLog("================ Device ===================\nname: %s, \nmodelID: %s, "
         "\nuniqueId: %s, \nmanufacturer: %s\n isVirtual: %d",
         LOGSTR(name), LOGSTR(modelId), LOGSTR(knownAs),
         LOGSTR(device->manufacturer()), isVirtual);
  camera->initialFramesToSkip_ = kInitialFramesToSkip;
  return camera;
}

MacCamera::MacCamera(const std::shared_ptr<vuridev::CaptureDevice> &device,
                     Identity &identity, int channelId)
    : UVCCameraControl(identity.locationId,
                       identity.idsFromDevice
                           ? DeviceIdsCallback([&identity](uint16_t vid, uint16_t pid) {
                               identity.vendorId = vid;
                               identity.productId = pid;
                               identity.idsKnown = true;
                             })
                           : DeviceIdsCallback()),
      devUvcControls_(uvc_controls_kd61),
      channelId_(channelId),
      captureDevice_(device),
      deviceName_(device->localizedName()) {}

void MacCamera::useTable(const UVCControlTable &table, const char *name) {
  sysLog("📍 %s: Use %s", LOGSTR(deviceName_), name);
  devUvcControls_ = table;
}

void MacCamera::needUpdateUVCConrolForPro3() {
  useTable(uvc_controls_kd61, "uvc_controls_kd61");
}

void MacCamera::needUpdateUVCControlForQ851() {
  useTable(uvc_controls_Q851, "uvc_controls_Q851");
}

bool MacCamera::isSmartDirectorEnable() const {
  return devicelayer::smartDirectorEnabled();
}

bool MacCamera::isVZudUniqueIdCorrect() const {
  if (!captureDevice_)
    return false;
  const QVersionNumber os = vuri::sys::osVersion();
  sysLog("MacOS version: %d, %d, %d", os.majorVersion(), os.minorVersion(),
         os.microVersion());
  return captureDevice_->uniqueId() == virtualCameraIdForThisSystem();
}

bool MacCamera::isConnected() const {
  return captureDevice_ && captureDevice_->isConnected();
}

std::unique_ptr<vuridev::CaptureSession> MacCamera::createCaptureSession() {
  auto &capture = vuridev::deviceBackend().capture();
  std::unique_ptr<vuridev::CaptureSession> session = capture.createSession();
  if (!session)
    return nullptr;
  if (captureDevice_ && session->canAddInput(captureDevice_) &&
      session->addInput(captureDevice_))
    return session;
  sysLog("[MacCamera][Diag] createCaptureSession: canAddInput=NO (first) "
         "self.deviceName=%s self.deviceUniqueID=%s",
         LOGSTR(deviceName_), LOGSTR(deviceUniqueID_));
  const std::shared_ptr<vuridev::CaptureDevice> found =
      rediscoverCurrentDeviceIfNeeded();
  if (found && session->canAddInput(found) && session->addInput(found))
    return session;
  sysLog("[MacCamera][Diag] createCaptureSession: canAddInput=NO "
         "(after-rediscover) self.deviceName=%s self.deviceUniqueID=%s",
         LOGSTR(deviceName_), LOGSTR(deviceUniqueID_));
  return nullptr;
}

QSize MacCamera::findAvailableResolution(int width, int height) const {
  sysLog("%s find for camera: %s", "findAvailableResolution", LOGSTR(deviceName_));
  if (width == 0 && height == 0)
    return QSize(1280, 720);
  const auto formats = captureDevice_ ? captureDevice_->formats()
                                      : std::vector<vuridev::VideoFormat>();
  if (formats.empty())
    return QSize(width, height);
  const int64_t wanted = int64_t(width) * height;
  const vuridev::VideoFormat *best = nullptr;
  int64_t bestDistance = 0;
  for (const auto &format : formats) {
    if (format.width == width && format.height == height)
      return QSize(width, height);
    const int64_t distance = std::llabs(int64_t(format.width) * format.height - wanted);
    if (!best || distance < bestDistance) {
      best = &format;
      bestDistance = distance;
    }
  }
  return QSize(best->width, best->height);
}

std::shared_ptr<vuridev::CaptureDevice> MacCamera::rediscoverCurrentDeviceIfNeeded() {
  if (!captureDevice_)
    return nullptr;
  const auto devices = vuridev::deviceBackend().capture().devices();
  std::shared_ptr<vuridev::CaptureDevice> pick;
  const QString name = captureDevice_->localizedName();
  const QString modelId = captureDevice_->modelId();
  const QString uid = removeDashes(captureDevice_->uniqueId());
  for (const auto &d : devices)
    if (!pick && d->localizedName() == name)
      pick = d;
  for (const auto &d : devices)
    if (!pick && !modelId.isEmpty() && d->modelId() == modelId)
      pick = d;
  for (const auto &d : devices)
    if (!pick && !uid.isEmpty() && removeDashes(d->uniqueId()) == uid)
      pick = d;
  if (pick && pick != captureDevice_) {
    const QString oldId = captureDevice_->uniqueId();
    const QString newId = pick->uniqueId();
    sysLog("[MacCamera][Rediscover] swap captureDevice: %s (%s) → %s (%s)",
           LOGSTR(name), LOGSTR(oldId), LOGSTR(pick->localizedName()),
           LOGSTR(newId));
    captureDevice_ = pick;
    if (deviceUniqueID_ != newId)
      deviceUniqueID_ = newId;
    MacCameraManager::handleMacCameraRediscovered(*this, oldId, newId);
  }
  return pick;
}

void MacCamera::deliver(VideoFrameCallback callback, const uint8_t *data,
                        int width, int height, int bytesPerRow) {
  if (callback)
    callback(const_cast<unsigned char *>(data), width, height, bytesPerRow,
             streamNum_, channelId_, channelType_);
}

void MacCamera::captureOutput(const vuridev::VideoFrame &frame) {
  if (initialFramesToSkip_ > 0) {
    sysLog("skip frame: %d", --initialFramesToSkip_);
    return;
  }
  if (isMacbookAirWithIntel_ && !isVuriVirtualCamera_) {
    const int fps = devicelayer::diagnosticStreamFps();
    // A rate of 0 or above 60 would make the step 0; pass every frame then.
    const unsigned step = fps > 0 ? std::max(1, 60 / fps) : 1;
    if (frameCounter_ % step != 0) {
      ++frameCounter_;
      return;
    }
  }
  ++frameCounter_;

  if (isVuriVirtualCamera_) {
    pixelBuffer_ = QByteArray(reinterpret_cast<const char *>(frame.planes[0]),
                              frame.bytesPerRow[0] * frame.height);
    // The real stride: a padded one would make receivers read skewed rows.
    deliver(vZudCallback_, frame.planes[0], frame.width, frame.height,
            frame.bytesPerRow[0]);
    return;
  }
  switch (frame.format) {
  case vuridev::PixelFormat::ARGB32:
    if (frame.width != kFullHdWidth || frame.height != kFullHdHeight)
      sysLog("Format not 2k when get ARGB format: %dx%d", frame.width, frame.height);
    deliver(videoCallback_, frame.planes[0], frame.width, frame.height,
            frame.bytesPerRow[0]);
    break;
  case vuridev::PixelFormat::BGRA32:
    deliver(videoCallback_, frame.planes[0], frame.width, frame.height,
            frame.bytesPerRow[0]);
    break;
  case vuridev::PixelFormat::YUV420Planar:
    if (!videoCallback_)
      break;
    if (isSmartDirectorEnable())
      sendMultiStreamFrame(frame);
    else
      sysLog("Here must not entry--------");
    break;
  case vuridev::PixelFormat::JPEG:
  case vuridev::PixelFormat::NV12:
    // The main program never asks for compressed or bi-planar frames.
    break;
  }
}

void MacCamera::sendMultiStreamFrame(const vuridev::VideoFrame &frame) {
  // The service expects one 1920 x 1080 planar frame; other sizes would not
  // fit its layout and are not sent.
  if (frame.width != kFullHdWidth || frame.height != kFullHdHeight ||
      frame.planeCount < 3)
    return;
  QByteArray out(kMultiStreamFrameBytes, '\0');
  char *dst = out.data();
  const int widths[3] = {frame.width, frame.width / 2, frame.width / 2};
  const int heights[3] = {frame.height, frame.height / 2, frame.height / 2};
  for (int plane = 0; plane < 3; ++plane)
    for (int row = 0; row < heights[plane]; ++row) {
      memcpy(dst, frame.planes[plane] + size_t(row) * frame.bytesPerRow[plane],
             size_t(widths[plane]));
      dst += widths[plane];
    }
  devicelayer::vcamBroadcastMultiStreamFrame(out, serialNum());
}

namespace {

// The placeholder, read once for every camera: its JPEG, and the same
// picture as the cameras' own frames carry it (A, R, G, B bytes per pixel).
struct NoVideoPicture {
  QByteArray jpeg;
  QByteArray argb;
  QSize size;
};

const NoVideoPicture &noVideoPicture() {
  static const NoVideoPicture picture = [] {
    NoVideoPicture p;
    const QImage image = QImage(devicepictures::noVideoPicturePath())
                             .convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
      return p;
    p.size = image.size();
    QBuffer buffer(&p.jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    p.argb.resize(image.width() * image.height() * 4);
    char *out = p.argb.data();
    for (int y = 0; y < image.height(); ++y) {
      const uchar *in = image.constScanLine(y);
      for (int x = 0; x < image.width(); ++x, in += 4, out += 4) {
        out[0] = char(in[3]);
        out[1] = char(in[0]);
        out[2] = char(in[1]);
        out[3] = char(in[2]);
      }
    }
    return p;
  }();
  return picture;
}

} // namespace

QByteArray MacCamera::noVideoImgData() const { return noVideoPicture().jpeg; }

QSize MacCamera::noVideoImgSize() const { return noVideoPicture().size; }

void MacCamera::captureDroppedFrame() {
  // The frame callback reads raw pixels, width x 4 bytes a row: the
  // placeholder goes as the picture itself, not as its JPEG with the JPEG's
  // length in place of the row length, which a reader would overrun.
  const NoVideoPicture &picture = noVideoPicture();
  if (picture.argb.isEmpty()) {
    deliver(videoCallback_, nullptr, 0, 0, 0);
    return;
  }
  deliver(videoCallback_, reinterpret_cast<const uint8_t *>(picture.argb.constData()), picture.size.width(),
          picture.size.height(), picture.size.width() * 4);
}

int MacCamera::readControl(const UVCControlDescriptor &control,
                           const char *logName) {
  if (!isConnected()) {
    if (logName)
      sysLog("[%s] not connected", logName);
    return kControlReadFailed;
  }
  return getValueForControl(control);
}

bool MacCamera::writeControl(int value, const UVCControlDescriptor &control,
                             const char *logName) {
  if (!isConnected()) {
    if (logName)
      sysLog("[%s] not connected", logName);
    return false;
  }
  return setValueForControl(value, control);
}

#define MAC_CAMERA_CONTROL(Name, field, logName)                               \
  int MacCamera::get##Name() { return readControl(devUvcControls_.field, logName); } \
  bool MacCamera::set##Name(int value) {                                       \
    return writeControl(value, devUvcControls_.field, logName);                \
  }

MAC_CAMERA_CONTROL(Exposure, exposure, nullptr)
MAC_CAMERA_CONTROL(Brightness, brightness, nullptr)
MAC_CAMERA_CONTROL(Contrast, contrast, nullptr)
MAC_CAMERA_CONTROL(Saturation, saturation, nullptr)
MAC_CAMERA_CONTROL(Sharpness, sharpness, nullptr)
MAC_CAMERA_CONTROL(WhiteBalance, whiteBalance, nullptr)
MAC_CAMERA_CONTROL(AbsoluteFocus, absoluteFocus, nullptr)
MAC_CAMERA_CONTROL(Pan, pan, "getPan")
MAC_CAMERA_CONTROL(Tilt, tilt, "getTilt")
MAC_CAMERA_CONTROL(Zoom, zoom, "getZoom")
MAC_CAMERA_CONTROL(PowerLineFrequency, powerLineFrequency, nullptr)
MAC_CAMERA_CONTROL(BackLightCompensation, backLightCompensation, nullptr)
MAC_CAMERA_CONTROL(LowLightCompensation, lowLightCompensation, nullptr)

#undef MAC_CAMERA_CONTROL

std::optional<bool> MacCamera::readFlag(const UVCControlDescriptor &control) {
  if (!isConnected())
    return std::nullopt;
  const std::optional<int> value =
      getDataFor(vuridev::uvc::GET_CUR, control.size, control.selector, control.unit);
  if (!value)
    return std::nullopt;
  return *value != 0;
}

std::optional<bool> MacCamera::getAutoWhiteBalance() {
  return readFlag(devUvcControls_.autoWhiteBalance);
}

bool MacCamera::setAutoWhiteBalance(bool on) {
  if (!isConnected())
    return false;
  const auto &c = devUvcControls_.autoWhiteBalance;
  return setData(on ? 1 : 0, c.size, c.selector, c.unit);
}

std::optional<bool> MacCamera::getAutoFocus() { return readFlag(devUvcControls_.autoFocus); }

bool MacCamera::setAutoFocus(bool on) {
  return writeControl(on ? 1 : 0, devUvcControls_.autoFocus, nullptr);
}
