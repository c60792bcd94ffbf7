// IfCamera: construction, motion and the single-transfer controls.
#include "IfCamera.h"

#include <QDebug>
#include <cmath>
#include <cstdio>

#include "DeviceWorkers.h"
#include "FacadeSupport.h"

using facade::zudAt;

namespace {

enum Extension { X1 = 1, X2 = 2, X6 = 6, X7 = 7, X8 = 8, X10 = 10, X11 = 11 };

// The program's standard control ids (UVCZudPropertyId).
enum Standard {
  Brightness = 1, Sharpness = 2, Saturation = 3, Backlight = 4, WhiteBalance = 5,
  AutoWhiteBalance = 6, Pan = 7, Tilt = 8, Zoom = 9, Focus = 10, AutoFocus = 11,
  PowerLine = 13, LowLight = 14,
};
constexpr int kNoRange = -1;

constexpr int kRelativePanTilt = 27;
constexpr int kRelativeZoom = 28;
constexpr int kKeepPosition = 0xFFFF;

// Page index ↔ device value of the settings pages' choice lists.
struct PageMap {
  std::initializer_list<std::pair<int, int>> pairs;
  int toDevice(int page) const {
    for (const auto &p : pairs)
      if (p.first == page)
        return p.second;
    return 0;
  }
  int toPage(int device) const {
    for (const auto &p : pairs)
      if (p.second == device)
        return p.first;
    return 0;
  }
};
const PageMap kWallPowerSeconds{{{1, 10}, {2, 300}, {3, 600}, {4, 1200}}};
const PageMap kWallPowerMinutes{{{0, 0}, {1, 5}, {2, 10}, {3, 20}}};
const PageMap kSleepTimer{{{1, 300}, {2, 600}, {3, 1200}, {4, 10}}};

}  // namespace

IfCamera::IfCamera(QObject *parent)
    : IfBase(parent) {
  if (UVCZud *master = zudAt(Master)) {
    connect(master, SIGNAL(deviceAdd()), this, SIGNAL(deviceAdd()));
    connect(master, SIGNAL(keyPressed(int, bool)), this, SIGNAL(keyPressed(int, bool)));
  }
  presetImageHandler = new GetPresetImageHandler;
  presetImageHandler->moveToThread(&presetImageThread);
  connect(&presetImageThread, &QThread::started, presetImageHandler,
          &GetPresetImageHandler::doWork);
  connect(presetImageHandler, &GetPresetImageHandler::presetImageReceived, this,
          &IfCamera::onPresetImageReceived, Qt::QueuedConnection);
  connect(presetImageHandler, &GetPresetImageHandler::getPresetImageIdle, this,
          &IfCamera::onGetPresetImageIdle);
  UVCZudManager::getInstance()->ptzMoving = false;
}

IfCamera::~IfCamera() {
  releaseWhenFinished(micHandler, 1000);
  releaseWhenFinished(continuousHandler, 1000);
  releaseWhenFinished(detectHandler, 1000);
  presetImageHandler->requestStop();
  presetImageThread.quit();
  presetImageThread.wait();
  delete presetImageHandler;
  presetImageHandler = nullptr;
}

// ---------------------------------------------------------------- motion

int IfCamera::move(const unsigned char (&payload)[4], int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[4] = {payload[0], payload[1], payload[2], payload[3]};
  if (!zud || zud->setExProperty(kRelativePanTilt, data, sizeof data, X1) != 0)
    return -1;
  // Only a move that started pauses the pollers that wait for it.
  UVCZudManager::getInstance()->ptzMoving = true;
  return 0;
}

int IfCamera::zoom(unsigned char direction, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[3] = {direction, 0x00, 0x01};
  if (!zud || zud->setExProperty(kRelativeZoom, data, sizeof data, X1) != 0)
    return -1;
  UVCZudManager::getInstance()->ptzMoving = true;
  return 0;
}

int IfCamera::panRight(int index) { return move({0x01, 0x01, 0x00, 0x01}, index); }
int IfCamera::panLeft(int index) { return move({0xFF, 0x01, 0x00, 0x01}, index); }
int IfCamera::tiltUp(int index) { return move({0x00, 0x01, 0x01, 0x01}, index); }
int IfCamera::tiltDown(int index) { return move({0x00, 0x01, 0xFF, 0x01}, index); }
int IfCamera::moveUpLeft(int index) { return move({0xFF, 0x01, 0x01, 0x01}, index); }
int IfCamera::moveUpRight(int index) { return move({0x01, 0x01, 0x01, 0x01}, index); }
int IfCamera::moveDownLeft(int index) { return move({0xFF, 0x01, 0xFF, 0x01}, index); }
int IfCamera::moveDownRight(int index) { return move({0x01, 0x01, 0xFF, 0x01}, index); }
int IfCamera::zoomIn(int index) { return zoom(0x01, index); }
int IfCamera::zoomOut(int index) { return zoom(0xFF, index); }

