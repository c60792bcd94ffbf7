#include "IfSpeakerPhone.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <memory>

#include "CameraStatusWord.h"
#include "ChunkedHidTransfer.h"
#include "DeviceWork.h"
#include "FacadeSupport.h"
#include "IfPhone.h"

using facade::zudAt;

namespace {
constexpr int kPlaybackMs = 13000;
// How long the dump waits for the device to be ready, in start reports.
constexpr int kDumpStartTries = 30;
}  // namespace

IfSpeakerPhone::IfSpeakerPhone(const QString &, const QString &, int deviceIndex)
    : IfBase(nullptr), phone(new IfPhone(nullptr, deviceIndex)) {
  recordTimer.setSingleShot(true);
  connect(&recordTimer, &QTimer::timeout, this, &IfSpeakerPhone::stopRecording);
}

IfSpeakerPhone::~IfSpeakerPhone() { delete phone; }

int IfSpeakerPhone::startRecording(int durationMs, const QString &file) {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  if (!master)
    return -1;
  qDebug("mac start recording");
  master->startAudioRecording(durationMs / 1000, file);
  recordTimer.start(durationMs);
  return 0;
}

void IfSpeakerPhone::stopRecording() {
  recordTimer.stop();
  emit finishRecording();
}

void IfSpeakerPhone::stopAudioRecording() { recordTimer.stop(); }

int IfSpeakerPhone::startPlaying(const QString &file) {
  UVCZud *master = zudAt(UVCZudManager::MasterIndex);
  if (!master || master->startAudioPlaying(file) <= 0)
    return 0;
  qDebug("mac start playing");
  QTimer::singleShot(kPlaybackMs, this, &IfSpeakerPhone::finishPlaying);
  return 1;
}

void IfSpeakerPhone::finishPlaying() { emit finishPlayering(); }

// The playback is the back end's; nothing of it runs here.
void IfSpeakerPhone::stopPlaying() {}

int IfSpeakerPhone::getAudioConnectionCount(int index) {
  UVCZud *zud = zudAt(index);
  if (UVCZudManager::getInstance()->firmwareUpdating)
    return lastConnectionCount;
  int result = 0;
  if (zud) {
    const QString name = facade::modelName(zud);
    if (name.contains(QLatin1String("ZIVU")) || name == QLatin1String("KD42") ||
        name.contains(QLatin1String("TL")) || name.contains(QLatin1String("KD61 Pro")))
      return phone->getConnectedDeviceCount(index);
    quint16 word = 0;
    result = CameraStatusWord::read(zud, &word)
                 ? bool(word & CameraStatusWord::ChainedAudio1) +
                       bool(word & CameraStatusWord::ChainedAudio2)
                 : -1;
  }
  return lastConnectionCount = result;
}

int IfSpeakerPhone::isAudioConnected() {
  quint16 word = 0;
  if (!UVCZudManager::getInstance()->firmwareUpdating &&
      CameraStatusWord::read(zudAt(UVCZudManager::MasterIndex), &word))
    lastAudioConnected = (word & CameraStatusWord::AudioNotConnected) ? 0 : 1;
  return lastAudioConnected;
}

namespace {
// The self-test command that starts the device's dump.
int sendDumpStart(UVCZud *zud) {
  unsigned char selfTest[4] = {0x08, 0x16, 0x00, 0x3C};
  return zud && zud->setExHidReport(selfTest, sizeof selfTest, 0) != -1 ? 0 : -1;
}
} // namespace

int IfSpeakerPhone::startDump(const QString &file, int index) {
  // The running dump keeps its device and file.
  if (dumping)
    return -1;
  dumpDeviceIndex = index;
  UVCZud *zud = zudAt(index);
  if (!zud)
    return -1;
  dumpDeviceId = zud->getDeviceInfo().uniqueId;
  dumpFilePath = file;
  if (sendDumpStart(zud) == -1)
    return -1;
  qDebug("ADO_SLFTST_CTRL");
  dumping = true;
  QTimer::singleShot(1000, this, &IfSpeakerPhone::dumpData);
  return 0;
}

void IfSpeakerPhone::startDumpLater(const QString &file, int index, std::function<void(int)> started) {
  const auto answer = [this, started](int result) { QTimer::singleShot(0, this, [started, result] { started(result); }); };
  UVCZud *zud = dumping ? nullptr : zudAt(index);
  if (!zud) {
    answer(-1);
    return;
  }
  // Taken from here on: a second request while this one starts is refused.
  dumping = true;
  dumpDeviceIndex = index;
  dumpDeviceId = zud->getDeviceInfo().uniqueId;
  dumpFilePath = file;
  const bool posted = devicework::run(
      dumpDeviceId, this,
      [](UVCZud *held) {
        if (!held)
          return -1;
        held->reOpentHid(1);
        return sendDumpStart(held);
      },
      [this, started](int result) {
        if (result == -1) {
          dumping = false;
          started(-1);
          return;
        }
        qDebug("ADO_SLFTST_CTRL");
        QTimer::singleShot(1000, this, &IfSpeakerPhone::dumpData);
        started(0);
      });
  if (!posted) {
    dumping = false;
    answer(-1);
  }
}

void IfSpeakerPhone::dumpData() {
  // The transfer waits for the device, a second per start report: it runs on
  // the device's own worker, after the device's earlier work and holding the
  // device the dump was started on; its end is told here.
  const QString path = dumpFilePath;
  const bool posted = devicework::run(
      dumpDeviceId, this,
      [path](UVCZud *zud) {
        if (zud) {
          QFile file(path);
          if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ChunkedHidTransfer::receiveStream(zud, &file, kDumpStartTries);
            file.flush();
            file.close();
          }
        }
        return 0;
      },
      [this](int) {
        dumping = false;
        qDebug("finishDumpData");
        emit finishDumpFile();
      });
  if (!posted) {
    // The device left or owes its budget: the dump ends without data.
    dumping = false;
    emit finishDumpFile();
  }
}
