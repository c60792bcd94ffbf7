#include "MacUVCZud.h"

#include <QCoreApplication>
#include <QDebug>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "DeviceLayerServices.h"
#include "MacHidDevice.h"
#include "MacModelTable.h"
#include "MacUVCZudOC.h"
#include "SysLog.h"
#include "UVCZudManager.h"

namespace {

const std::string kMasterKey = "Master_UVC";
constexpr int kTraceMax = 510;

using BackEnd = std::shared_ptr<MacUVCZudOC>;

// The back-end objects by device key ("Master_UVC" for the master, else the
// device's unique id). Entries are shared with the callers of an operation,
// so erasing one never pulls a back end from under a running call.
struct BackEndTable {
  std::recursive_mutex mutex;
  std::unordered_map<std::string, BackEnd> entries;
  // How many instances stand for each key: the instances of two indexes
  // share a device's entry while the list moves (a leased one keeps its
  // device), and one that follows its index elsewhere must leave the entry
  // to the other.
  std::unordered_map<std::string, int> users;
  // The device removed last, whose entry the next instance to go takes
  // with it. Written by the removal callbacks on the GUI thread and read
  // by instances that may end on a worker, so it lives under the mutex.
  std::string lastRemovedUniqueId;
};

// Process-wide state, deliberately never destroyed: the platform objects it
// holds must not be torn down after the application object at exit.
constexpr int kRemoteKeyReport = 7;

BackEndTable &allUVCZudOC() {
  static auto *table = new BackEndTable;
  return *table;
}
std::recursive_timed_mutex &receiveMutex() {
  static auto *m = new std::recursive_timed_mutex;
  return *m;
}

// The device list as last read from the master.
std::mutex tmpDeviceListMutex;
DeviceInfoList tmpDeviceList;
// The master, for the platform callbacks. It may end on another thread
// than theirs, so they reach it only through heldMaster().
std::atomic<MacUVCZud *> calbackObject{nullptr};
bool masterZudInitialized = false;  // under the registry's lock

DeviceInfoList deviceListSnapshot() {
  std::lock_guard<std::mutex> lock(tmpDeviceListMutex);
  return tmpDeviceList;
}

void refreshDeviceList(MacUVCZud &master) {
  const DeviceInfoList list = master.getDeviceList();
  std::lock_guard<std::mutex> lock(tmpDeviceListMutex);
  tmpDeviceList = list;
}

// The master, held for the length of a callback: the registry deletes no
// instance it knows to be held, wherever its last lease ends. Empty when
// there is none or it is already going.
UVCZudManager::Lease heldMaster() { return UVCZudManager::getInstance()->leaseOf(calbackObject.load()); }

MacUVCZud *masterOf(const UVCZudManager::Lease &lease) { return static_cast<MacUVCZud *>(lease.get()); }

// One instance fewer stands for `key`.
void leaveKey(std::unordered_map<std::string, int> &users, const std::string &key) {
  const auto user = users.find(key);
  if (user != users.end() && --user->second <= 0)
    users.erase(user);
}

BackEnd findBackEnd(const std::string &key) {
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  const auto found = table.entries.find(key);
  return found == table.entries.end() ? nullptr : found->second;
}

// The list position of the device with this key; `otherwise` when it is
// not listed.
int listedIndexOf(const std::string &key, int otherwise) {
  const DeviceInfoList list = deviceListSnapshot();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].uniqueId.toStdString() == key)
      return i;
  return otherwise;
}

// An entry whose device left and is listed again binds it again, whichever
// instance reaches it first: one that was leased while its device was away
// kept its key and its emptied entry.
void bindAgainIfBack(MacUVCZudOC &backEnd, const std::string &key) {
  const QString uniqueId = QString::fromStdString(key);
  if (!backEnd.isBoundTo(uniqueId) && listedIndexOf(key, -1) >= 0)
    backEnd.setDevice(uniqueId);
}

void logTable() {
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  printf("allUVCZudOC: \n{");
  for (const auto &[key, backEnd] : table.entries)
    printf("\tkey: %s, value: %s\n", key.c_str(),
           qUtf8Printable(backEnd->deviceInfo().serialNumber));
  printf("}\n");
}

