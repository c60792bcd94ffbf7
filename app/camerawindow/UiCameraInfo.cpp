// The camera information report: sixteen comma-separated fields per device,
// and the model rules that classify a device by the words of its name.
#include <QComboBox>
#include <QDebug>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <RavikZudFWUpdater.h>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "IfStream.h"
#include "IfPhone.h"
#include "UVCZud.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiCameraForm.h"
#include "ZudAgent.h"
#include "UiFirmwareUpdateDialog.h"

namespace {

bool hasAny(const QString &name, std::initializer_list<const char *> words) {
  for (const char *word : words)
    if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
      return true;
  return false;
}

// The report is one comma-separated list: a comma inside a name would shift
// every later field.
QString field(QString text) { return text.replace(QLatin1Char(','), QLatin1Char(' ')); }

bool isRavikFamily(const DeviceInfo &entry) {
  return RavikZudFWUpdater::getInstance()->isRavikDevice(entry.productId);
}

constexpr int kRelayBoxProductId = 1844;

} // namespace

int UiCamera::getVideoSupport(const QString &name, int family) {
  if (hasAny(name, {"QN7", "HUB", "PX"}))
    return hasAny(name, {"PX11"}) ? 7 : 4;
  if (family == 1)
    return hasAny(name, {"QW", "GW"}) ? 6 : hasAny(name, {"Wide"}) ? 5 : 3;
  if (hasAny(name, {"ZIVU81"}))
    return 2;
  if (hasAny(name, {"ZIVU"}))
    return 0;
  return 1;
}

int UiCamera::getAudioSupport(const QString &name, int index) {
  DeviceFacts facts;
  factsOf(index, &facts);
  return audioClass(name, facts.audioSwitch);
}

namespace {

// Rule A reaches the RH45's own answer only for names no earlier step takes.
bool asksAudioSwitch(const QString &name) {
  return !hasAny(name, {"KD", "TL", "ZIVU63", "ZIVU81", "RH21", "RH66", "VZ", "PX11"}) && hasAny(name, {"RH45"});
}

} // namespace

int UiCamera::audioClass(const QString &name, bool audioSwitch) {
  if (hasAny(name, {"KD", "TL", "ZIVU63", "ZIVU81"}))
    return 1;
  if (hasAny(name, {"RH21", "RH66", "VZ", "PX11"}))
    return 3;
  if (hasAny(name, {"RH45"}))
    return audioSwitch ? 3 : 2;
  return 0;
}

int UiCamera::getNetworkSupport(const QString &name, int family) {
  if (hasAny(name, {"QN7", "PX11"}))
    return 0;
  if (hasAny(name, {"RH61 Pro", "KD61 Pro", "RH64", "RH66", "TL47", "TL49A", "TL21", "TL23", "TL26",
                    "TL46 Pro", "ZIVU81"}))
    return 2;
  if (family == 1 || hasAny(name, {"ZIVU63"}))
    return 1;
  return 0;
}

int UiCamera::getAISupport(const QString &name) {
  if (hasAny(name, {"RH61 Pro", "KD61 Pro", "TL46+", "TL46 Pro", "TL21", "TL23", "RH21", "TL47", "RH64",
                    "RH66", "RH63", "RH63HI"}))
    return 1;
  return hasAny(name, {"TL26"}) ? 2 : 0;
}

int UiCamera::getPresetLevel(const QString &name) {
  return hasAny(name, {"KD41", "ZIVU61", "ZIVU63"}) ? 0 : 1;
}

int UiCamera::getDiagImageSupport(const QString &name, int family) {
  if (family == 1 || hasAny(name, {"RH", "Expansion ZIVU", "ZIVU81"}))
    return 0;
  return 1;
}

int UiCamera::getAILevel(const QString &name, int relay) {
  const int f = hasAny(name, {"RH21 Content", "RH61 Pro2", "KD61 Pro2"}) ? 1 : 0;
  if (hasAny(name, {"RH64", "RH61 Pro2", "TL46 Pro", "KD61 Pro2", "RH66", "TL47", "RH61 Pro3", "KD61 Pro3"}))
    return relay == 0 ? f + 2 : f;
  return f;
}

