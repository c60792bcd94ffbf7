// Simulated audio: devices with UIDs, volume and mute per scope; a recorder
// that encodes a generated tone into a real AAC ".m4a" file; a player that
// decodes a file and reports its end.
#pragma once

#include <map>
#include <mutex>

#include <QTimer>

#include "simconfig.h"
#include "vuridevices/audio.h"

namespace vuridev::sim {

class Journal;

class SimAudioSystem final : public AudioSystem {
public:
    // Every control written is entered in the journal, when there is one.
    explicit SimAudioSystem(Journal *journal = nullptr) : m_journal(journal) {}
    AudioDeviceId add(const AudioDeviceDescription &desc);
    void remove(const QString &uid);
    void setDefault(AudioScope scope, const QString &uid);
    std::optional<AudioDeviceDescription> findByUid(const QString &uid) const;

    AudioDeviceId defaultDevice(AudioScope scope) const override;
    std::optional<std::vector<AudioDeviceId>> devices() const override;
    std::optional<QString> uid(AudioDeviceId id) const override;
    std::optional<QString> name(AudioDeviceId id) const override;
    std::optional<QString> manufacturer(AudioDeviceId id) const override;
    bool isBuiltIn(AudioDeviceId id) const override;
    std::optional<int> bufferCount(AudioDeviceId id, AudioScope scope) const override;
    int channelCount(AudioDeviceId id, AudioScope scope) const override;
    bool hasVolume(AudioDeviceId id, AudioScope scope, int element) const override;
    std::optional<bool> isVolumeSettable(AudioDeviceId id, AudioScope scope) const override;
    std::optional<float> volume(AudioDeviceId id, AudioScope scope, int element) const override;
    bool setVolume(AudioDeviceId id, AudioScope scope, float volume) override;
    bool isElementVolumeSettable(AudioDeviceId id, AudioScope scope, int element) const override;
    bool setElementVolume(AudioDeviceId id, AudioScope scope, int element, float volume) override;
    bool hasVirtualMainVolume(AudioDeviceId id, AudioScope scope) const override;
    bool isVirtualMainVolumeSettable(AudioDeviceId id, AudioScope scope) const override;
    std::optional<float> virtualMainVolume(AudioDeviceId id, AudioScope scope) const override;
    bool setVirtualMainVolume(AudioDeviceId id, AudioScope scope, float volume) override;
    bool hasVirtualMainBalance(AudioDeviceId id, AudioScope scope) const override;
    bool isVirtualMainBalanceSettable(AudioDeviceId id, AudioScope scope) const override;
    std::optional<float> virtualMainBalance(AudioDeviceId id, AudioScope scope) const override;
    bool setVirtualMainBalance(AudioDeviceId id, AudioScope scope, float balance) override;
    bool hasMute(AudioDeviceId id, AudioScope scope) const override;
    std::optional<bool> isMuteSettable(AudioDeviceId id, AudioScope scope) const override;
    std::optional<uint32_t> mute(AudioDeviceId id, AudioScope scope) const override;
    bool setMute(AudioDeviceId id, AudioScope scope, uint32_t mute) override;
    bool setDefaultDevice(AudioScope scope, AudioDeviceId id) override;
    std::unique_ptr<AudioOutputStream> openOutput(AudioDeviceId id) override;
    int addPropertyListener(AudioDeviceId id, PropertyListener listener) override;
    void removePropertyListener(int handle) override;

    // Bytes played on an output device since the world was made.
    qint64 bytesPlayed(const QString &uid) const;

private:
    // Callers hold m_mutex.
    const AudioDeviceDescription *device(AudioDeviceId id) const;
    const AudioScopeDescription *scope(AudioDeviceId id, AudioScope which) const;
    AudioScopeDescription *scope(AudioDeviceId id, AudioScope which);
    // The volume of element 0 (main) or of channel 1..N; null when that
    // element has no volume control.
    static const std::optional<float> *channelVolume(const AudioScopeDescription *scope, int element);
    void journalWrite(AudioDeviceId id, AudioScope which, const QString &what, float value,
                      bool accepted);

    void notify(AudioDeviceId id, AudioScope scope, AudioProperty property);
    void countPlayed(const QString &uid, const char *data, qint64 size);

    mutable std::mutex m_mutex;
    Journal *m_journal = nullptr;
    std::map<int, std::pair<AudioDeviceId, PropertyListener>> m_listeners;
    int m_nextListener = 1;
    std::map<QString, qint64> m_played;
    std::map<AudioDeviceId, AudioDeviceDescription> m_devices;  // ids grow, so the map keeps plug order
    AudioDeviceId m_nextId = 40;
    QString m_defaultInput, m_defaultOutput;
};

class SimAudioCapture final : public AudioCapture {
public:
    explicit SimAudioCapture(SimAudioSystem &system) : m_system(system) {}
    std::vector<AudioCaptureDevice> captureDevices() const override;
    std::optional<AudioCaptureDevice> defaultCaptureDevice() const override;
    std::unique_ptr<AudioRecorder> createRecorder() override;
    std::unique_ptr<AudioPlayer> createPlayer() override;

private:
    SimAudioSystem &m_system;
};

}  // namespace vuridev::sim