// The bytes of a HID exchange as trace text: at most kTraceMax bytes from
// `offset` on, never past `length`.
QString traceText(const void *data, unsigned int length, unsigned int offset) {
  if (!data || length <= offset)
    return QString();
  const char *bytes = static_cast<const char *>(data) + offset;
  const size_t limit = std::min<size_t>(kTraceMax, length - offset);
  return QString::fromUtf8(bytes, static_cast<int>(strnlen(bytes, limit)));
}

void traceHid(const char *sender, int reportId, int cmdTag, const QString &command) {
  devicelayer::addDiagnosticMessage(
      devicelayer::MessageHid, sender,
      QString::asprintf("reportId: %d, cmdTag: %d, command: %s", reportId, cmdTag,
                        qUtf8Printable(command)));
}

}  // namespace

UVCZud *acquireUVCZud(int index) {
  if (index == UVCZudManager::MasterIndex && !masterZudInitialized) {
    masterZudInitialized = true;
    sysLog("[%s] Master_UVC_ID has been initialized.", "acquireUVCZud");
    auto *master = new MacUVCZud(index, QString());
    calbackObject = master;
    refreshDeviceList(*master);
    return master;
  }
  // The instance stands for the device listed at the index now, by its
  // unique id.
  const DeviceInfoList list = deviceListSnapshot();
  if (index < 0 || index >= list.size())
    return nullptr;
  auto *zud = new MacUVCZud(index, list[index].uniqueId);
  // Made on a worker that leased it: it ends and delivers on the GUI
  // thread like the others.
  if (QCoreApplication *app = QCoreApplication::instance())
    zud->moveToThread(app->thread());
  return zud;
}

MacUVCZud::MacUVCZud(int deviceIndex, const QString &uniqueId) : deviceIndex_(deviceIndex) {
  if (deviceIndex == UVCZudManager::MasterIndex) {
    BackEnd backEnd = MacUVCZudOC::create(deviceIndex);
    backEnd->setDeviceConnectedCallback(&onDeviceConnected);
    backEnd->setDeviceDisconnectedCallback(&onDeviceDisconnected);
    backEnd->setHidDeviceReadyCallback(&onHidDeviceReady);
    backEnd->setHidDeviceRemoveCallback(&onHidDeviceRemoved);
    backEnd->setHotKeyCallback(&onHotKeyPressed);
    deviceSN_ = QString::fromStdString(kMasterKey);
    deviceKey_ = kMasterKey;
    BackEndTable &table = allUVCZudOC();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    ++table.users[deviceKey_];
    table.entries.emplace(deviceKey_, std::move(backEnd));  // an existing entry stays
  } else {
    deviceKey_ = uniqueId.toStdString();
    if (deviceKey_.empty())
      return;
    BackEndTable &table = allUVCZudOC();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    ++table.users[deviceKey_];
    // The device's entry when another index's instance made it; a device
    // that has gone meanwhile gets none, and the instance answers failure.
    BackEnd backEnd = findBackEnd(deviceKey_);
    if (!backEnd) {
      backEnd = MacUVCZudOC::create(deviceIndex, uniqueId);
      if (!backEnd->initCompleted()) {
        sysLog("[MacUVCZud %d] %s is not present", deviceIndex, deviceKey_.c_str());
        return;
      }
      table.entries.emplace(deviceKey_, backEnd);
    }
    deviceSN_ = backEnd->deviceInfo().serialNumber;
    sysLog("[MacUVCZud] index: %d, serialNumber: %s, key: %s, model: %s", deviceIndex,
           LOGSTR(deviceSN_), deviceKey_.c_str(), LOGSTR(backEnd->deviceInfo().deviceName));
  }
  logTable();
}

