// Property access of the per-device back end: standard controls, extension
// units, HID reports, the generic command channel, volume and mute.
#include "MacUVCZudOC.h"

#include <vuridevices/backend.h>

#include <QDebug>
#include <QHostAddress>
#include <cmath>
#include <cstring>
#include <thread>

#include "DeviceLayerServices.h"
#include "KNVolumeControl.h"
#include "MacCamera.h"
#include "MacHidDevice.h"
#include "MacModelTable.h"
#include "SysLog.h"
#include "UVCZudManager.h"

namespace {

constexpr size_t kReportSize = 512;
constexpr size_t kItemDataMax = 509;
constexpr size_t kGenericReportSize = 32;
constexpr size_t kGenericDataMax = 29;
constexpr size_t kGeneric2ReportSize = 510;
constexpr size_t kGeneric2DataMax = 508;
constexpr size_t kAudioItemMax = 64;
constexpr size_t kGenericReadMax = 511;
constexpr size_t kRawPayloadMax = kReportSize - 4;
constexpr uint8_t kWriteReport = 8;
constexpr uint8_t kReplyReport = 9;
constexpr uint8_t kRemoteKeyReport = 7;
constexpr auto kAttemptPause = std::chrono::milliseconds(50);

void pauseMicroseconds(int us) {
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// The wait for a reply: its tries at their pace, bounded by the time they
// take at that pace, not by their count. On a loaded machine every pause
// runs long, and a count would let a silent device hold its worker many
// times its time.
class ReplyWait {
public:
  ReplyWait(int tries, int pauseUs)
      : pauseUs_(pauseUs),
        deadline_(std::chrono::steady_clock::now() + std::chrono::microseconds(qint64(tries) * pauseUs)) {}

  // Pauses before the next try; false once the time is up (the try just
  // made was the last).
  bool pauseForNextTry() {
    if (std::chrono::steady_clock::now() >= deadline_)
      return false;
    ++tries_;
    pauseMicroseconds(pauseUs_);
    return true;
  }
  int pauseUs() const { return pauseUs_; }
  int tries() const { return tries_ + 1; }

private:
  const int pauseUs_;
  const std::chrono::steady_clock::time_point deadline_;
  int tries_ = 0;
};

bool containsAny(const QString &text, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (text.contains(w))
      return true;
  return false;
}

// A dotted IPv4 text: four decimal parts of at most 255, digits and dots only.
bool isDottedIpv4(const QByteArray &text) {
  const QList<QByteArray> parts = text.split('.');
  if (parts.size() != 4)
    return false;
  for (const QByteArray &part : parts) {
    if (part.isEmpty() || part.size() > 3)
      return false;
    for (char c : part)
      if (c < '0' || c > '9')
        return false;
    if (part.toInt() > 255)
      return false;
  }
  return true;
}

QByteArray textAt(const void *bytes, size_t maxLength) {
  const char *p = static_cast<const char *>(bytes);
  return QByteArray(p, static_cast<int>(strnlen(p, maxLength)));
}

int toPercent(float volume) {
  return static_cast<int>(std::floor((volume + 0.005) * 100));
}

}  // namespace

// ---------------------------------------------------------------- standard

namespace {

using Getter = int (MacCamera::*)();
using Setter = bool (MacCamera::*)(int);

struct ControlAccess {
  Getter get;
  Setter set;
};

// Controls 6 and 11 are booleans and handled apart.
const ControlAccess *controlAccess(int id) {
  static const ControlAccess table[] = {
      {&MacCamera::getContrast, &MacCamera::setContrast},
      {&MacCamera::getBrightness, &MacCamera::setBrightness},
      {&MacCamera::getSharpness, &MacCamera::setSharpness},
      {&MacCamera::getSaturation, &MacCamera::setSaturation},
      {&MacCamera::getBackLightCompensation, &MacCamera::setBackLightCompensation},
      {&MacCamera::getWhiteBalance, &MacCamera::setWhiteBalance},
      {nullptr, nullptr},
      {&MacCamera::getPan, &MacCamera::setPan},
      {&MacCamera::getTilt, &MacCamera::setTilt},
      {&MacCamera::getZoom, &MacCamera::setZoom},
      {&MacCamera::getAbsoluteFocus, &MacCamera::setAbsoluteFocus},
      {nullptr, nullptr},
      {&MacCamera::getExposure, &MacCamera::setExposure},
      {&MacCamera::getPowerLineFrequency, &MacCamera::setPowerLineFrequency},
      {&MacCamera::getLowLightCompensation, &MacCamera::setLowLightCompensation},
  };
  return id >= 0 && id <= 14 ? &table[id] : nullptr;
}

}  // namespace

int MacUVCZudOC::getProperty(int id, int *value) {
  if (!initialized_) {
    sysLog("[%s %d] initialized == false", "getProperty", curDeviceID());
    return -1;
  }
  settleQn7Probe();
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (!camera) {
    sysLog("[%s %d] camera == nil", "getProperty", curDeviceID());
    return -1;
  }
  const ControlAccess *access = controlAccess(id);
  if (!access || !value) {
    sysLog("[%s] unknown control: %d then returned.", "getProperty", id);
    return -1;
  }
  if (id == UVCZudProperty_AutoWhiteBalance || id == UVCZudProperty_AutoFocus) {
    const std::optional<bool> on = id == UVCZudProperty_AutoFocus
                                       ? camera->getAutoFocus()
                                       : camera->getAutoWhiteBalance();
    if (!on)
      return -1;
    *value = *on ? 1 : 0;
    return 0;
  }
  const int read = ((*camera).*(access->get))();
  if (read == kControlReadFailed)
    return -1;
  *value = read;
  return 0;
}

int MacUVCZudOC::setProperty(int id, int value, bool) {
  settleQn7Probe();
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (id == UVCZudProperty_Pan || id == UVCZudProperty_Tilt) {
    if (camera)
      sysLog("[%s %d] camera name: %s", "setProperty", curDeviceID(),
             LOGSTR(camera->deviceName()));
    else
      sysLog("[%s %d] camera == nil ", "setProperty", curDeviceID());
  }
  if (!initialized_) {
    sysLog("[%s %d] initialized == false", "setProperty", curDeviceID());
    return -1;
  }
  if (!camera) {
    sysLog("[%s %d] camera == nil", "setProperty", curDeviceID());
    return -1;
  }
  const ControlAccess *access = controlAccess(id);
  if (!access) {
    sysLog("[%s] unknown control: %d then returned.", "setProperty", id);
    return -1;
  }
  bool ok;
  if (id == UVCZudProperty_AutoWhiteBalance)
    ok = camera->setAutoWhiteBalance(static_cast<signed char>(value) != 0);
  else if (id == UVCZudProperty_AutoFocus)
    ok = camera->setAutoFocus(static_cast<signed char>(value) != 0);
  else
    ok = ((*camera).*(access->set))(value);
  if (id == UVCZudProperty_Pan || id == UVCZudProperty_Tilt || id == UVCZudProperty_Zoom) {
    const char *name = id == UVCZudProperty_Pan ? "Pan" : id == UVCZudProperty_Tilt ? "Tile" : "Zoom";
    sysLog("[%s %d] %d is for %s value(%d) set success (%d)", "setProperty",
           curDeviceID(), id, name, value, ok);
  }
  return ok ? 0 : -1;
}

int MacUVCZudOC::getPropertyRange(int id, int *minimum, int *maximum,
                                  int *defaultValue) {
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (!initialized_ || !camera || !minimum || !maximum || !defaultValue)
    return -1;
  const int pid = deviceInfo().productId;
  const int processingUnit = camera->vendorId() != vuridev::kMakerVendorId ? 3
                             : (pid == 1392 || pid == 2848 || pid == 4127) ? 4
                                                                           : 2;
  // Each range is read with its control's own length and sign, as UVC
  // defines them: a part of a longer value, or a signed one read as
  // unsigned, gives a range whose levels the control does not have.
  struct Range { int selector, length; bool isSigned; int unit; };
  static const Range ranges[] = {
      {1, 2, false, -1},  // backlight compensation
      {2, 2, true, -1},   // brightness
      {8, 2, false, -1},  // sharpness
      {7, 2, false, -1},  // saturation
      {1, 2, false, -1},  // backlight compensation
      {10, 2, false, -1}, // white balance temperature
      {11, 1, false, -1}, // white balance temperature, auto
      {14, 4, true, 1},   // pan
      {15, 4, true, 1},   // tilt
      {11, 2, false, 1},  // zoom, absolute
      {6, 2, false, 1},   // focus, absolute
      {8, 1, false, 1},   // focus, auto
      {3, 1, false, 1},   // auto-exposure priority
  };
  if (id < 0 || id > 12)
    return -1;
  const Range &r = ranges[id];
  const int unit = r.unit < 0 ? processingUnit : r.unit;
  const auto read = [&](int request) { return camera->getDataFor(request, r.length, r.selector, unit, r.isSigned); };
  const auto low = read(vuridev::uvc::GET_MIN);
  const auto high = read(vuridev::uvc::GET_MAX);
  const auto def = read(vuridev::uvc::GET_DEF);
  if (!low || !high || !def || *low >= *high)
    return -1;
  *minimum = *low;
  *maximum = *high;
  *defaultValue = *def;
  return 0;
}

// ------------------------------------------------------------ extension units

bool MacUVCZudOC::usesHidRoute(unsigned short selector, int extension,
                               bool testQn7) const {
  const DeviceInfo info = deviceInfo();
  return extension == 1 && selector <= 6 && protocolMode_ &&
         (devicelayer::supportsEnhancedHIDUpdate(info.productId) ||
          info.isRavikDevice != 1) &&
         !(testQn7 && qn7Device_) &&
         (selector == 3 || !info.deviceName.contains("KD61+"));
}

int MacUVCZudOC::getExProperty(unsigned short selector, void *buffer,
                               unsigned int length, int extension) {
  const DeviceInfo info = deviceInfo();
  if (info.deviceName.isEmpty() || !buffer)
    return -1;
  if (usesHidRoute(selector, extension, false))
    settleQn7Probe();
  if (usesHidRoute(selector, extension, true)) {
    unsigned char reply[kReportSize] = {};
    const unsigned int wanted = std::min<unsigned int>(length, kReportSize - 3);
    const int result = getHidProperty(selector, reply, wanted + 3, 0);
    memcpy(buffer, reply + 3, wanted);
    return result;
  }
  if (info.deviceName.contains("ZIVU") || !initialized_)
    return -1;
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (!camera) {
    sysLog("camera == nil");
    return -1;
  }
  if (!camera->isConnected())
    return -1;
  const int unit = extensionUnitId(extension, info.deviceName, false);

  if (selector == 12 && info.deviceName.contains("QW")) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      memset(buffer, 0, length);
      const bool read = camera->getStructDataFor(vuridev::uvc::GET_CUR, int(length),
                                                 selector, unit, buffer);
      if (read) {
        const QByteArray first = textAt(buffer, std::min<size_t>(32, length));
        const QByteArray second =
            length > 32 ? textAt(static_cast<char *>(buffer) + 32,
                                 std::min<size_t>(32, length - 32))
                        : QByteArray();
        if (isDottedIpv4(first) && (second.isEmpty() || isDottedIpv4(second)))
          return 0;
      } else if (attempt == 2) {
        sysLog("[getExProperty/raw] dev=%s selector=0x%04x attempt %d get failed",
               LOGSTR(info.deviceName), selector, attempt);
      }
      std::this_thread::sleep_for(kAttemptPause);
    }
    return -1;
  }
  if (camera->getStructDataFor(vuridev::uvc::GET_CUR, int(length), selector, unit, buffer))
    return 0;
  if (selector == 19 || selector == 20) {
    const char *bytes = static_cast<const char *>(buffer);
    unsigned int start = 0;
    while (start < length && bytes[start] == 0)
      ++start;
    sysLog("[ExProperty][get][FAIL] dev=%s selector=0x%04x rawStr=\"%s\"",
           LOGSTR(info.deviceName), selector,
           textAt(bytes + start, length - start).constData());
  }
  return -1;
}

