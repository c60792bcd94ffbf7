#include "simaudio.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "aacfile.h"
#include "journal.h"

namespace vuridev::sim {

AudioDeviceId SimAudioSystem::add(const AudioDeviceDescription &desc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioDeviceId id = m_nextId++;
    m_devices[id] = desc;
    return id;
}

void SimAudioSystem::remove(const QString &uid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (it->second.uid == uid)
            it = m_devices.erase(it);
        else
            ++it;
    }
}

void SimAudioSystem::setDefault(AudioScope scope, const QString &uid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    (scope == AudioScope::Input ? m_defaultInput : m_defaultOutput) = uid;
}

std::optional<AudioDeviceDescription> SimAudioSystem::findByUid(const QString &uid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &[id, desc] : m_devices) {
        if (desc.uid == uid)
            return desc;
    }
    return std::nullopt;
}

AudioDeviceId SimAudioSystem::defaultDevice(AudioScope scope) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString &wanted = scope == AudioScope::Input ? m_defaultInput : m_defaultOutput;
    // The named default when present, else the first device of that scope,
    // as the system falls back when its default goes away.
    AudioDeviceId first = kNoAudioDevice;
    for (const auto &[id, desc] : m_devices) {
        const AudioScopeDescription &s = scope == AudioScope::Input ? desc.input : desc.output;
        if (!s.present)
            continue;
        if (desc.uid == wanted)
            return id;
        if (first == kNoAudioDevice)
            first = id;
    }
    return first;
}

std::optional<std::vector<AudioDeviceId>> SimAudioSystem::devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<AudioDeviceId> ids;
    for (const auto &entry : m_devices)
        ids.push_back(entry.first);
    return ids;
}

const AudioDeviceDescription *SimAudioSystem::device(AudioDeviceId id) const
{
    auto it = m_devices.find(id);
    return it == m_devices.end() ? nullptr : &it->second;
}

std::optional<QString> SimAudioSystem::uid(AudioDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioDeviceDescription *d = device(id);
    return d ? std::optional<QString>(d->uid) : std::nullopt;
}

std::optional<QString> SimAudioSystem::name(AudioDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioDeviceDescription *d = device(id);
    return d ? std::optional<QString>(d->name) : std::nullopt;
}

std::optional<QString> SimAudioSystem::manufacturer(AudioDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioDeviceDescription *d = device(id);
    return d ? std::optional<QString>(d->manufacturer) : std::nullopt;
}

bool SimAudioSystem::isBuiltIn(AudioDeviceId id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioDeviceDescription *d = device(id);
    return d && d->builtIn;
}

const AudioScopeDescription *SimAudioSystem::scope(AudioDeviceId id, AudioScope which) const
{
    const AudioDeviceDescription *d = device(id);
    if (!d)
        return nullptr;
    const AudioScopeDescription &s = which == AudioScope::Input ? d->input : d->output;
    return s.present ? &s : nullptr;
}

AudioScopeDescription *SimAudioSystem::scope(AudioDeviceId id, AudioScope which)
{
    return const_cast<AudioScopeDescription *>(std::as_const(*this).scope(id, which));
}

std::optional<int> SimAudioSystem::bufferCount(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!device(id))
        return std::nullopt;
    return scope(id, which) ? 1 : 0;
}

int SimAudioSystem::channelCount(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s ? s->channels : 0;
}

bool SimAudioSystem::hasVolume(AudioDeviceId id, AudioScope which, int element) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return channelVolume(scope(id, which), element) != nullptr;
}

std::optional<bool> SimAudioSystem::isVolumeSettable(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s && s->volume ? std::optional<bool>(s->volumeSettable) : std::nullopt;
}

std::optional<float> SimAudioSystem::volume(AudioDeviceId id, AudioScope which, int element) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<float> *v = channelVolume(scope(id, which), element);
    return v ? *v : std::nullopt;
}

bool SimAudioSystem::setVolume(AudioDeviceId id, AudioScope which, float volume)
{
    return setElementVolume(id, which, 0, volume);
}

