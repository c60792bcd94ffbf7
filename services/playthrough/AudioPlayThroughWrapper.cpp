#include "AudioPlayThroughWrapper.h"

#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <memory>

#include "AudioPlayThrough.h"
#include "VuriAudioDevice.h"
#include "vuridevices/backend.h"

namespace {

struct State {
  bool isActive = false;
  std::unique_ptr<AudioPlayThrough> engine;
  bool isOnRtspAudio = false;
  VuriAudioDevice originDevice;
  QString vuriOutputName = QStringLiteral("Vuri RH66");
};

State &state() {
  static State s;
  return s;
}

// The engine runs and takes microphone data. Set only once the engine has
// started and cleared before it stops; read on the agent's receiving thread.
std::atomic<bool> micReady{false};

// The output devices in the system's order, with their names.
std::vector<std::pair<vuridev::AudioDeviceId, QString>> outputDevices() {
  vuridev::AudioSystem &audio = vuridev::deviceBackend().audio();
  std::vector<std::pair<vuridev::AudioDeviceId, QString>> list;
  for (vuridev::AudioDeviceId id : audio.devices().value_or(std::vector<vuridev::AudioDeviceId>{}))
    if (audio.channelCount(id, vuridev::AudioScope::Output) > 0)
      list.emplace_back(id, audio.name(id).value_or(QString()));
  return list;
}

} // namespace

void AudioPlayThroughWrapper::logSummary(const char *method) {
  qInfo("AudioPlayThroughWrapper - %s: \ncurrentDefault: %s, \noriginDevice: %s, \ntovoOutput: %s, ",
        method, qPrintable(VuriAudioDevice::defaultOutput().name()),
        qPrintable(state().originDevice.name()), qPrintable(state().vuriOutputName));
}

void AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer(AudioBufferBlock block) {
  State &s = state();
  qInfo("[%s] isActivate: %d", "ActivateOnReceivingAudioBuffer", s.isActive ? 1 : 0);
  if (s.isActive)
    return;
  logSummary("ActivateOnReceivingAudioBuffer");
  s.isActive = true;
  micReady = false;
  ProcessAudioControlSync();
  ProcessAudioPlayThrough(std::move(block));
}

void AudioPlayThroughWrapper::ProcessAudioControlSync() {
  State &s = state();
  if (!s.originDevice.isKnown()) {
    qInfo("%s: originDevice is kAudioObjectUnknown", "ProcessAudioControlSync");
    s.originDevice = VuriAudioDevice::defaultOutput();
  }
  if (s.originDevice.name() == QLatin1String(kVirtualSpeakerName))
    s.originDevice = GetDeviceByName(QStringLiteral("Built-in Output"));
  const VuriAudioDevice driver = VuriAudioDevice::fromUID(QLatin1String(kDriverUid));
  qInfo("Get halDriver: (%u)%s, defaultOutput: (%u)%s", driver.id(), qPrintable(driver.name()),
        s.originDevice.id(), qPrintable(s.originDevice.name()));
  MacAudioControlSync &sync = MacAudioControlSync::processSync();
  sync.SetDevices(driver.id(), s.originDevice.id());
  sync.Activate();
  if (driver.isKnown())
    driver.SetAsDefaultAudioOutput();
}

void AudioPlayThroughWrapper::ProcessAudioPlayThrough(AudioBufferBlock block) {
  State &s = state();
  qInfo("[%s] isOnRTSPAudio: %d", "ProcessAudioPlayThrough", s.isOnRtspAudio ? 1 : 0);
  micReady = false;
  s.engine.reset();
  s.engine = std::make_unique<AudioPlayThrough>();
  const vuridev::AudioDeviceId defaultInfo = GetDefaultOutputInfo();
  const vuridev::AudioDeviceId makerInfo = GetVuriDeviceInfo();
  const bool makerNull = makerInfo == vuridev::kNoAudioDevice;
  const bool defaultNull = defaultInfo == vuridev::kNoAudioDevice;
  if ((makerNull && !s.isOnRtspAudio) || defaultNull) {
    qWarning("AudioPlayThroughQtWrapper::%s The vuri output info is null, stop the playthrough, "
             "vuri.isNull: %d, isRtsp: %d, default.isNull: %d",
             "ProcessAudioPlayThrough", makerNull ? 1 : 0, s.isOnRtspAudio ? 1 : 0,
             defaultNull ? 1 : 0);
    Deactivate();
    return;
  }
  s.engine->SetAudioBufferCallback(std::move(block));
  s.engine->SetForwardToCallback(s.isOnRtspAudio);
  s.engine->SetDefaultOutputDevice(defaultInfo);
  s.engine->SetOutputDevice(s.isOnRtspAudio ? vuridev::kNoAudioDevice : makerInfo);
  s.engine->CheckMicrophoneWriter();
  s.engine->Start();
  micReady = true;
}