// Stopping one axis stops both; the flag clears whatever the device says.
int IfCamera::stopPan(int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[4] = {0x00, 0x01, 0x00, 0x01};
  const int result = zud ? zud->setExProperty(kRelativePanTilt, data, sizeof data, X1) : -1;
  UVCZudManager::getInstance()->ptzMoving = false;
  return result == 0 ? 0 : -1;
}
int IfCamera::stopPan() { return stopPan(Master); }
int IfCamera::stopTilt(int index) { return stopPan(index); }
int IfCamera::stopTilt() { return stopPan(Master); }

int IfCamera::stopZoom(int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[3] = {0x00, 0x00, 0x01};
  const int result = zud ? zud->setExProperty(kRelativeZoom, data, sizeof data, X1) : -1;
  UVCZudManager::getInstance()->ptzMoving = false;
  return result == 0 ? 0 : -1;
}
int IfCamera::stopZoom() { return stopZoom(Master); }

// ------------------------------------------------- position, range, presets

int IfCamera::getPTZValue(int *pan, int *tilt, int *zoom, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  for (auto [id, out] : {std::pair{Pan, pan}, {Tilt, tilt}, {Zoom, zoom}}) {
    int value = 0;
    if (zud->getProperty(id, &value) != 0)
      return -1;
    *out = value;
  }
  return 0;
}

int IfCamera::setPTZValue(int pan, int tilt, int zoom, int index) {
  printf("\n[%s] pan: %d, tilt: %d, zoom: %d for zud: %d", "setPTZValue", pan, tilt, zoom,
         index);
  fflush(stdout);
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  if (pan == kKeepPosition || tilt == kKeepPosition) {
    pan = tilt = 0;
    zud->getProperty(Pan, &pan);
    zud->getProperty(Tilt, &tilt);
  }
  for (auto [id, value] : {std::pair{Pan, pan}, {Tilt, tilt}, {Zoom, zoom}})
    if (zud->setProperty(id, value, true) != 0)
      return -1;
  return 0;
}

int IfCamera::getPTZRange(int *panMax, int *panMin, int *tiltMax, int *tiltMin,
                          int *zoomMax, int *zoomMin) {
  UVCZud *zud = zudAt(Master);
  if (!zud)
    return -1;
  struct Axis { int id; int *max; int *min; };
  for (const Axis &axis : {Axis{Pan, panMax, panMin}, Axis{Tilt, tiltMax, tiltMin},
                           Axis{Zoom, zoomMax, zoomMin}}) {
    int min = 0, max = 0, def = 0;
    if (zud->getPropertyRange(axis.id, &min, &max, &def) != 0)
      return -1;
    *axis.max = max;
    *axis.min = min;
  }
  return 0;
}

int IfCamera::setPTZRatio(int pan, int tilt, int zoom, int speed, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  unsigned char data[16];
  const int values[4] = {pan, tilt, zoom, speed};
  for (int i = 0; i < 4; ++i)
    facade::putLe(data + 4 * i, 4, static_cast<quint32>(values[i]));
  return zud->setExProperty(5, data, sizeof data, X8) == 0 ? 0 : -1;
}

int IfCamera::getPropertyRange(int *min, int *max, int id, int index) {
  UVCZud *zud = zudAt(index);
  int low = 0, high = 0, def = 0;
  if (!zud || zud->getPropertyRange(id, &low, &high, &def) != 0)
    return -1;
  *min = low;
  *max = high;
  return 0;
}

int IfCamera::setPreset(int preset, int mode, int index) {
  qDebug() << "id" << preset << "save" << mode << " zudId " << index;
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  unsigned char data[3] = {static_cast<unsigned char>(mode),
                           static_cast<unsigned char>(preset & 0xFF),
                           static_cast<unsigned char>(preset >> 8 & 0xFF)};
  return zud->setExProperty(18, data, sizeof data, X1) == 0 ? 0 : -1;
}