bool SimAudioSystem::isElementVolumeSettable(AudioDeviceId id, AudioScope which, int element) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    if (!channelVolume(s, element))
        return false;
    return element == 0 ? s->volumeSettable : s->channelVolumeSettable;
}

bool SimAudioSystem::setElementVolume(AudioDeviceId id, AudioScope which, int element, float volume)
{
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AudioScopeDescription *s = scope(id, which);
        auto *v = const_cast<std::optional<float> *>(channelVolume(s, element));
        const bool settable = v && (element == 0 ? s->volumeSettable : s->channelVolumeSettable);
        accepted = settable && volume >= 0.0f && volume <= 1.0f;
        if (accepted)
            *v = volume;
        journalWrite(id, which, QString("volume element=%1").arg(element), volume, accepted);
    }
    if (accepted)
        notify(id, which, AudioProperty::Volume);
    return accepted;
}

bool SimAudioSystem::hasVirtualMainVolume(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s && s->virtualMainVolume;
}

bool SimAudioSystem::isVirtualMainVolumeSettable(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s && s->virtualMainVolume && s->virtualMainVolumeSettable;
}

std::optional<float> SimAudioSystem::virtualMainVolume(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s ? s->virtualMainVolume : std::nullopt;
}

bool SimAudioSystem::setVirtualMainVolume(AudioDeviceId id, AudioScope which, float volume)
{
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AudioScopeDescription *s = scope(id, which);
        accepted = s && s->virtualMainVolume && s->virtualMainVolumeSettable && volume >= 0.0f &&
                   volume <= 1.0f;
        if (accepted) {
            // As the hardware service does: every channel moves to the new
            // level, which leaves the balance centred.
            s->virtualMainVolume = volume;
            for (std::optional<float> &channel : s->channelVolumes) {
                if (channel)
                    channel = volume;
            }
            if (s->balance)
                s->balance = 0.5f;
        }
        journalWrite(id, which, "virtualMainVolume", volume, accepted);
    }
    if (accepted)
        notify(id, which, AudioProperty::Volume);
    return accepted;
}

bool SimAudioSystem::hasVirtualMainBalance(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s && s->balance;
}

bool SimAudioSystem::isVirtualMainBalanceSettable(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s && s->balance && s->balanceSettable;
}

std::optional<float> SimAudioSystem::virtualMainBalance(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s ? s->balance : std::nullopt;
}

bool SimAudioSystem::setVirtualMainBalance(AudioDeviceId id, AudioScope which, float balance)
{
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AudioScopeDescription *s = scope(id, which);
        accepted = s && s->balance && s->balanceSettable && balance >= 0.0f && balance <= 1.0f;
        if (accepted)
            s->balance = balance;
        journalWrite(id, which, "balance", balance, accepted);
    }
    return accepted;
}

const std::optional<float> *SimAudioSystem::channelVolume(const AudioScopeDescription *s, int element)
{
    if (!s)
        return nullptr;
    if (element == 0)
        return s->volume ? &s->volume : nullptr;
    if (element < 1 || element > s->channels || size_t(element) > s->channelVolumes.size())
        return nullptr;
    const std::optional<float> &v = s->channelVolumes[size_t(element - 1)];
    return v ? &v : nullptr;
}

void SimAudioSystem::journalWrite(AudioDeviceId id, AudioScope which, const QString &what,
                                  float value, bool accepted)
{
    if (!m_journal)
        return;
    const AudioDeviceDescription *d = device(id);
    const QString scopeName = which == AudioScope::Input ? "input" : "output";
    m_journal->write(d ? d->uid : QString::number(id), "audio",
                     QString("%1 scope=%2").arg(what, scopeName), "out",
                     QByteArray::number(double(value), 'f', 3), accepted ? "success" : "refused");
}

bool SimAudioSystem::hasMute(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s && s->mute;
}

std::optional<bool> SimAudioSystem::isMuteSettable(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s && s->mute ? std::optional<bool>(s->muteSettable) : std::nullopt;
}

std::optional<uint32_t> SimAudioSystem::mute(AudioDeviceId id, AudioScope which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const AudioScopeDescription *s = scope(id, which);
    return s ? s->mute : std::nullopt;
}