MacUVCZud::~MacUVCZud() {
  // The callbacks must not reach a master that is going.
  MacUVCZud *self = this;
  const bool wasMaster = calbackObject.compare_exchange_strong(self, nullptr);
  {
    BackEndTable &table = allUVCZudOC();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    leaveKey(table.users, deviceKey_);
  }
  std::unique_lock<std::recursive_timed_mutex> guard(receiveMutex(), std::defer_lock);
  if (!guard.try_lock_for(exchangeLockWait)) {
    sysLog("[Thread %p] timeout while trying to lock receiveMutex",
           static_cast<void *>(this));
    return;
  }
  for (const DeviceInfo &info : deviceListSnapshot())
    sysLog("[%s %d] %s info: %s", "~MacUVCZud", deviceIndex_, LOGSTR(info.deviceName),
           LOGSTR(info.uniqueId));
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  if (deviceIndex_ == UVCZudManager::MasterIndex) {
    const auto master = table.entries.find(kMasterKey);
    if (master != table.entries.end()) {
      master->second->sendSdEnable(false);
      table.entries.erase(master);
    }
    devicelayer::vcamBroadcastClientWillDisconnect();
    devicelayer::playThroughUnregister();
  }
  // The entry that goes is the one of the device removed last.
  if (wasMaster || calbackObject.load()) {
    const auto removed = table.entries.find(table.lastRemovedUniqueId);
    if (removed != table.entries.end()) {
      const DeviceInfo info = removed->second->deviceInfo();
      sysLog("[%s] %d delete %s, %s", "~MacUVCZud", removed->second->curDeviceID(),
             LOGSTR(info.deviceName), LOGSTR(info.uniqueId));
      table.entries.erase(removed);
    }
  }
  QString listing = "[~MacUVCZud] current allUVCZudOC: \n{\n";
  for (const auto &[key, backEnd] : table.entries) {
    const DeviceInfo info = backEnd->deviceInfo();
    listing += QString::asprintf("\tuvccam key: %s, serialNum: %s, path: %s, uvccamocId: %d\n",
                                 key.c_str(), qUtf8Printable(info.serialNumber),
                                 qUtf8Printable(info.uniqueId), backEnd->curDeviceID());
  }
  printf("%s\n}\n", qUtf8Printable(listing));
}

std::shared_ptr<MacUVCZudOC> MacUVCZud::getMacUVCZudOCByDeviceId() {
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  // A leased instance keeps its device: a worker's exchange never moves to
  // the device that took its place in the list.
  const bool pinned = leases.load() > 0;
  if (deviceIndex_ != UVCZudManager::MasterIndex && !pinned) {
    const DeviceInfoList list = deviceListSnapshot();
    if (deviceIndex_ >= 0 && deviceIndex_ < list.size()) {
      const std::string listed = list[deviceIndex_].uniqueId.toStdString();
      if (!listed.empty() && listed != deviceKey_)
        return followTo(listed);
    }
  }
  if (deviceKey_.empty())
    return nullptr;
  const auto found = table.entries.find(deviceKey_);
  if (found != table.entries.end()) {
    BackEnd backEnd = found->second;
    // The back end binds by list position: a leased instance whose device
    // moved tells it where that device is listed now, never its own old
    // index, which another device holds.
    backEnd->setCurDeviceID(pinned ? listedIndexOf(deviceKey_, backEnd->curDeviceID()) : deviceIndex_);
    if (deviceIndex_ != UVCZudManager::MasterIndex)
      bindAgainIfBack(*backEnd, deviceKey_);
    return backEnd;
  }
  if (pinned)
    return nullptr;  // its device has left
  BackEnd backEnd = MacUVCZudOC::create(deviceIndex_, QString::fromStdString(deviceKey_));
  if (!backEnd->initCompleted())
    return nullptr;  // its device has left
  deviceSN_ = backEnd->deviceInfo().serialNumber;
  table.entries.emplace(deviceKey_, backEnd);
  return backEnd;
}