// ------------------------------------------------------- transfer helpers

int IfCamera::readEx(int extension, int selector, int length, int *value, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[4] = {};
  if (!zud || zud->getExProperty(selector, data, length, extension) != 0)
    return -1;
  *value = static_cast<int>(facade::le(data, length));
  return 0;
}

int IfCamera::writeEx(int extension, int selector, int length, int value, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[4] = {};
  facade::putLe(data, length, static_cast<quint32>(value));
  if (!zud || zud->setExProperty(selector, data, length, extension) != 0)
    return -1;
  return 0;
}

int IfCamera::readStandard(int rangeId, int id, int *value, int index) {
  UVCZud *zud = zudAt(index);
  int min = 0, max = 0, def = 0, read = 0;
  if (!zud || (rangeId != kNoRange && zud->getPropertyRange(rangeId, &min, &max, &def) != 0))
    return -1;
  if (zud->getProperty(id, &read) != 0)
    return -1;
  *value = read;
  return 0;
}

int IfCamera::writeStandard(int rangeId, int id, int value, int index) {
  UVCZud *zud = zudAt(index);
  int min = 0, max = 0, def = 0;
  if (!zud || (rangeId != kNoRange && zud->getPropertyRange(rangeId, &min, &max, &def) != 0))
    return -1;
  // The write's own result counts: a refused value is not a success.
  return zud->setProperty(id, value, true) == 0 ? 0 : -1;
}

// ------------------------------------------------------ standard controls

int IfCamera::getBrightness(int *level) {
  UVCZud *zud = zudAt(Master);
  int min = 0, max = 0, def = 0, value = 0;
  if (!zud || zud->getPropertyRange(Brightness, &min, &max, &def) != 0 ||
      zud->getProperty(Brightness, &value) != 0)
    return -1;
  const float span = max - min + 1.0f;
  if (span <= 0)
    return -1;
  const int mapped = static_cast<int>(9.0f * (value - min + 1) / span);
  *level = qBound(1, mapped, 9);
  return 0;
}

int IfCamera::setBrightness(int level) {
  UVCZud *zud = zudAt(Master);
  int min = 0, max = 0, def = 0;
  if (!zud || zud->getPropertyRange(Brightness, &min, &max, &def) != 0)
    return -1;
  const float span = max - min + 1.0f;
  if (span <= 0)
    return 0;
  const int value = static_cast<int>(span * qBound(1, level, 9) / 9.0f + min - 1.0f);
  return zud->setProperty(Brightness, qBound(min, value, max), true) == 0 ? 0 : -1;
}

int IfCamera::getSharpness(int *value) { return readStandard(Sharpness, Sharpness, value, Master); }
int IfCamera::setSharpness(int value) { return writeStandard(Sharpness, Sharpness, value, Master); }

int IfCamera::getSaturation(int *value) {
  int raw = 0;
  if (readStandard(Saturation, Saturation, &raw, Master) != 0)
    return -1;
  *value = qBound(1, raw, 9);
  return 0;
}
int IfCamera::setSaturation(int value) { return writeStandard(Saturation, Saturation, value, Master); }

int IfCamera::getBacklight(int *value, int index) { return readStandard(Backlight, Backlight, value, index); }

int IfCamera::setBacklight(int value, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud || zud->getDeviceInfo().isRavikDevice == 1)
    return -1;
  return writeStandard(Backlight, Backlight, value, index);
}

int IfCamera::getBacklightById(int *value, int index) {
  UVCZud *zud = zudAt(index);
  int min = 0, max = 0, def = 0, read = 0;
  if (!zud || zud->getPropertyRange(Backlight, &min, &max, &def) != 0 || max < 2 ||
      zud->getProperty(Backlight, &read) != 0)
    return -1;
  *value = read;
  return 0;
}

int IfCamera::getWhiteBalance(int *value) { return readStandard(WhiteBalance, WhiteBalance, value, Master); }
int IfCamera::setWhiteBalance(int value) { return writeStandard(WhiteBalance, WhiteBalance, value, Master); }
int IfCamera::getAutoWhiteBalance(int *value) { return readStandard(WhiteBalance, AutoWhiteBalance, value, Master); }
int IfCamera::setAutoWhiteBalance(int value) { return writeStandard(WhiteBalance, AutoWhiteBalance, value & 0xFF, Master); }