int UiCamera::isNotPx82(const QString &name) { return hasAny(name, {"PX82"}) ? 0 : 1; }

QString UiCamera::getZudUpdateState() {
  return UVCZudManager::getInstance()->firmwareUpdating ? QStringLiteral("UPDATING") : QStringLiteral("READY");
}

int UiCamera::readAddress(char *out, const DeviceInfo &entry, int index, IfCamera &camera) {
  const QString &name = entry.deviceName;
  auto optionAddress = [&] {
    QString value;
    const int result = camera.getOptionStrCmd(QStringLiteral("net_ipv4"), &value, true, index, QString());
    const QByteArray text = value.remove(QLatin1Char('"')).remove(QLatin1Char(' ')).toLatin1().left(31);
    qstrncpy(out, text.constData(), 32);
    return result;
  };
  if (entry.isRavikDevice == 1)
    return camera.getIpAddress(out, index);
  if (name.contains(QLatin1String("ZIVU")))
    return IfPhone(nullptr, index).getIpAddress(out, index);
  if (name.contains(QLatin1String("RH")) || name.contains(QLatin1String("KD61 Pro"))) {
    if (name.contains(QLatin1String("RH61 Pro")) || name.contains(QLatin1String("KD61 Pro")))
      return optionAddress();
    return camera.getIpAddress(out, index);
  }
  return optionAddress();
}

QString UiCamera::getMac(int index) {
  DeviceFacts facts;
  factsOf(index, &facts);
  return facts.mac;
}

// ---- kept facts ------------------------------------------------------------------

namespace {

// A device that answers tells its facts within moments of its plug-in: a
// report asked meanwhile waits that long for them, counted from the start
// of the reads, so a silent device costs the window this once at most.
constexpr qint64 kFreshFactsWaitMs = 250;
// Reads made again because they came before the device could answer them.
constexpr int kEarlyAttempts = 5;

// Whether the device list still has the device at `index`.
bool listedAt(int index, const QString &uniqueId) {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  const DeviceInfoList list = master ? master->getDeviceList() : DeviceInfoList();
  return index < list.size() && list[index].uniqueId == uniqueId;
}

} // namespace

struct UiCamera::FactsRead {
  QMutex lock;
  QWaitCondition done;
  QElapsedTimer started;
  bool finished = false;
  // False when the index was bound to another device before the reads
  // ended: the facts may be another device's and are not kept.
  bool bound = true;
  DeviceFacts facts;
  int index = -1;
  // Set on the GUI thread when the list changed while the reads ran.
  bool listChanged = false;
  // A fact was asked before the device's HID interface was there, and
  // reached nothing.
  bool missed = false;
  // The interface was there once the reads ended: it came while they ran.
  bool hidAtEnd = false;

  // The reads' end, told by the worker.
  void finish(const DeviceFacts &read, bool stillBound, bool someMissed = false, bool withHid = false) {
    {
      QMutexLocker hold(&lock);
      facts = read;
      bound = stillBound;
      missed = someMissed;
      hidAtEnd = withHid;
      finished = true;
    }
    done.wakeAll();
  }
};

bool UiCamera::factsReadOn(int index) {
  return std::any_of(runningReads.begin(), runningReads.end(),
                     [index](const std::shared_ptr<FactsRead> &read) { return read->index == index; });
}

IfStream *UiCamera::takeParkedStream(int index, int tag) {
  if (IfStream *parked = std::exchange(parkedStreams[index], nullptr))
    return parked;
  return new IfStream(&UiCamera::videoCallback, index, tag, this);
}

void UiCamera::releaseParkedStreams() {
  for (int i = 0; i < UVCZudManager::MaxDevices; ++i)
    if (parkedStreams[i] && !factsReadOn(i)) {
      delete parkedStreams[i];
      parkedStreams[i] = nullptr;
    }
}

