#include "MacAudioMgr.h"

#include <vuridevices/backend.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cmath>

#include "SysLog.h"

namespace {

MacAudioMgr *sharedMgr = nullptr;
constexpr int kLevelIntervalMs = 100;

vuridev::AudioCapture &audioCapture() {
  return vuridev::deviceBackend().audioCapture();
}

}  // namespace

MacAudioMgr *MacAudioMgr::sharedInstance() {
  if (!sharedMgr)
    sharedMgr = new MacAudioMgr;
  return sharedMgr;
}

MacAudioMgr::MacAudioMgr() : macAudioList_(audioCapture().captureDevices()) {}

MacAudioMgr::~MacAudioMgr() {
  if (sharedMgr == this)
    sharedMgr = nullptr;
}

void MacAudioMgr::setAudioDeviceByUniqueId(const QString &uniqueId,
                                           const QString &serialNo) {
  sysLog("%s uid: %s, snNo: %s", "setAudioDeviceByUniqueId", LOGSTR(uniqueId),
         LOGSTR(serialNo));
  macAudioList_ = audioCapture().captureDevices();
  const vuridev::AudioCaptureDevice *chosen = nullptr;
  if (!serialNo.isEmpty()) {
    sysLog("sNum = %s", LOGSTR(serialNo));
    for (const auto &device : macAudioList_) {
      if ((serialNo.contains("ZIVU") && device.uniqueId.contains("Vuri J11")) ||
          device.uniqueId.contains(serialNo)) {
        chosen = &device;
        break;
      }
    }
  } else if (uniqueId.size() >= 9) {
    const QString devUid = uniqueId.mid(2, 7);
    sysLog("devUid = %s", LOGSTR(devUid));
    for (const auto &device : macAudioList_) {
      if (device.uniqueId.contains(devUid)) {
        chosen = &device;
        break;
      }
    }
  }
  if (chosen)
    audioCaptureDevice_ = *chosen;
  sysLog("audioCaptureDevice uid = %s",
         audioCaptureDevice_ ? LOGSTR(audioCaptureDevice_->uniqueId) : "");
}

QString MacAudioMgr::outputURL() {
  if (recordFileName_.isEmpty())
    recordFileName_ =
        QDateTime::currentDateTime().toString("yyyyMMddHHmmss") + ".m4a";
  return QDir(QDir::tempPath()).filePath(recordFileName_);
}

void MacAudioMgr::startRecording() {
  recordFileName_.clear();
  recorder_ = audioCapture().createRecorder();
  if (!audioCaptureDevice_) {
    sysLog("%s set audioCaptureDevice to default.", "startRecording");
    audioCaptureDevice_ = audioCapture().defaultCaptureDevice();
  }
  connect(recorder_.get(), &vuridev::AudioRecorder::started, this, [] {
    sysLog("Capture session started; notification = %s", "started");
  });
  connect(recorder_.get(), &vuridev::AudioRecorder::finished, this,
          [this](const QString &file, const QString &error) {
            sysLog("outputFileURL = %s", LOGSTR(file));
            sysLog("error = %s", LOGSTR(error));
            if (audioLevelTimer_) {
              audioLevelTimer_->deleteLater();
              audioLevelTimer_ = nullptr;
            }
          });
  const QString device = audioCaptureDevice_ ? audioCaptureDevice_->uniqueId : QString();
  if (!audioCaptureDevice_ || !recorder_->start(device, outputURL())) {
    sysLog("Error was = %s", "cannot record the device");
    recorder_.reset();
    return;
  }
  sysLog("Can add the inputs and outputs");
  audioLevelTimer_ = new QTimer(this);
  connect(audioLevelTimer_, &QTimer::timeout, this, &MacAudioMgr::updateAudioLevels);
  audioLevelTimer_->start(kLevelIntervalMs);
}

void MacAudioMgr::stopRecording() {
  if (recorder_)
    recorder_->stop();
  if (audioLevelTimer_) {
    audioLevelTimer_->deleteLater();
    audioLevelTimer_ = nullptr;
  }
}

bool MacAudioMgr::isRecording() const {
  return recorder_ && recorder_->isRecording();
}

void MacAudioMgr::playAudio() {
  const QString file = outputURL();
  QTimer::singleShot(0, this, [this, file] {
    player_ = audioCapture().createPlayer();
    if (!QFileInfo::exists(file) || !player_->play(file))
      sysLog("cannot play %s", LOGSTR(file));
  });
}

void MacAudioMgr::updateAudioLevels() {
  if (!recorder_)
    return;
  const std::vector<float> channels = recorder_->channelPowerDb();
  float sum = 0;
  for (float db : channels)
    sum += db;
  // No channel: report silence rather than 0 / 0.
  const float level =
      channels.empty() ? 0.0f
                       : std::pow(10.0f, (sum / float(channels.size())) * 0.05f) * 5.0f;
  sysLog("decibels = %f, level = %f",
         channels.empty() ? 0.0 : double(sum / float(channels.size())), double(level));
  if (audioCallback_)
    audioCallback_(level);
}