void AudioPlayThroughWrapper::deactivateSteps() {
  State &s = state();
  micReady = false;
  logSummary("Deactivate");
  VuriAudioDevice::fromUID(QLatin1String(kDriverUid)).UnsetAsDefaultAudioOutput(s.originDevice.id());
  MacAudioControlSync::processSync().Deactivate();
  if (s.engine) {
    s.engine->Stop();
    s.engine.reset();
  }
  s.isActive = false;
}

void AudioPlayThroughWrapper::Deactivate() {
  qInfo("[%s]", "Deactivate");
  if (!state().isActive)
    return;
  deactivateSteps();
}

void AudioPlayThroughWrapper::DeactivateCompletionHandler(std::function<void()> done) {
  if (state().isActive)
    deactivateSteps();
  if (done)
    done();
}

QString AudioPlayThroughWrapper::GetCurrentSystemOutputName() { return state().originDevice.name(); }

QString AudioPlayThroughWrapper::GetCurrentSystemOutputUID() { return state().originDevice.uid(); }

bool AudioPlayThroughWrapper::CanReceiveMicrophoneData() { return micReady; }

bool AudioPlayThroughWrapper::SetVuriOutputDevice(const QString &name) {
  qInfo("[%s]: %s", "SetVuriOutputDevice", qPrintable(name));
  state().vuriOutputName = name;
  state().isOnRtspAudio = name == QLatin1String(kNetworkStreamName);
  return state().isOnRtspAudio;
}

void AudioPlayThroughWrapper::SetPlaySoundsDevice(const QString &uid) {
  qInfo("%s: deviceUID: %s", "SetPlaySoundsDevice", qPrintable(uid));
  const VuriAudioDevice found = GetDeviceByUID(uid);
  if (!found.isKnown())
    return;
  qInfo("FoundDevice != kAudioObjectUnknown SetPlaySoundsDevice from %s to ---> %s",
        qPrintable(state().originDevice.name()), qPrintable(found.name()));
  state().originDevice = found;
}

void AudioPlayThroughWrapper::ReceiveMicrophoneData(const QByteArray &data) {
  State &s = state();
  if (s.engine && micReady)
    s.engine->ReceiveMicrophoneData(data);
}

vuridev::AudioDeviceId AudioPlayThroughWrapper::GetDefaultOutputInfo() {
  const QString origin = state().originDevice.name();
  for (const auto &[id, name] : outputDevices())
    if (name.contains(origin))
      return id;
  return vuridev::kNoAudioDevice;
}

vuridev::AudioDeviceId AudioPlayThroughWrapper::GetVuriDeviceInfo() {
  const QString wanted =
      state().vuriOutputName.isEmpty() ? QStringLiteral("Vuri TL21") : state().vuriOutputName;
  qInfo("Current vuriDevice name: %s", qPrintable(state().vuriOutputName));
  for (const auto &[id, name] : outputDevices()) {
    qDebug("Qt availables output: %s", qPrintable(name));
    if (name.contains(QLatin1String("VSpk")) || name.contains(QLatin1String("VMic")))
      continue;
    if (name.contains(wanted))
      return id;
  }
  // A device just plugged in may not be listed yet.
  QThread::sleep(1);
  for (const auto &[id, name] : outputDevices()) {
    qDebug("Qt availables output: %s", qPrintable(name));
    if (!name.isEmpty() && wanted.contains(name))
      return id;
  }
  return vuridev::kNoAudioDevice;
}

bool AudioPlayThroughWrapper::isActive() { return state().isActive; }

vuridev::AudioDeviceId AudioPlayThroughWrapper::originDeviceId() { return state().originDevice.id(); }

void AudioPlayThroughWrapper::resetForTest() {
  DeactivateCompletionHandler(nullptr);
  state() = State();
}