int IfCamera::getFocus(int *value, int *min, int *max) {
  UVCZud *zud = zudAt(Master);
  int low = 0, high = 0, def = 0, read = 0;
  if (!zud || zud->getPropertyRange(Focus, &low, &high, &def) != 0 ||
      zud->getProperty(Focus, &read) != 0)
    return -1;
  *value = read;
  if (min)
    *min = low;
  if (max)
    *max = high;
  return 0;
}
int IfCamera::setFocus(int value) { return writeStandard(Focus, Focus, value, Master); }
int IfCamera::getAutoFocus(int *value) { return readStandard(Focus, AutoFocus, value, Master); }
int IfCamera::setAutoFocus(int value) { return writeStandard(Focus, AutoFocus, value & 0xFF, Master); }
int IfCamera::getPowerLineFrequency(int *value) { return readStandard(kNoRange, PowerLine, value, Master); }
int IfCamera::setPowerLineFrequency(int value) { return writeStandard(kNoRange, PowerLine, value, Master); }
int IfCamera::getLowLightCompensation(int *value) { return readStandard(kNoRange, LowLight, value, Master); }
int IfCamera::setLowLightCompensation(int value) { return writeStandard(kNoRange, LowLight, value, Master); }

// -------------------------------------------------- extension-unit controls

int IfCamera::getWhiteBalancePreset(int *value) { return readEx(X1, 13, 2, value, Master); }
int IfCamera::setWhiteBalancePreset(int value) { return writeEx(X1, 13, 2, value, Master); }
int IfCamera::getNoiseFilter(int *value) { return readEx(X1, 14, 1, value, Master); }
int IfCamera::setNoiseFilter(int value) { return writeEx(X1, 14, 1, value, Master); }
int IfCamera::getFlip(int *value, int index) { return readEx(X1, 15, 1, value, index); }
int IfCamera::setFlip(int value) { return writeEx(X1, 15, 1, value, Master); }
int IfCamera::getMirror(int *value, int index) { return readEx(X1, 16, 1, value, index); }
int IfCamera::setMirror(int value) { return writeEx(X1, 16, 1, value, Master); }
int IfCamera::getAspectRatio(int *value) { return readEx(X1, 17, 1, value, Master); }
int IfCamera::setAspectRatio(int value) { return writeEx(X1, 17, 1, value, Master); }
int IfCamera::getControlProtocol(int *value) { return readEx(X1, 21, 1, value, Master); }
int IfCamera::setControlProtocol(int value) { return writeEx(X1, 21, 1, value, Master); }
int IfCamera::getCameraAddress(int *value) { return readEx(X1, 22, 1, value, Master); }
int IfCamera::setCameraAddress(int value) { return writeEx(X1, 22, 1, value, Master); }
int IfCamera::getBaudRate(int *value) { return readEx(X1, 23, 1, value, Master); }
int IfCamera::setBaudRate(int value) { return writeEx(X1, 23, 1, value, Master); }
int IfCamera::getRs485(int *value) { return readEx(X1, 24, 1, value, Master); }
int IfCamera::setRs485(int value) { return writeEx(X1, 24, 1, value, Master); }
int IfCamera::getRemoteControlId(int *value) { return readEx(X1, 25, 1, value, Master); }
int IfCamera::setRemoteControlId(int value) { return writeEx(X1, 25, 1, value, Master); }
int IfCamera::getH264Stream(int *value) { return readEx(X1, 29, 1, value, Master); }
int IfCamera::setH264Stream(int value) { return writeEx(X1, 29, 1, value, Master); }
int IfCamera::getViscaOverIp(int *value) { return readEx(X1, 30, 1, value, Master); }
int IfCamera::setViscaOverIp(int value) { return writeEx(X1, 30, 1, value, Master); }
int IfCamera::getMiracast(int *) { return -1; }

int IfCamera::getWhiteBalanceRGain(int *value, int index) {
  int gains = 0;
  if (readEx(X2, 7, 4, &gains, index) != 0)
    return -1;
  *value = static_cast<quint32>(gains) >> 16;
  return 0;
}

int IfCamera::getWhiteBalanceBGain(int *value, int index) {
  int gains = 0;
  if (readEx(X2, 7, 4, &gains, index) != 0)
    return -1;
  *value = gains & 0xFFFF;
  return 0;
}

int IfCamera::setWhiteBalanceGains(int index, int rGain, int bGain) {
  return writeEx(X2, 7, 4, static_cast<int>((rGain & 0xFFFF) << 16 | (bGain & 0xFFFF)), index);
}