std::shared_ptr<MacUVCZudOC> MacUVCZud::followTo(const std::string &listed) {
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  const std::string oldKey = std::exchange(deviceKey_, listed);
  ++table.users[listed];
  leaveKey(table.users, oldKey);
  // The entry left behind goes with this instance only when no other
  // instance stands for its device: it never leaves another instance
  // without its back end.
  BackEnd left;
  if (const auto old = table.entries.find(oldKey); old != table.entries.end() && !table.users.count(oldKey)) {
    left = old->second;
    table.entries.erase(old);
  }
  const QString uniqueId = QString::fromStdString(listed);
  BackEnd backEnd = findBackEnd(listed);
  if (!backEnd && left) {
    // Re-targeted, with the capture it runs.
    backEnd = left;
    backEnd->setCurDeviceID(deviceIndex_);
    if (!backEnd->setDevice(uniqueId))
      return nullptr;
    table.entries.emplace(listed, backEnd);
  } else if (!backEnd) {
    backEnd = MacUVCZudOC::create(deviceIndex_, uniqueId);
    if (!backEnd->initCompleted())
      return nullptr;
    table.entries.emplace(listed, backEnd);
  } else {
    backEnd->setCurDeviceID(deviceIndex_);
    bindAgainIfBack(*backEnd, listed);
  }
  deviceSN_ = backEnd->deviceInfo().serialNumber;
  return backEnd;
}

bool MacUVCZud::followItsIndex() {
  if (deviceIndex_ == UVCZudManager::MasterIndex)
    return true;  // the master stands for whichever device is current
  if (leases.load() == 0)
    getMacUVCZudOCByDeviceId();  // re-binds to the listed device
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);  // deviceKey_ changes under it
  const DeviceInfoList list = deviceListSnapshot();
  return deviceIndex_ >= 0 && deviceIndex_ < list.size() &&
         list[deviceIndex_].uniqueId.toStdString() == deviceKey_;
}

std::string MacUVCZud::currentKey() {
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  return deviceKey_;
}

std::shared_ptr<MacUVCZudOC> MacUVCZud::guardedBackEnd() {
  BackEnd backEnd = getMacUVCZudOCByDeviceId();
  return backEnd && backEnd->initCompleted() ? backEnd : nullptr;
}

// ------------------------------------------------------------ forwarding

int MacUVCZud::exchangeOn(const std::shared_ptr<MacUVCZudOC> &backEnd, const std::function<int()> &exchange) {
  std::unique_lock<std::recursive_timed_mutex> guard(deviceExchangeLock(backEnd->deviceInfo().uniqueId),
                                                     std::defer_lock);
  if (!guard.try_lock_for(exchangeLockWait))
    return -1;
  return exchange();
}

int MacUVCZud::setDevice(QString device) {
  const BackEnd b = guardedBackEnd();
  return !b ? 0 : b->setDevice(device) ? 0 : -1;
}

int MacUVCZud::getExProperty(unsigned short selector, void *buffer,
                             unsigned int length, int unit) {
  const BackEnd b = guardedBackEnd();
  if (!b)
    return -1;
  // Selector 11 is not readable on this family; asking it upsets the device.
  if (selector == 11 && b->deviceInfo().deviceName.contains("QW"))
    return -1;
  const auto read = [&] { return b->getExProperty(selector, buffer, length, unit); };
  return b->usesHidRoute(selector, unit, true) ? exchangeOn(b, read) : read();
}

int MacUVCZud::setExProperty(unsigned short selector, void *data,
                             unsigned int length, int unit) {
  const BackEnd b = guardedBackEnd();
  if (!b)
    return -1;
  const auto write = [&] { return b->setExProperty(selector, data, length, unit); };
  return b->usesHidRoute(selector, unit, false) ? exchangeOn(b, write) : write();
}

int MacUVCZud::getProperty(int id, int *value) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->getProperty(id, value) : -1;
}

int MacUVCZud::setProperty(int id, int value, bool flag) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->setProperty(id, value, flag) : -1;
}

int MacUVCZud::getUACHidProperty(unsigned short id, void *buffer, unsigned int length) {
  const BackEnd b = guardedBackEnd();
  return b ? exchangeOn(b, [&] { return b->getUACHidProperty(id, buffer, length); }) : -1;
}

int MacUVCZud::setUACHidProperty(unsigned short id, void *data, unsigned int length) {
  const BackEnd b = guardedBackEnd();
  return b ? exchangeOn(b, [&] { return b->setUACHidProperty(id, data, length); }) : -1;
}