UiCamera::DeviceFacts UiCamera::readDeviceFacts(int index, const DeviceInfo &entry, UVCZud *held, IfCamera &camera,
                                                const std::atomic<bool> &stop, bool *missed) {
  // Between two exchanges the device layer's locks are left free a moment,
  // for a list rebuild that releases an instance; reads end once the index
  // stands for another device.
  const auto goOn = [&] {
    QThread::msleep(2);
    return !stop && listedAt(index, entry.uniqueId);
  };
  // A camera's HID interface is announced a moment after the camera: a read
  // made before that exchanges nothing with the device, and what it leaves
  // is no answer of the device's. Each read tells whether it was such a one.
  const auto asked = [held](auto read) {
    const bool hidBefore = held->hasHidInterface();
    takeDeviceAnswer();
    read();
    return !hidBefore && takeDeviceAnswer() == DeviceAnswer::NoExchange;
  };
  *missed = false;
  DeviceFacts facts;
  const QString &name = entry.deviceName;
  *missed |= asked([&] { facts.version = IfFirmwareDownloader::firmwareVersionOf(held); });
  const int network = getNetworkSupport(name, entry.isRavikDevice);
  if (network != 0 && goOn()) {
    char address[32] = {};
    *missed |= asked([&] { readAddress(address, entry, index, camera); });
    facts.address = QString::fromLatin1(address, static_cast<int>(qstrnlen(address, sizeof address)));
  }
  quint64 type = 0;
  bool typed = false;
  if (goOn())
    *missed |= asked([&] { typed = camera.getDeviceTypeRecord(&type, index) == 0; });
  facts.relay = typed && (type & 0xFFFFFFFFu) != 0;
  // The list shows the serial number a device tells of itself: the
  // updater's family always, the others when they answer the type record.
  if ((isRavikFamily(entry) || typed) && goOn()) {
    char serial[64] = {};
    *missed |= asked([&] {
      if (camera.getSerialNumber(serial, index) == 0 && serial[0])
        facts.serial = QString::fromUtf8(serial, int(qstrnlen(serial, sizeof serial)));
    });
  }
  if (facts.relay) {
    *missed |= asked([&] { facts.boxUpdating = IfFirmwareDownloader::xuUpdateFlagOf(held); });
    *missed |= asked([&] { facts.relayVersion = IfFirmwareDownloader::xuFirmwareVersionOf(held); });
  }
  if (asksAudioSwitch(name) && goOn()) {
    int support = 0, state = 0;
    bool supported = false;
    *missed |= asked([&] { supported = camera.getUsbAudioSupport(&support, index) == 0 && support == 1; });
    if (supported)
      *missed |= asked([&] { facts.audioSwitch = camera.getUsbAudio(&state, index) == 0; });
  }
  // The reboot and log commands are camera commands: a speakerphone or the
  // link dongle never answers them and is not asked.
  if (isVideoDevice(name) && !name.contains(QLatin1String("Varerevi"), Qt::CaseInsensitive) && goOn()) {
    *missed |= asked([&] { facts.takesReboot = camera.checkCommandSupport(QStringLiteral("REBOOT"), index) == 0; });
    if (goOn())
      *missed |= asked([&] { facts.takesLog = camera.checkCommandSupport(QStringLiteral("GETLOG"), index) == 0; });
  }
  if (network != 0 && goOn()) {
    if (entry.isRavikDevice == 1) {
      char buffer[64] = {};
      *missed |= asked([&] { camera.getMacAddress(buffer, index); });
      facts.mac = QString::fromUtf8(buffer, static_cast<int>(qstrnlen(buffer, sizeof buffer)));
    } else {
      bool macMissed = asked([&] { facts.mac = readOptionText(camera, QStringLiteral("net_mac"), index); });
      for (int retry = 0; facts.mac.isEmpty() && retry < 5 && goOn(); ++retry) {
        qDebug() << "getMac on while loop get mac count: " << retry;
        macMissed = asked([&] { facts.mac = readOptionText(camera, QStringLiteral("net_mac"), index); });
      }
      *missed |= macMissed;
    }
  }
  return facts;
}