int MacUVCZudOC::setExProperty(unsigned short selector, const void *data,
                               unsigned int length, int extension) {
  const DeviceInfo info = deviceInfo();
  if (selector == 27 || selector == 28)
    sysLog("[%s]( %d ) when to move directiion extNum: %d - %s, %s", "setExProperty",
           curDeviceID(), extension, LOGSTR(info.serialNumber), LOGSTR(info.deviceName));
  if (!data)
    return -1;
  if (usesHidRoute(selector, extension, false))
    return setHidProperty(selector, data, length, false);
  const std::shared_ptr<MacCamera> camera = takeCameraRetained();
  if (info.deviceName.contains("ZIVU") || !initialized_ || !camera)
    return -1;
  const int unit = extensionUnitId(extension, info.deviceName, true);
  if (unit < 0) {
    sysLog("[%s] Not handle extNum: %d, for ctrlSelector: %d", "setExProperty",
           extension, selector);
    return -1;
  }
  const bool ok = camera->setStructData(data, int(length), selector, unit);
  if (extension == 11)
    sysLog("reboot set %d", ok);
  return ok ? 0 : -1;
}

// ------------------------------------------------------------------ HID items

int MacUVCZudOC::setHidProperty(unsigned short item, const void *data,
                                unsigned int length, bool audio) {
  if (!initialized_)
    return -1;
  unsigned char report[kReportSize] = {};
  report[0] = kWriteReport;
  report[1] = audio ? 0x11 : 0x10;
  report[2] = static_cast<unsigned char>(item);
  if (data)
    memcpy(report + 3, data, std::min<size_t>(length, kItemDataMax));
  const std::shared_ptr<MacHidDevice> hid = currentHid();
  if (hid) {
    flushHidBuffer(report, true);
    if (hid->setReport(report, kReportSize))
      return 0;
  }
  if (item <= 6)
    sysLog("[%s] failed --> ctrlSelectorHid: %d buf: %s", "setHidProperty", item,
           QByteArray(reinterpret_cast<const char *>(report), 31).toHex(' ').constData());
  return -1;
}