int MacUVCZud::getGenHidProperty(int reportId, unsigned short cmdTag, void *buffer,
                                 unsigned int length, int, int) {
  const BackEnd b = guardedBackEnd();
  if (!b) {
    // A released device has answered nothing: that is a failure.
    sysLog("[%s] %s has been released", "getGenHidProperty", currentKey().c_str());
    return -1;
  }
  if (!buffer) {
    printf("❌ Error: report is NULL\n");
    return -1;
  }
  // One reader of a device's replies at a time, the link dongle's queue
  // included; a remote key read takes its own queue at once. The lock is
  // the device's own: a silent device's read budget holds up no other device.
  const auto read = [&] {
    const int result = b->getGenHidProperty(reportId, cmdTag, buffer, length);
    const QString command = traceText(buffer, length, 2);
    if (!command.contains("stop"))
      traceHid("MacUVCZud::GET", reportId, cmdTag, command);
    return result;
  };
  return reportId == kRemoteKeyReport ? read() : exchangeOn(b, read);
}

int MacUVCZud::sendHid(int reportId, int cmdTag, const void *data, unsigned int length, unsigned int traceOffset,
                       const std::function<int(MacUVCZudOC &)> &send) {
  const BackEnd b = guardedBackEnd();
  // Nothing was written to a released device.
  if (!b)
    return -1;
  return exchangeOn(b, [&] {
    const QString command = traceText(data, length, traceOffset);
    if (!command.contains("ado_"))
      traceHid("MacUVCZud::SET", reportId, cmdTag, command);
    return send(*b);
  });
}

int MacUVCZud::setGenHidProperty(int reportId, int cmdTag, unsigned short item,
                                 void *data, unsigned int length) {
  return sendHid(reportId, cmdTag, data, length, 0, [&](MacUVCZudOC &b) {
    return b.setGenHidProperty(reportId, cmdTag, item, data, length);
  });
}

int MacUVCZud::setGenHidProperty2(int reportId, int cmdTag, void *data,
                                  unsigned int length, int) {
  if (!data) {
    printf("❌ Error: report is NULL\n");
    return -1;
  }
  return sendHid(reportId, cmdTag, data, length, 2, [&](MacUVCZudOC &b) {
    return b.setGenHidProperty2(reportId, cmdTag, data, length);
  });
}

int MacUVCZud::setKeyHidProperty(unsigned short key, unsigned short state) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->setKeyHidProperty(key, state) : -1;
}

int MacUVCZud::setExHidProperty(void *data, unsigned int length) {
  const BackEnd b = guardedBackEnd();
  return b ? exchangeOn(b, [&] { return b->setExHidProperty(data, length); }) : -1;
}

int MacUVCZud::setExHidReport(void *data, unsigned int length, int mode) {
  const BackEnd b = guardedBackEnd();
  return b ? exchangeOn(b, [&] { return b->setExHidReport(data, length, mode); }) : -1;
}

int MacUVCZud::getExHidReport(void *buffer, unsigned int length) {
  const BackEnd b = guardedBackEnd();
  return b ? exchangeOn(b, [&] { return b->getExHidReport(buffer, length); }) : -1;
}

int MacUVCZud::getPropertyRange(int id, int *minimum, int *maximum, int *defaultValue) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->getPropertyRange(id, minimum, maximum, defaultValue) : -1;
}

int MacUVCZud::startVideoStream(unsigned int camera, int width, int height) {
  const BackEnd b = guardedBackEnd();
  return b ? b->startVideoStream(camera, width, height) : -1;
}

int MacUVCZud::stopVideoStream() {
  const BackEnd b = guardedBackEnd();
  return b ? b->stopVideoStream() : -1;
}

int MacUVCZud::setVideoCallback(VideoFrameCallback callback, int tag) {
  const BackEnd b = guardedBackEnd();
  return b ? b->setVideoCallback(callback, tag) : -1;
}

QByteArray MacUVCZud::GetPixelBuffer() {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->GetPixelBuffer() : QByteArray();
}

bool MacUVCZud::findDevice() {
  const BackEnd b = guardedBackEnd();
  return b && b->findDevice();
}