void UiCamera::readFactsOfNewDevices(const DeviceInfoList &list) {
  forgetDevicesThatLeft(list);
  for (const std::shared_ptr<FactsRead> &running : qAsConst(runningReads))
    running->listChanged = true;
  for (int i = 0; i < list.size() && i < UVCZudManager::MaxDevices; ++i) {
    const DeviceInfo entry = list[i];
    const QString id = entry.uniqueId;
    if (id.isEmpty() || factsReads.contains(id) ||
        (deviceFacts.contains(id) && !factsAgain.contains(id) && !factsStale.contains(id)))
      continue;
    factsAgain.remove(id);
    factsStale.remove(id);
    auto read = std::make_shared<FactsRead>();
    read->started.start();
    read->index = i;
    factsReads.insert(id, read);
    runningReads.append(read);
    // On the device's worker, the program's own work whatever request
    // changed the list. The reads, which name the index, reach the instance
    // the piece holds, bound to this device whatever the GUI thread releases
    // or re-creates meanwhile (a list rebuild, an update's renewal); the
    // facade is the read's to hold too.
    const devicework::OwnWork own;
    const bool posted = devicework::run(
        id, this,
        [i, entry, read, facade = cameraOwner, stop = factsStop](UVCZud *held) {
          const bool bound = held && listedAt(i, entry.uniqueId);
          bool missed = false;
          const DeviceFacts facts = bound ? readDeviceFacts(i, entry, held, *facade, *stop, &missed) : DeviceFacts();
          read->finish(facts, bound && !*stop && listedAt(i, entry.uniqueId), missed, bound && held->hasHidInterface());
          return true;
        },
        [this, id, read](bool) { onFactsRead(id, read); });
    if (!posted) {
      // Not listed any more: kept as unbound, the list is read again.
      read->finish(DeviceFacts(), false);
      QMetaObject::invokeMethod(this, [this, id, read] { onFactsRead(id, read); }, Qt::QueuedConnection);
    }
  }
}

bool UiCamera::keepFacts(const QString &uniqueId, const std::shared_ptr<FactsRead> &read) {
  if (factsReads.value(uniqueId) != read)
    return false;
  factsReads.remove(uniqueId);
  if (factsStale.contains(uniqueId))
    QTimer::singleShot(0, this, [this] { readFactsOfNewDevices(deviceList); });
  DeviceFacts facts;
  bool bound = false;
  {
    QMutexLocker lock(&read->lock);
    facts = read->facts;
    bound = read->bound;
  }
  if (!bound) {
    // The list moved under the reads: they start again from the list as it
    // is once the rebuild that moved it is through.
    QTimer::singleShot(500, this, [this] { readFactsOfNewDevices(deviceList); });
    return false;
  }
  // A device's HID interface announces itself a moment after the device,
  // and its announcement changes the list. Facts asked before that reached
  // nothing: they are read again as soon as the interface is there, at once
  // when it came while they ran (the worker saw it at their end, or its
  // announcement came meanwhile), else at its announcement (a few times at
  // most). A device that does not answer fails only after its budgets, and
  // is kept as it is.
  bool missed = false;
  bool hidAtEnd = false;
  {
    QMutexLocker lock(&read->lock);
    missed = read->missed;
    hidAtEnd = read->hidAtEnd;
  }
  if (missed && ++factsAttempts[uniqueId] < kEarlyAttempts) {
    factsAgain.insert(uniqueId);
    if (hidAtEnd || read->listChanged)
      QTimer::singleShot(0, this, [this] { readFactsOfNewDevices(deviceList); });
  }
  const bool changed = !deviceFacts.contains(uniqueId) || !(deviceFacts.value(uniqueId) == facts);
  deviceFacts.insert(uniqueId, facts);
  return changed;
}

void UiCamera::readFactsAgain(const QString &uniqueId) {
  if (std::none_of(deviceList.begin(), deviceList.end(),
                   [&](const DeviceInfo &d) { return d.uniqueId == uniqueId; }))
    return;
  factsStale.insert(uniqueId);
  // A read that runs now starts another when it ends.
  if (!factsReads.contains(uniqueId))
    readFactsOfNewDevices(deviceList);
}

void UiCamera::onFactsRead(const QString &uniqueId, std::shared_ptr<FactsRead> read) {
  runningReads.removeAll(read);
  releaseParkedStreams();
  // Facts that a report took already, or that say nothing new, change
  // nothing in the agent's list; others reach it now.
  const bool changed = keepFacts(uniqueId, read);
  if (changed)
    applyToldSerials();
  if (changed && !(deviceFacts.value(uniqueId) == DeviceFacts()) && cmsManager)
    cmsManager->onCmdProcedure(ZudAgent::CMD_GET_ALLCAM_INFO, QString());
}