void MacUVCZudOC::flushHidBuffer(const unsigned char *report, bool testSkip) {
  const std::shared_ptr<MacHidDevice> hid = currentHid();
  if (!hid)
    return;
  if (testSkip) {
    if (report[2] == 3)
      return;
    if (report[0] == kWriteReport) {
      switch (report[1]) {
      case 2: case 5: case 13: case 25: case 32: case 33: case 37: case 38:
        return;
      default:
        break;
      }
    }
  }
  unsigned char buffer[kReportSize];
  for (int read = 0; read < 12; ++read) {
    memset(buffer, 0, sizeof buffer);
    hid->getReport(buffer, sizeof buffer);
    if (buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 0)
      return;
  }
  sysLog("[%s] timeout.", "flushHidBuffer");
}

int MacUVCZudOC::getHidProperty(unsigned short item, void *buffer,
                                unsigned int length, int mode) {
  if (!initialized_) {
    sysLog("[%s %d] initialized == false", "getHidProperty", curDeviceID());
    return -1;
  }
  const QString name = deviceInfo().deviceName;
  const bool ping = item < 7 && mode == 0;
  const bool slow = containsAny(name, {"RH21", "RH64", "RH66", "TL46 Pro", "RH61 Pro3",
                                       "KD61 Pro3", "ZIVU81", "TL23"});
  int tries;
  if (item == 1 && mode == 0)
    tries = containsAny(name, {"TL46 Pro", "RH61 Pro3", "KD61 Pro3", "ZIVU81"}) ? 30000
            : slow ? 300 : 100;
  else if (item == 1)
    tries = 1000;
  else if (item == 5)
    tries = 3000;
  else
    tries = mode == 1 ? 1000 : 30000;
  ReplyWait wait(tries, ping && slow ? 1000 : 200);

  unsigned char reply[kReportSize];
  for (;;) {
    const std::shared_ptr<MacHidDevice> hid = currentHid();
    if (!hid)
      return -1;
    memset(reply, 0, sizeof reply);
    const bool read = ping ? hid->readISPingReport(reply, sizeof reply)
                           : hid->getReport(reply, sizeof reply);
    if (read && reply[0] == kReplyReport)
      break;
    if (!hid->isOpen()) {
      // The device has left (or restarts): nothing more can come.
      sysLog("[%s %d] the device has gone", "getHidProperty", curDeviceID());
      return -1;
    }
    if (!wait.pauseForNextTry()) {
      sysLog("!doesGetReportOK(2) ctrlSelectorHid = %d, currentRetry = %d, "
             "usleepTime: %d, uacCmd = %d",
             item, wait.tries(), wait.pauseUs(), mode);
      sysLog("hidRead:hid_read() failed");
      // No reply of this channel arrived: other traffic is no answer.
      return -1;
    }
  }
  if (buffer)
    memcpy(buffer, reply, std::min<size_t>(length, kReportSize));
  return 0;
}