int IfCamera::getAutoFocusMode(int *value) { return readEx(X2, 16, 1, value, Master); }
int IfCamera::setAutoFocusMode(int value) { return writeEx(X2, 16, 1, value, Master); }
int IfCamera::getOnScreenMenu(int *value) { return readEx(X2, 20, 1, value, Master); }
int IfCamera::setOnScreenMenu(int value) { return writeEx(X2, 20, 1, value, Master); }
int IfCamera::getNewRemoteControlId(int *value) { return readEx(X2, 21, 1, value, Master); }
int IfCamera::setNewRemoteControlId(int value) { return writeEx(X2, 21, 1, value, Master); }
int IfCamera::getAudio(int *value) { return readEx(X2, 23, 1, value, Master); }
int IfCamera::setAudio(int value) { return writeEx(X2, 23, 1, value, Master); }
int IfCamera::getAudioProcessing(int *value) { return readEx(X2, 24, 1, value, Master); }
int IfCamera::setAudioProcessing(int value) { return writeEx(X2, 24, 1, value, Master); }
int IfCamera::getHomePosition(int *value, int index) { return readEx(X2, 25, 1, value, index); }
int IfCamera::setHomePosition(int value, int index) { return writeEx(X2, 25, 1, value, index); }

int IfCamera::getWallPowerSleepSeconds(int *pageIndex) {
  int seconds = 0;
  if (readEx(X2, 26, 4, &seconds, Master) != 0)
    return -1;
  *pageIndex = kWallPowerSeconds.toPage(seconds);
  return 0;
}
int IfCamera::setWallPowerSleepSeconds(int pageIndex) {
  return writeEx(X2, 26, 4, kWallPowerSeconds.toDevice(pageIndex), Master);
}

int IfCamera::getWallPowerSleepMinutes(int *pageIndex) {
  int minutes = 0;
  if (readEx(X2, 26, 1, &minutes, Master) != 0)
    return -1;
  *pageIndex = kWallPowerMinutes.toPage(minutes);
  return 0;
}
int IfCamera::setWallPowerSleepMinutes(int pageIndex) {
  return writeEx(X2, 26, 1, kWallPowerMinutes.toDevice(pageIndex), Master);
}

int IfCamera::getSleepPosition(int *value, int index) { return readEx(X2, 27, 1, value, index); }
int IfCamera::setSleepPosition(int value, int index) { return writeEx(X2, 27, 1, value, index); }
int IfCamera::getPhoneInJack(int *value) { return readEx(X2, 28, 1, value, Master); }
int IfCamera::setPhoneInJack(int value) { return writeEx(X2, 28, 1, value, Master); }
int IfCamera::setFastZoomTracking(int value) { return writeEx(X2, 29, 1, value, Master); }

int IfCamera::getSleepTimer(int *pageIndex) {
  int seconds = 0;
  if (readEx(X2, 30, 4, &seconds, Master) != 0)
    return -1;
  *pageIndex = kSleepTimer.toPage(seconds);
  return 0;
}
int IfCamera::setSleepTimer(int pageIndex) {
  return writeEx(X2, 30, 4, kSleepTimer.toDevice(pageIndex), Master);
}

int IfCamera::getUsbTransferMode(int *value) { return readEx(X6, 2, 1, value, Master); }
int IfCamera::setUsbTransferMode(int value) { return writeEx(X6, 2, 1, value, Master); }
int IfCamera::getUsbAudioSupport(int *value, int index) { return readEx(X6, 4, 1, value, index); }
int IfCamera::getUsbAudio(int *value, int index) { return readEx(X6, 5, 1, value, index); }
int IfCamera::setUsbAudio(int value) { return writeEx(X6, 5, 1, value, Master); }
int IfCamera::getSmartFraming(int *value) { return readEx(X6, 6, 1, value, Master); }
int IfCamera::setSmartFraming(int value, int index) { return writeEx(X6, 6, 1, value, index); }
int IfCamera::getPeopleCount(int *value, int index) { return readEx(X6, 7, 1, value, index); }
int IfCamera::getPeopleCountInterval(int *value, int index) { return readEx(X6, 8, 4, value, index); }
int IfCamera::getTrackingMode(int *value, int index) { return readEx(X6, 9, 1, value, index); }
int IfCamera::setTrackingMode(int value) {
  return value < 0 ? -1 : writeEx(X6, 9, 1, value, Master);
}
int IfCamera::getFov(int *value) { return readEx(X6, 10, 1, value, Master); }
int IfCamera::setFov(int value) { return writeEx(X6, 10, 1, value, Master); }
int IfCamera::getRemoteAccess(int *value) { return readEx(X6, 12, 1, value, Master); }
int IfCamera::setRemoteAccess(int value) { return writeEx(X6, 12, 1, value, Master); }
int IfCamera::getFramingPresetPoint(int *value) { return readEx(X6, 14, 1, value, Master); }
int IfCamera::setFramingPresetPoint(int value) { return writeEx(X6, 14, 1, value, Master); }
int IfCamera::getTrackingSpeed(int *value, int index) { return readEx(X6, 15, 1, value, index); }
int IfCamera::setTrackingSpeed(int value) { return writeEx(X6, 15, 1, value, Master); }
int IfCamera::getNoiseReduction(int *value) { return readEx(X7, 3, 1, value, Master); }
int IfCamera::setNoiseReduction(int value) { return writeEx(X7, 3, 1, value, Master); }
int IfCamera::getFramingState(int *value, int index) { return readEx(X8, 6, 1, value, index); }

