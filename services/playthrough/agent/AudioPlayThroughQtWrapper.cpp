#include "AudioPlayThroughQtWrapper.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "AudioPlayThroughWrapper.h"

namespace {

// The value of key in section of an INI text as the main program's settings
// write it ("key=value", a value maybe in double quotes); a null string when
// the key is not there.
QString iniValue(const QByteArray &text, const QByteArray &section, const QByteArray &key) {
  QString value;
  bool inSection = false;
  for (QByteArray line : text.split('\n')) {
    line = line.trimmed();
    if (line.startsWith("\xEF\xBB\xBF"))
      line = line.mid(3).trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
      continue;
    if (line.startsWith('[')) {
      inSection = line == '[' + section + ']';
      continue;
    }
    const int equals = line.indexOf('=');
    if (!inSection || equals < 0 || line.left(equals).trimmed() != key)
      continue;
    QByteArray raw = line.mid(equals + 1).trimmed();
    if (raw.startsWith('"')) {
      const int close = raw.indexOf('"', 1);
      raw = raw.mid(1, close < 0 ? -1 : close - 1);
    }
    value = QString::fromUtf8(raw); // a later line wins, as in a settings reader
  }
  return value;
}

void exitAfterDeactivation() {
  qInfo("DeactivateCompletionHandler");
  QCoreApplication::exit(0);
}

} // namespace

AudioPlayThroughQtWrapper::AudioPlayThroughQtWrapper() {
  // Relays may come from any thread: the slots always run on ours, in order.
  connect(this, &AudioPlayThroughQtWrapper::Activate, this, &AudioPlayThroughQtWrapper::_Activate,
          Qt::QueuedConnection);
  connect(this, &AudioPlayThroughQtWrapper::Deactivate, this,
          &AudioPlayThroughQtWrapper::_Deactivate, Qt::QueuedConnection);
  connect(this, &AudioPlayThroughQtWrapper::SetNewOutputDevice, this,
          &AudioPlayThroughQtWrapper::_SetNewOutputDevice, Qt::QueuedConnection);
  connect(this, &AudioPlayThroughQtWrapper::SetPlaySoundsDevice, this,
          &AudioPlayThroughQtWrapper::_SetPlaySoundsDevice, Qt::QueuedConnection);
  connect(this, &AudioPlayThroughQtWrapper::ReceiveDeviceRemoved, this,
          &AudioPlayThroughQtWrapper::_ReceiveDeviceRemoved, Qt::QueuedConnection);
  connect(this, &AudioPlayThroughQtWrapper::ReceiveMicrophoneData, this,
          &AudioPlayThroughQtWrapper::_ReceiveMicrophoneData, Qt::QueuedConnection);
}

AudioPlayThroughQtWrapper::~AudioPlayThroughQtWrapper() {
  qInfo("%s: isExit %d", "_Deactivate", 1);
  AudioPlayThroughWrapper::DeactivateCompletionHandler(exitAfterDeactivation);
}

void AudioPlayThroughQtWrapper::SetAudioBufferCallback(std::function<void(const QByteArray &)> callback) {
  audioBufferCallback = std::move(callback);
}

int AudioPlayThroughQtWrapper::speakerSetting() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                       QStringLiteral("/Vuri/Vuri_Voda/voda_setting_info.ini");
  // Only a regular file is read: a named pipe there would block the read.
  if (!QFileInfo(path).isFile())
    return -1;
  // Read from the disk each time: the main program rewrites the file as the
  // user changes the setting, and a cached reader can miss a rewrite of the
  // same size within one file time stamp ("=0" to "=1").
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  return iniValue(file.readAll(), "SETTING", "enableSpeakerSource").trimmed().toInt();
}

void AudioPlayThroughQtWrapper::activate() {
  qInfo("%s", "_Activate");
  AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer([this](const QByteArray &chunk) {
    if (audioBufferCallback)
      audioBufferCallback(chunk);
  });
}

void AudioPlayThroughQtWrapper::_Activate() { activate(); }

void AudioPlayThroughQtWrapper::_Deactivate(bool isExit) {
  qInfo("%s: isExit %d", "_Deactivate", isExit ? 1 : 0);
  if (isExit)
    AudioPlayThroughWrapper::DeactivateCompletionHandler(exitAfterDeactivation);
  else
    AudioPlayThroughWrapper::Deactivate();
}

void AudioPlayThroughQtWrapper::_SetNewOutputDevice(QString name) {
  QMutexLocker locker(&lock);
  qInfo("%s: isExit %d", "_Deactivate", 0);
  AudioPlayThroughWrapper::Deactivate();
  const bool rtsp = AudioPlayThroughWrapper::SetVuriOutputDevice(name);
  const int enabled = speakerSetting();
  const QString current = AudioPlayThroughWrapper::GetCurrentSystemOutputName();
  if (!current.isEmpty() && name.contains(current))
    return; // the device is the origin device itself
  if (rtsp) {
    qInfo("%s - isForRTSPAudio", "_SetNewOutputDevice");
    activate();
  } else if (enabled != 0) {
    qInfo("%s - speakerIsEnable", "_SetNewOutputDevice");
    activate();
  }
}

void AudioPlayThroughQtWrapper::_SetPlaySoundsDevice(QString uid) {
  QMutexLocker locker(&lock);
  if (AudioPlayThroughWrapper::GetCurrentSystemOutputUID() == uid) {
    qInfo("Received same UID of current playing device.");
    return;
  }
  qInfo("%s: isExit %d", "_Deactivate", 0);
  AudioPlayThroughWrapper::Deactivate();
  AudioPlayThroughWrapper::SetPlaySoundsDevice(uid);
  activate();
}

void AudioPlayThroughQtWrapper::_ReceiveDeviceRemoved(QString name) {
  QMutexLocker locker(&lock);
  qInfo("%s: %s", "_ReceiveDeviceRemoved", qPrintable(name));
  if (name.contains(QLatin1String("RH66"))) {
    qInfo("%s: isExit %d", "_Deactivate", 0);
    AudioPlayThroughWrapper::Deactivate();
    return;
  }
  if (name.contains(AudioPlayThroughWrapper::GetCurrentSystemOutputName())) {
    qInfo("%s: isExit %d", "_Deactivate", 0);
    AudioPlayThroughWrapper::Deactivate();
    AudioPlayThroughWrapper::SetPlaySoundsDevice(QStringLiteral("unspecified"));
    activate();
  }
}

void AudioPlayThroughQtWrapper::_ReceiveMicrophoneData(QByteArray data) {
  QMutexLocker locker(&lock);
  AudioPlayThroughWrapper::ReceiveMicrophoneData(data);
}