int MacUVCZudOC::writeRawReport(const void *report, unsigned int length,
                                const char *failLog) {
  const std::shared_ptr<MacHidDevice> hid = currentHid();
  if (!hid || !report || length == 0) {
    sysLog("%s", failLog);
    return -1;
  }
  unsigned char head[3] = {};
  memcpy(head, report, std::min<size_t>(length, 3));
  flushHidBuffer(head, true);
  if (!hid->setReport(static_cast<const uint8_t *>(report), length)) {
    sysLog("%s", failLog);
    return -1;
  }
  return 0;
}

int MacUVCZudOC::setExHidProperty(const void *report, unsigned int length) {
  if (writeRawReport(report, length, "setExHidProperty write failed") != 0)
    return -1;
  const QString name = deviceInfo().deviceName;
  const auto *bytes = static_cast<const unsigned char *>(report);
  if ((name.contains("ZIVU63") || name.contains("Expansion ZIVU")) && length > 1 &&
      bytes[1] == 0x0D)
    return 0;  // this command is not answered
  unsigned char reply[16] = {};
  if (getHidProperty(0, reply, sizeof reply, 0) != 0) {
    sysLog("setExHidProperty read failed");
    return -1;
  }
  if (reply[0] != kReplyReport) {
    sysLog("setExHidProperty unknown report id");
    return -1;
  }
  if (reply[1] >= 13) {
    sysLog("setExHidProperty status out of range %d", reply[1]);
    return -1;
  }
  return reply[1];
}