bool SimAudioSystem::setMute(AudioDeviceId id, AudioScope which, uint32_t mute)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AudioScopeDescription *s = scope(id, which);
        const bool accepted = s && s->mute && s->muteSettable && mute <= 1;
        journalWrite(id, which, "mute", float(mute), accepted);
        if (!accepted)
            return false;
        s->mute = mute;
    }
    notify(id, which, AudioProperty::Mute);
    return true;
}

bool SimAudioSystem::setDefaultDevice(AudioScope which, AudioDeviceId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!scope(id, which))
        return false;
    (which == AudioScope::Input ? m_defaultInput : m_defaultOutput) = m_devices.at(id).uid;
    return true;
}

int SimAudioSystem::addPropertyListener(AudioDeviceId id, PropertyListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!device(id) || !listener)
        return -1;
    const int handle = m_nextListener++;
    m_listeners[handle] = {id, std::move(listener)};
    return handle;
}

void SimAudioSystem::removePropertyListener(int handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.erase(handle);
}

// The simulator tells its listeners on the thread that made the change,
// after its own lock is released, so a listener may call back into it.
void SimAudioSystem::notify(AudioDeviceId id, AudioScope which, AudioProperty property)
{
    std::vector<PropertyListener> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_listeners) {
            if (entry.second.first == id)
                listeners.push_back(entry.second.second);
        }
    }
    for (const auto &listener : listeners)
        listener(id, which, property);
}

qint64 SimAudioSystem::bytesPlayed(const QString &uid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_played.find(uid);
    return it == m_played.end() ? 0 : it->second;
}

// What is played is counted per device and, when VURI_AUDIO_OUT_DIR names a
// folder, appended to "<uid>.pcm" there, so another process can listen in.
void SimAudioSystem::countPlayed(const QString &uid, const char *data, qint64 size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_played[uid] += size;
    }
    const QString dir = qEnvironmentVariable("VURI_AUDIO_OUT_DIR");
    if (dir.isEmpty())
        return;
    QString name = uid;
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    QFile file(QDir(dir).filePath(name + QStringLiteral(".pcm")));
    if (file.open(QIODevice::Append))
        file.write(data, size);
}

namespace {

class SimOutputStream final : public AudioOutputStream {
public:
    SimOutputStream(std::function<bool()> present, std::function<void(const char *, qint64)> sink)
        : m_present(std::move(present)), m_sink(std::move(sink)) {}
    qint64 write(const char *data, qint64 size) override
    {
        if (!m_present())
            return -1;
        m_sink(data, size);
        return size;
    }

private:
    std::function<bool()> m_present;
    std::function<void(const char *, qint64)> m_sink;
};

}  // namespace

std::unique_ptr<AudioOutputStream> SimAudioSystem::openOutput(AudioDeviceId id)
{
    QString deviceUid;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!scope(id, AudioScope::Output))
            return nullptr;
        deviceUid = m_devices.at(id).uid;
    }
    return std::make_unique<SimOutputStream>(
        [this, id] { return uid(id).has_value(); },
        [this, deviceUid](const char *data, qint64 size) { countPlayed(deviceUid, data, size); });
}

namespace {

constexpr int kSampleRate = 48000;
constexpr int kTickMs = 100;
constexpr double kToneHz = 440.0;

// Records a generated tone at the microphone's configured level: the file is a
// real AAC recording and the levels are what a meter would read from it.
class SimAudioRecorder final : public AudioRecorder {
public:
    explicit SimAudioRecorder(SimAudioSystem &system) : m_system(system)
    {
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, &SimAudioRecorder::tick);
    }
    ~SimAudioRecorder() override { stop(); }