int IfCamera::getTrackingLevel(int *value, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[60] = {};
  if (!zud || zud->getExProperty(7, data, sizeof data, X8) != 0)
    return -1;
  *value = data[0];
  return 0;
}

int IfCamera::getDeviceTypeRecord(quint64 *record, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[8] = {};
  if (!zud || zud->getExProperty(14, data, sizeof data, X10) != 0)
    return -1;
  quint64 value = 0;
  for (int i = 7; i >= 0; --i)
    value = value << 8 | data[i];
  *record = value;
  return 0;
}

// The mode record: auto-set, auto-sleep and Teams mode as three 32-bit fields.
int IfCamera::readModeRecord(int field, int *value, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[12] = {};
  if (!zud || zud->getExProperty(16, data, sizeof data, X10) != 0)
    return -1;
  *value = static_cast<int>(facade::le(data + 4 * field, 4));
  return 0;
}

int IfCamera::writeModeRecord(int field, int value, int index) {
  UVCZud *zud = zudAt(index);
  unsigned char data[12] = {};
  if (!zud || zud->getExProperty(16, data, sizeof data, X10) != 0)
    return -1;
  facade::putLe(data + 4 * field, 4, static_cast<quint32>(value));
  return zud->setExProperty(16, data, sizeof data, X10) == 0 ? 0 : -1;
}

int IfCamera::getAutoSetMode(int *value, int index) { return readModeRecord(0, value, index); }
int IfCamera::getAutoSleepMode(int *value, int index) { return readModeRecord(1, value, index); }
int IfCamera::getTeamsMode(int *value, int index) { return readModeRecord(2, value, index); }
int IfCamera::setAutoSetMode(int value, int index) { return writeModeRecord(0, value, index); }
int IfCamera::setAutoSleepMode(int value, int index) { return writeModeRecord(1, value, index); }
int IfCamera::setTeamsMode(int value, int index) { return writeModeRecord(2, value, index); }

int IfCamera::getHubAiState(int index) {
  int state = 0;
  return readEx(X11, 16, 1, &state, index) == 0 ? state : -1;
}

int IfCamera::getHubAiEnabled(int index) {
  int enabled = 0;
  return readEx(X11, 17, 1, &enabled, index) == 0 && enabled == 1 ? 1 : 0;
}

int IfCamera::setNumericKeyControl(int value, int index) {
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  zud->setKeyboardConnected(value > 0);
  return 0;
}

int IfCamera::getRemoteKey(int *key, int *pressed, int index) {
  if (UVCZudManager::getInstance()->firmwareUpdating)
    return -1;
  UVCZud *zud = zudAt(index);
  unsigned char data[2] = {};
  if (!zud || zud->getGenHidProperty(7, 0, data, sizeof data, 50, 0) != 0)
    return -1;
  *key = data[0];
  *pressed = data[1];
  return 0;
}

void IfCamera::onStopRebooting() { emit setRebooting(false); }
void IfCamera::onValueReceived(QString value) { lastContinuous = value; }
void IfCamera::onPresetImageReceived(QByteArray image, int presetId, QString zudSn,
                                     int bufferId) {
  emit sigGetPresetImage(image, presetId, zudSn, bufferId);
}
void IfCamera::onGetPresetImageIdle() { emit resumeGetZIVU81Coord(); }