bool UiCamera::factsOf(int index, DeviceFacts *facts) {
  if (index < 0 || index >= deviceList.size())
    return false;
  const QString id = deviceList[index].uniqueId;
  if (const std::shared_ptr<FactsRead> read = factsReads.value(id)) {
    // Facts kept already stand while a write's re-read runs: no wait.
    const bool waits = !deviceFacts.contains(id) || factsAgain.contains(id);
    bool finished = false;
    {
      QMutexLocker lock(&read->lock);
      const qint64 left = kFreshFactsWaitMs - read->started.elapsed();
      if (waits && !read->finished && left > 0)
        read->done.wait(&read->lock, static_cast<unsigned long>(left));
      finished = read->finished;
    }
    if (finished)
      keepFacts(id, read);
  }
  if (!deviceFacts.contains(id))
    return false;
  *facts = deviceFacts.value(id);
  return true;
}

void UiCamera::forgetDevicesThatLeft(const DeviceInfoList &list) {
  const auto listed = [&list](const QString &uniqueId) {
    return std::any_of(list.begin(), list.end(), [&](const DeviceInfo &d) { return d.uniqueId == uniqueId; });
  };
  for (auto it = deviceFacts.begin(); it != deviceFacts.end();)
    it = listed(it.key()) ? std::next(it) : deviceFacts.erase(it);
  for (auto it = factsReads.begin(); it != factsReads.end();)
    it = listed(it.key()) ? std::next(it) : factsReads.erase(it);
  for (auto it = factsAgain.begin(); it != factsAgain.end();)
    it = listed(*it) ? std::next(it) : factsAgain.erase(it);
  for (auto it = factsStale.begin(); it != factsStale.end();)
    it = listed(*it) ? std::next(it) : factsStale.erase(it);
  for (auto it = factsAttempts.begin(); it != factsAttempts.end();)
    it = listed(it.key()) ? std::next(it) : factsAttempts.erase(it);
}

QString UiCamera::cameraRecord(const DeviceInfo &entry, const QString &serial, int family, int relay,
                               const QString &version, const DeviceFacts &facts) {
  const QString &name = entry.deviceName;
  const bool ravik = isRavikFamily(entry);
  const QString firmwareCode =
      ravik ? RavikZudFWUpdater::getInstance()->getFirmwareType(entry.productId)
            : firmwareUpdateDialog->getFirmwareKeyByName(UiFirmwareUpdateDialog::deviceTypeOfVersion(version));
  const int network = getNetworkSupport(name, entry.isRavikDevice);
  QStringList fields = {field(serial),
                        field(name),
                        field(firmwareCode),
                        ravik ? QStringLiteral("Ravik") : QStringLiteral("KD"),
                        field(version),
                        getZudUpdateState(),
                        QString::number(getVideoSupport(name, family)),
                        QString::number(audioClass(name, facts.audioSwitch)),
                        QString::number(network),
                        QString::number(getAISupport(name)),
                        QString::number(getPresetLevel(name)),
                        QString::number(getDiagImageSupport(name, family)),
                        QString::number(getAILevel(name, relay)),
                        QString::number(isNotPx82(name)),
                        network != 0 ? field(facts.address) : QString(),
                        network != 0 ? field(facts.mac) : QString()};
  return fields.join(QLatin1Char(','));
}