    bool start(const QString &deviceUniqueId, const QString &filePath) override
    {
        if (isRecording())
            return false;
        std::optional<AudioDeviceDescription> device;
        if (deviceUniqueId.isEmpty()) {
            if (auto id = m_system.defaultDevice(AudioScope::Input); id != kNoAudioDevice)
                device = m_system.findByUid(m_system.uid(id).value_or(QString()));
        } else {
            device = m_system.findByUid(deviceUniqueId);
        }
        if (!device || !device->input.present)
            return false;
        m_channels = std::max(1, device->input.channels);
        m_amplitude = std::sqrt(2.0) * std::pow(10.0, double(device->inputLevelDb) / 20.0);
        m_writer = std::make_unique<AacFileWriter>();
        QString error;
        if (!m_writer->open(filePath, kSampleRate, m_channels, &error)) {
            m_writer.reset();
            return false;
        }
        m_path = filePath;
        m_phase = 0;
        m_timer.start();
        QMetaObject::invokeMethod(this, &AudioRecorder::started, Qt::QueuedConnection);
        return true;
    }

    void stop() override
    {
        if (!isRecording())
            return;
        m_timer.stop();
        QString error;
        m_writer->finish(&error);
        m_writer.reset();
        m_levels.clear();
        const QString path = m_path;
        QMetaObject::invokeMethod(this, [this, path, error] { emit finished(path, error); },
                                  Qt::QueuedConnection);
    }

    bool isRecording() const override { return m_writer != nullptr; }
    std::vector<float> channelPowerDb() const override { return m_levels; }

private:
    void tick()
    {
        const int frames = kSampleRate * kTickMs / 1000;
        std::vector<float> samples(size_t(frames * m_channels));
        double power = 0;
        for (int i = 0; i < frames; ++i) {
            const float v = float(m_amplitude * std::sin(2 * M_PI * kToneHz * double(m_phase++) / kSampleRate));
            power += double(v) * v;
            for (int c = 0; c < m_channels; ++c)
                samples[size_t(i * m_channels + c)] = v;
        }
        const float db = float(10.0 * std::log10(std::max(power / frames, 1e-12)));
        m_levels.assign(size_t(m_channels), db);
        QString error;
        if (!m_writer->write(samples.data(), frames, &error)) {
            m_timer.stop();
            m_writer.reset();
            m_levels.clear();
            emit finished(m_path, error);
        }
    }

    SimAudioSystem &m_system;
    QTimer m_timer;
    std::unique_ptr<AacFileWriter> m_writer;
    QString m_path;
    int m_channels = 1;
    double m_amplitude = 0;
    int64_t m_phase = 0;
    std::vector<float> m_levels;
};

// Plays to no loudspeaker: it checks that the file decodes and reports the
// end after the file's duration.
class SimAudioPlayer final : public AudioPlayer {
public:
    SimAudioPlayer()
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &AudioPlayer::playbackFinished);
    }

    bool play(const QString &filePath) override
    {
        QString error;
        const auto duration = decodeAudioDuration(filePath, &error);
        if (!duration)
            return false;
        m_timer.start(int(*duration * 1000));
        return true;
    }
    void stop() override { m_timer.stop(); }
    bool isPlaying() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

}  // namespace

std::vector<AudioCaptureDevice> SimAudioCapture::captureDevices() const
{
    std::vector<AudioCaptureDevice> list;
    for (AudioDeviceId id : m_system.devices().value_or(std::vector<AudioDeviceId>{})) {
        if (m_system.bufferCount(id, AudioScope::Input).value_or(0) > 0)
            list.push_back({m_system.uid(id).value_or(QString()), m_system.name(id).value_or(QString())});
    }
    return list;
}

std::optional<AudioCaptureDevice> SimAudioCapture::defaultCaptureDevice() const
{
    const AudioDeviceId id = m_system.defaultDevice(AudioScope::Input);
    if (id == kNoAudioDevice)
        return std::nullopt;
    return AudioCaptureDevice{m_system.uid(id).value_or(QString()), m_system.name(id).value_or(QString())};
}

std::unique_ptr<AudioRecorder> SimAudioCapture::createRecorder()
{
    return std::make_unique<SimAudioRecorder>(m_system);
}

std::unique_ptr<AudioPlayer> SimAudioCapture::createPlayer()
{
    return std::make_unique<SimAudioPlayer>();
}

}  // namespace vuridev::sim