void MacUVCZud::setProtocolMode(int mode) {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->setProtocolMode(mode);
}

void MacUVCZud::setKeyboardConnected(bool connected) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  if (!b)
    return;
  if (connected)
    b->registerHotKey();
  else
    b->unregisterHotKey();
}

void MacUVCZud::reOpentHid(int mode) {
  if (const BackEnd b = guardedBackEnd())
    b->reOpentHid(mode);
}

void MacUVCZud::clearHid() {
  if (const BackEnd b = guardedBackEnd())
    exchangeOn(b, [&] {
      b->clearHid();
      return 0;
    });
}

void MacUVCZud::blockHid(bool blocked) {
  if (const BackEnd b = guardedBackEnd())
    b->blockHid(blocked);
}

DeviceInfoList MacUVCZud::getDeviceList() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getDeviceList() : DeviceInfoList();
}

QString MacUVCZud::getDeviceSN() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getCameraSerialNum() : QString("");
}

DeviceInfo MacUVCZud::getDeviceInfo() {
  if (const BackEnd b = guardedBackEnd())
    return b->deviceInfo();
  DeviceInfo none;
  none.productId = 0;
  none.deviceName = none.uniqueId = none.serialNumber = QStringLiteral("empty");
  return none;
}

int MacUVCZud::getDeviceType() {
  const BackEnd b = guardedBackEnd();
  return b ? b->curDeviceType() : 0;
}

QString MacUVCZud::getBuddyAudioPath() {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->audioHidUniqueId() : QString("");
}

QString MacUVCZud::getCurDeviceSN() {
  const BackEnd b = guardedBackEnd();
  return b ? b->deviceInfo().serialNumber : QString("");
}

bool MacUVCZud::isHidBlocked() {
  const BackEnd b = guardedBackEnd();
  return b && b->isHidBlocked();
}

bool MacUVCZud::hasHidInterface() {
  const BackEnd b = guardedBackEnd();
  return b && b->hasHidInterface();
}

bool MacUVCZud::isQN7Device() {
  const BackEnd b = guardedBackEnd();
  return b && b->isQN7Device();
}

void MacUVCZud::resetZudResolution() {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->resetZudResolution();
}

int MacUVCZud::startAudioRecording(int mode, QString file) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  if (!b || b->startAudioRecording(mode, file) != 0)
    return -1;
  b->setAudioCallback(&onUpdateVol);
  return 0;
}

int MacUVCZud::startAudioPlaying(QString file) {
  const BackEnd b = guardedBackEnd();
  return b ? b->startAudioPlaying(file) : -1;
}

int MacUVCZud::getSpeakerVol() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getSpeakerVol() : -1;
}

int MacUVCZud::getSpeakerVolWithSerialNumber(QString serialNumber) {
  const BackEnd b = guardedBackEnd();
  return b ? b->getSpeakerVolWithSerialNumber(serialNumber) : -1;
}

int MacUVCZud::setSpeakerVol(int percent) {
  const BackEnd b = guardedBackEnd();
  return b ? b->setSpeakerVol(percent) : -1;
}

int MacUVCZud::getMicVol() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getMicVol() : -1;
}

int MacUVCZud::processMicMute(int set, int *mute) {
  const BackEnd b = guardedBackEnd();
  return b ? b->processMicMute(set, mute) : -1;
}

int MacUVCZud::getSpeakerMuteState() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getSpeakerMuteState() : -1;
}

int MacUVCZud::getMicMuteState() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getMicMuteState() : -1;
}

int MacUVCZud::setMicMute(int mute) {
  const BackEnd b = guardedBackEnd();
  return b ? b->setMicMute(mute) : -1;
}

void MacUVCZud::enableRtspVirtualCamera(bool enable, QString url) {
  if (const BackEnd b = guardedBackEnd())
    b->enableRtspVirtualCamera(enable, url);
}

void MacUVCZud::startVirtualStream() {
  if (const BackEnd b = guardedBackEnd())
    b->startVirtualStream();
}

void MacUVCZud::stopVirtualStream() {
  if (const BackEnd b = guardedBackEnd())
    b->stopVirtualStream();
}