int MacUVCZudOC::setExHidReport(const void *report, unsigned int length, int mode) {
  if (writeRawReport(report, length, "setExHidProperty write failed") != 0)
    return -1;
  unsigned char reply[kReportSize] = {};
  if (getHidProperty(0, reply, sizeof reply, 2) != 0) {
    // A reply that never came is a failure, not an acknowledgement.
    sysLog("setExHidReport read failed");
    return -1;
  }
  if (reply[0] != kReplyReport) {
    sysLog("setExHidReport unknown report id");
    return -1;
  }
  const auto *request = static_cast<const unsigned char *>(report);
  if (mode != 0) {
    if (reply[1] == 25 || reply[1] == 26)
      return 0;
  } else if (length > 1 && reply[1] == request[1]) {
    return reply[2];
  }
  sysLog("setExHidReport ack err");
  return -1;
}

int MacUVCZudOC::getExHidReport(void *buffer, unsigned int length) {
  if (writeRawReport(buffer, length, "getExHidReport write failed") != 0)
    return -1;
  unsigned char reply[kReportSize] = {};
  if (getHidProperty(0, reply, sizeof reply, 2) != 0) {
    sysLog("getExHidReport read failed");
    return -1;
  }
  if (reply[0] != kReplyReport) {
    sysLog("setExHidReport unknown report id");
    return -1;
  }
  auto *out = static_cast<unsigned char *>(buffer);
  const size_t declared = size_t(reply[2]) | size_t(reply[3]) << 8;
  if (length >= 2)
    out[1] = reply[1];
  if (length >= 4) {
    out[2] = reply[2];
    out[3] = reply[3];
    // Never past the caller's buffer nor past the reply itself.
    const size_t payload = std::min({declared, size_t(length) - 4, kRawPayloadMax});
    memcpy(out + 4, reply + 4, payload);
  }
  return 0;
}

// ----------------------------------------------------------- audio-side items

int MacUVCZudOC::getUACHidProperty(unsigned short item, void *buffer,
                                   unsigned int length) {
  const QString name = deviceInfo().deviceName;
  if (!containsAny(name, {"ZIVU", "KD42", "TL46", "TL47", "KD61 Pro", "TL21",
                          "TL46 Pro", "TL49A", "TL26", "TL23"})) {
    const QString text = QString("%1 deviceName(%2) not on list").arg("getUACHidProperty", name);
    devicelayer::addDiagnosticMessage(devicelayer::MessageHid, "MacUVCZudOC", text);
    sysLog("%s", LOGSTR(text));
    return -1;
  }
  if (containsAny(name, {"TL46+", "KD61 Pro", "TL21", "TL46 Pro", "TL26", "TL23"}) &&
      curDeviceType_ != 1) {
    sysLog("getUACHidProperty failed: curDeviceType != Device_Audio");
    return -1;
  }
  const unsigned char zeros[65] = {};
  if (setHidProperty(item, zeros, sizeof zeros, true) != 0)
    return -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    unsigned char reply[68] = {};
    if (getHidProperty(item, reply, sizeof reply, 1) == 0) {
      const QByteArray text = textAt(reply + 4, kAudioItemMax);
      const bool accepted = item == 41   ? isDottedIpv4(text)
                            : item == 20 ? text.contains('.') && !isDottedIpv4(text)
                                         : true;
      if (accepted) {
        if (buffer)
          memcpy(buffer, reply + 4, std::min<size_t>(length, kAudioItemMax));
        return 0;
      }
    }
    if (attempt == 0)
      std::this_thread::sleep_for(kAttemptPause);
  }
  // No acceptable reply: the caller's buffer holds nothing new.
  return -1;
}