QString UiCamera::getCamsInfo(const QString &serial, bool firmwareUpdating) {
  const int callNumber = ++infoCalls;
  const int selected = ui->comboDevice->currentIndex();
  DeviceInfoList copy = deviceList;
  auto applySerialRules = [this](DeviceInfo &entry, int) {
    if (!isRavikFamily(entry))
      return;
    // The serial the device told with its facts, not read again here.
    const QString told = deviceFacts.value(entry.uniqueId).serial;
    if (!told.isEmpty())
      entry.serialNumber = told;
    if (entry.deviceName.contains(QLatin1String("Wide"), Qt::CaseInsensitive))
      entry.serialNumber = QLatin1Char('W') + entry.serialNumber.remove(QLatin1Char('W'));
  };
  for (int i = 0; i < copy.size(); ++i)
    applySerialRules(copy[i], i);
  if (copy.isEmpty())
    return QString();

  QString result;
  if (firmwareUpdating) {
    // Devices are not read during an update: the last list answers, with
    // the selected camera marked as updating.
    const QString selectedSerial = selected >= 0 && selected < copy.size() ? copy[selected].serialNumber : QString();
    for (QString record : cachedRecords) {
      if (!selectedSerial.isEmpty() && record.contains(selectedSerial))
        record.replace(QLatin1String("READY"), QLatin1String("UPDATING"));
      result += record;
    }
  } else {
    if (serial.isEmpty())
      cachedRecords.clear();
    static const QRegularExpression serialPattern(QStringLiteral("^(\\d*|W\\d*)$"));
    for (int i = 0; i < copy.size(); ++i) {
      DeviceInfo &entry = copy[i];
      // The firmware code of a device outside the library's family follows
      // from its name.
      firmwareUpdateDialog->currentDevice.deviceName = entry.deviceName;
      // The device's own facts as kept since its plug-in; unknown ones are
      // reported as a failed read reports them.
      DeviceFacts facts;
      if (!serial.isEmpty()) {
        if (serial != entry.serialNumber)
          continue;
        // The agent asks this before it starts a camera's stream; while
        // another camera streams, that camera stays current until a start
        // succeeds, so a start that is refused leaves its stream alone.
        if (!remoteAccess)
          setCurrentCamera(i);
        factsOf(i, &facts);
        result = cameraRecord(entry, serial, 0, 0, facts.version, facts);
        break;
      }
      factsOf(i, &facts);
      QString version = facts.version;
      QString sn = entry.serialNumber;
      if (sn.isEmpty())
        if (UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(i))
          sn = zud->getDeviceSN();
      if (!serialPattern.match(sn).hasMatch()) {
        qDebug() << "sn error!" << sn;
        continue;
      }
      entry.serialNumber = sn;
      applySerialRules(entry, i);
      const bool relay = facts.relay;
      const bool isBox = entry.deviceName.contains(QLatin1String("QN7"), Qt::CaseInsensitive);
      // Behind a relay box the camera and the box each report one of the
      // two versions; the box's update flag says which is whose.
      QString boxVersion;
      if (relay) {
        if (isBox) {
          if (facts.boxUpdating)
            version = facts.relayVersion;
        } else if (facts.boxUpdating) {
          boxVersion = facts.relayVersion;
        } else {
          boxVersion = version;
          version = facts.relayVersion;
        }
      }
      QString record = result.isEmpty() ? QString() : QStringLiteral(",");
      record += cameraRecord(entry, entry.serialNumber, entry.isRavikDevice, relay ? 1 : 0, version, facts);
      result += record;
      cachedRecords << record;
      if (relay && !isBox) {
        const QString &name = entry.deviceName;
        const QStringList box = {QLatin1Char('U') + entry.serialNumber,
                                 QStringLiteral("%1 (QN7)").arg(field(name)),
                                 RavikZudFWUpdater::getInstance()->getFirmwareType(kRelayBoxProductId),
                                 QStringLiteral("Ravik"),
                                 field(boxVersion),
                                 getZudUpdateState(),
                                 QString::number(getVideoSupport(name, entry.isRavikDevice)),
                                 QString::number(audioClass(name, facts.audioSwitch)),
                                 QString::number(getNetworkSupport(name, entry.isRavikDevice)),
                                 QString::number(getAISupport(name)),
                                 QString::number(getPresetLevel(name)),
                                 QString::number(getDiagImageSupport(name, entry.isRavikDevice)),
                                 QString::number(getAILevel(name, 1)),
                                 QString::number(isNotPx82(name)),
                                 QString(),
                                 QString()};
        result += QLatin1Char(',') + box.join(QLatin1Char(','));
      }
    }
  }
  if (serial.isEmpty()) {
    if (callNumber < lastListNumber) {
      result = lastListText;
    } else {
      lastListNumber = callNumber;
      lastListText = result;
    }
  }
  return result;
}