void MacUVCZud::clear() {
  sysLog("[%s] on %s", "clear", currentKey().c_str());
  BackEndTable &table = allUVCZudOC();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  table.entries.clear();
}

int MacUVCZud::setVZudCallback(VideoFrameCallback callback, int tag) {
  const BackEnd b = guardedBackEnd();
  return b ? b->setVZudCallback(callback, tag) : -1;
}

int MacUVCZud::getMacCurrentVideoFormat() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getMacCurrentVideoFormat() : -1;
}

void MacUVCZud::setMacRazozaStatus(int status) {
  if (const BackEnd b = guardedBackEnd())
    b->setMacRazozaStatus(status);
}

int MacUVCZud::getMacRazozaStatus() {
  const BackEnd b = guardedBackEnd();
  return b ? b->getMacRazozaStatus() : 0;
}

void MacUVCZud::setSpeakerSourceMac(QString device) {
  devicelayer::playThroughSetPlaySoundsDevice(device);
}

void MacUVCZud::onRazozaCrash() {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->onRazozaCrash();
}

int MacUVCZud::startZEZStream(unsigned int camera, int width, int height) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->startZEZStream(camera, width, height) : -1;
}

int MacUVCZud::stopZEZStream() {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->stopZEZStream() : -1;
}

void MacUVCZud::sendSdRtspUrls(QStringList urls) {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->sendSdRtspUrls(urls);
}

void MacUVCZud::sendSdEnable(bool enable) {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->sendSdEnable(enable);
}

void MacUVCZud::sendSdLaytout(int layout) {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->sendSdLaytout(layout);
}

void MacUVCZud::sendSdUVCEnable(bool enable) {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->sendSdUVCEnable(enable);
}

void MacUVCZud::sendSdSequence(QStringList sequence) {
  if (const BackEnd b = getMacUVCZudOCByDeviceId())
    b->sendSdSequence(sequence);
}

bool MacUVCZud::getSmartDirectorUVCEnable() {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b && b->getSmartDirectorUVCEnable();
}

bool MacUVCZud::getSmartDirectorEnable() {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b && b->getSmartDirectorEnable();
}

void MacUVCZud::startAudioPlayThrough() {
  sysLog("%s", "startAudioPlayThrough");
  devicelayer::playThroughNotifyDeviceAdded("Vuri RTSPAudioStream");
  devicelayer::playThroughSetVirtualAudioEnable(1);
}

void MacUVCZud::stopAudioPlayThrough() {
  sysLog("%s", "stopAudioPlayThrough");
  devicelayer::playThroughSetVirtualAudioEnable(0);
  const DeviceInfoList list = deviceListSnapshot();
  const bool rh66Listed = std::any_of(list.begin(), list.end(), [](const DeviceInfo &d) {
    return d.deviceName.contains("RH66");
  });
  devicelayer::playThroughNotifyDeviceRemoved("RH66");
  if (rh66Listed) {
    sysLog("%s on zivu81 virtual stream stop, will back to rh66", "stopAudioPlayThrough");
    devicelayer::playThroughNotifyDeviceAdded("Vuri RH66");
  }
}

int MacUVCZud::startMultiUVCStream(int first, int second) {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->startMultiUVCStream(first, second) : -1;
}

int MacUVCZud::stopMultiUVCStream() {
  const BackEnd b = getMacUVCZudOCByDeviceId();
  return b ? b->stopMultiUVCStream() : -1;
}

// ------------------------------------------------------- master signals

void MacUVCZud::emitDeviceChangedSignals() { emit deviceChange(); }

void MacUVCZud::emitDeviceConnectedSignals() {
  emit deviceChange();
  sysLog("%s (%d)", "emitDeviceConnectedSignals", deviceIndex_);
  emit deviceAdd();
}

void MacUVCZud::emitDeviceRemovedSignals() {
  sysLog("%s (%d)", "onSendRemoveSignal", UVCZudManager::MasterIndex);
  emit deviceChange();
  sysLog("[%s] for last deviceName: %s", "emitDeviceRemovedSignals",
         LOGSTR(lastRemoveDeviceName_));
  emit deviceRemove(lastRemoveDeviceName_);
}