int MacUVCZudOC::setUACHidProperty(unsigned short item, const void *data,
                                   unsigned int length) {
  const QString name = deviceInfo().deviceName;
  if (!containsAny(name, {"ZIVU", "KD42", "TL46", "TL47", "KD61 Pro", "TL21",
                          "TL46 Pro", "TL49A", "TL26", "TL23"})) {
    sysLog("%s deviceName(%s) not on list", "setUACHidProperty", LOGSTR(name));
    return -1;
  }
  if (containsAny(name, {"TL46+", "KD61 Pro", "TL21", "TL46 Pro", "TL26", "TL23"}) &&
      curDeviceType_ != 1) {
    sysLog("setUACHidProperty failed: curDeviceType != Device_Audio");
    return -1;
  }
  unsigned char block[65] = {1};
  if (data)
    memcpy(block + 1, data, std::min<size_t>(length, kAudioItemMax));
  if (setHidProperty(item, block, sizeof block, true) != 0)
    return -1;
  unsigned char reply[68] = {};
  return getHidProperty(item, reply, sizeof reply, 1);
}

// ---------------------------------------------------- generic command channel

int MacUVCZudOC::getGenHidProperty(int reportId, unsigned short command,
                                   void *buffer, unsigned int length) {
  const QString name = deviceInfo().deviceName;
  ReplyWait wait(command == 18   ? 5000
                 : command == 19 ? (name.contains("PX13", Qt::CaseInsensitive) ? 300000 : 30000)
                                 : 3000,
                 200);
  if (!initialized_)
    return -1;
  if (!currentHid()) {
    sysLog("Hid nil error");
    return -1;
  }
  unsigned char reply[kReportSize] = {};
  const size_t readLength = std::min<size_t>(length, kGenericReadMax) + 1;
  const size_t copyLength = std::min<size_t>(length, kGenericReadMax);
  auto *out = static_cast<unsigned char *>(buffer);

  if (reportId == kRemoteKeyReport) {
    const std::shared_ptr<MacHidDevice> hid = currentHid();
    if (!hid || !hid->getRemoteKey(reply, readLength))
      return -1;
    memcpy(out, reply + 1, copyLength);
    return reply[0] == kRemoteKeyReport ? 0 : -1;
  }

  const QByteArray request = textAt(buffer, length);
  using Reader = bool (MacHidDevice::*)(uint8_t *, size_t);
  Reader first = &MacHidDevice::getReport;
  Reader again = &MacHidDevice::getReport;
  if (command == 18)
    first = again = &MacHidDevice::readAILensReport;
  else if (request.contains("ptz_preset_state"))
    first = again = &MacHidDevice::readPresetImageStateReport;
  else if (request.contains("ado_coord"))
    first = again = &MacHidDevice::readZivu81CoordReport;
  else if (command == 20)
    first = again = &MacHidDevice::readPresetImageReport;

  // The link dongle's replies all queue in order, whatever their code (its
  // paired-device command shares code 18 with the lens data).
  if (deviceInfo().productId == int(productid::LinkDongle))
    first = again = &MacHidDevice::getReport;
  Reader reader = first;
  for (;;) {
    const std::shared_ptr<MacHidDevice> hid = currentHid();
    if (!hid)
      return -1;
    memset(reply, 0, sizeof reply);
    if (((*hid).*reader)(reply, readLength))
      break;
    if (!hid->isOpen()) {
      sysLog("[%s %d] the device has gone", "getGenHidProperty", curDeviceID());
      return -1;
    }
    if (!wait.pauseForNextTry()) {
      sysLog("[hm]getGenHidProperty fail, Cannot get Hid Value with ctrlSelectorHid: "
             "%d, retry: %d",
             command, wait.tries());
      return -1;
    }
    reader = again;
    if (!initialized_) {
      sysLog("[MacUVCZudOC::%s] has been released.", "getGenHidProperty");
      return -1;
    }
  }
  memcpy(out, reply + 1, copyLength);
  return reply[0] == reportId ? 0 : -1;
}

int MacUVCZudOC::setGenHidProperty(int reportId, int command, unsigned short item,
                                   const void *data, unsigned int length) {
  unsigned char report[kGenericReportSize] = {};
  report[0] = static_cast<unsigned char>(reportId);
  report[1] = static_cast<unsigned char>(command);
  report[2] = static_cast<unsigned char>(item);
  if (data)
    memcpy(report + 3, data, std::min<size_t>(length, kGenericDataMax));
  const std::shared_ptr<MacHidDevice> hid = currentHid();
  bool written = false;
  if (hid) {
    flushHidBuffer(report, false);
    written = hid->setReport(report, sizeof report);
  }
  qDebug("Host to DUT: set buf = 0x%02x, 0x%02x, 0x%02x, 0x%02x, retWrite=%d",
         report[0], report[1], report[2], report[3], written);
  if (!written) {
    qDebug("hidWrite:hid_write() failed");
    return -1;
  }
  return 0;
}

int MacUVCZudOC::setGenHidProperty2(int reportId, int command, const void *data,
                                    unsigned int length) {
  unsigned char report[kGeneric2ReportSize] = {};
  report[0] = static_cast<unsigned char>(reportId);
  report[1] = static_cast<unsigned char>(command);
  if (data)
    memcpy(report + 2, data, std::min<size_t>(length, kGeneric2DataMax));
  const std::shared_ptr<MacHidDevice> hid = currentHid();
  if (hid) {
    const bool skipFlush = reportId == kWriteReport && command == 0xF0 &&
                           deviceInfo().productId == int(productid::Zivu81Plus);
    if (!skipFlush)
      flushHidBuffer(report, false);
    if (hid->setReport(report, sizeof report))
      return 0;
  }
  qDebug("hidWrite:hid_write() failed");
  sysLog("%s hidWrite:hid_write() failed", "setGenHidProperty2");
  return -1;
}

int MacUVCZudOC::setKeyHidProperty(unsigned short key, unsigned short state) {
  std::shared_ptr<MacHidDevice> target;
  const MacHidDeviceList list = hidManager_->macHidDeviceList();
  for (auto it = list.rbegin(); it != list.rend() && !target; ++it)
    if ((*it)->deviceName().contains("ZIVU", Qt::CaseInsensitive))
      target = *it;
  if (!target)
    return -1;
  // The key and its acknowledgement are one exchange with the speakerphone.
  std::unique_lock<std::recursive_timed_mutex> exchange(deviceExchangeLock(target->deviceUniqueID()),
                                                        std::defer_lock);
  if (!exchange.try_lock_for(exchangeLockWait))
    return -1;
  unsigned char report[kReportSize] = {0x08, 0x11, 0x2C,
                                       static_cast<unsigned char>(key & 0xFF),
                                       static_cast<unsigned char>(state & 0xFF)};
  if (!target->setReport(report, sizeof report)) {
    qDebug("hidWrite:hid_write() failed");
    return -1;
  }
  unsigned char reply[kReportSize];
  for (int read = 0; read < 11; ++read) {
    memset(reply, 0, sizeof reply);
    if (target->getReport(reply, sizeof reply) && reply[0] == kReplyReport)
      break;
    pauseMicroseconds(200);
  }
  return 0;
}

// ------------------------------------------------------------- volume, mute

int MacUVCZudOC::getSpeakerVol() { return toPercent(KNVolumeControl::volume()); }

int MacUVCZudOC::getSpeakerVolWithSerialNumber(const QString &serialNumber) {
  return toPercent(KNVolumeControl::outputVolumeWithSerialNumber(serialNumber));
}

int MacUVCZudOC::setSpeakerVol(int percent) {
  KNVolumeControl::setVolume(percent / 100.0f);
  return 0;
}

int MacUVCZudOC::getMicVol() { return toPercent(KNVolumeControl::micVolume()); }

int MacUVCZudOC::processMicMute(int set, int *mute) {
  return KNVolumeControl::processMicMute(deviceInfo().serialNumber, set != 0, mute)
             ? 1
             : 0;
}

int MacUVCZudOC::getSpeakerMuteState() { return KNVolumeControl::getSpeakerMuteState(); }
int MacUVCZudOC::getMicMuteState() { return KNVolumeControl::getMicMuteState(); }
int MacUVCZudOC::setMicMute(int mute) { return KNVolumeControl::setMicMute(mute) ? 1 : 0; }