void MacUVCZud::emitKeyPressed(int key, bool pressed) { emit keyPressed(key, pressed); }
void MacUVCZud::emitUpdateVolume(int level) { emit updateVolume(level); }
void MacUVCZud::setLastRemoveDeviceName(const QString &name) { lastRemoveDeviceName_ = name; }
void MacUVCZud::onSendAddSignal() { emitDeviceConnectedSignals(); }
void MacUVCZud::onSendRemoveSignal() { emitDeviceRemovedSignals(); }

// ------------------------------------------------------------- callbacks
//
// The platform calls these on the GUI thread. Each holds the master for its
// length (heldMaster()): an instance whose last lease ends on a worker is
// deleted there.

void onDeviceConnected(char *uniqueId) {
  const UVCZudManager::Lease held = heldMaster();
  MacUVCZud *master = masterOf(held);
  if (!master)
    return;
  refreshDeviceList(*master);
  sysLog("[%s]: %s", "onDeviceConnected", uniqueId);
  sysLog("%s (%d)", "connectNewDevice", UVCZudManager::MasterIndex);
  if (const BackEnd backEnd = findBackEnd(kMasterKey))
    backEnd->connectNewDevice();
  emit master->deviceChange();
  sysLog("%s (%d)", "emitDeviceConnectedSignals", UVCZudManager::MasterIndex);
  emit master->deviceAdd();
}

namespace {
void handleRemoval(MacUVCZud &master, const char *callbackName, const char *uniqueId) {
  refreshDeviceList(master);
  sysLog("[%s]: %s", callbackName, uniqueId);
  const std::string removedId = uniqueId ? uniqueId : "";
  {
    BackEndTable &table = allUVCZudOC();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    table.lastRemovedUniqueId = removedId;
  }
  const BackEnd removed = findBackEnd(removedId);
  if (!removed) {
    sysLog("[%s]UniqueId: %s was not found for MacUVCZudOC", callbackName, uniqueId);
  } else {
    if (removed->findDevice())
      removed->stopVideoStream();
    master.setLastRemoveDeviceName(removed->deviceInfo().deviceName);
    removed->removeDeviceWithUniqueID(uniqueId);
  }
  // The master is kept under a key of its own; it learns of the removal of
  // the device it has bound (the current one) too.
  if (const BackEnd backEnd = findBackEnd(kMasterKey); backEnd && backEnd != removed)
    backEnd->removeDeviceWithUniqueID(uniqueId);
  master.onSendRemoveSignal();
}
}  // namespace

void onDeviceDisconnected(char *uniqueId) {
  const UVCZudManager::Lease held = heldMaster();
  if (MacUVCZud *master = masterOf(held))
    handleRemoval(*master, "onDeviceDisconnected", uniqueId);
}

void onHidDeviceReady() {
  const UVCZudManager::Lease held = heldMaster();
  MacUVCZud *master = masterOf(held);
  if (!master)
    return;
  refreshDeviceList(*master);
  emit master->deviceChange();
  sysLog("onHidDeviceReady");
}

void onHidDeviceRemoved(char *uniqueId) {
  const UVCZudManager::Lease held = heldMaster();
  MacUVCZud *master = masterOf(held);
  if (!master)
    return;
  handleRemoval(*master, "onHidDeviceRemoved", uniqueId);
  sysLog("hidRemoved");
}

void onHotKeyPressed(int key) {
  const UVCZudManager::Lease held = heldMaster();
  MacUVCZud *master = masterOf(held);
  if (!master)
    return;
  constexpr int QtKeyControl = 0x1000021;
  constexpr int QtKeyAlt = 0x1000023;
  if (key == -1) {
    emit master->keyPressed(QtKeyControl, false);
    emit master->keyPressed(QtKeyAlt, false);
  }
  emit master->keyPressed(key, true);
}

void onUpdateVol(float level) {
  const UVCZudManager::Lease held = heldMaster();
  if (MacUVCZud *master = masterOf(held))
    emit master->updateVolume(static_cast<int>(level));
}
