// Audio devices: default devices, UIDs, volume and mute per scope; a recorder
// that writes an ".m4a" file and reports channel levels; a player.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

namespace vuridev {

using AudioDeviceId = uint32_t;
constexpr AudioDeviceId kNoAudioDevice = 0;

enum class AudioScope { Output, Input };

// A controllable property whose changes listeners hear.
enum class AudioProperty { Volume, Mute };

// PCM going to one output device: 48 kHz mono signed 16-bit little-endian.
// Lives on the thread that opened it.
class AudioOutputStream {
public:
    virtual ~AudioOutputStream() = default;
    // Bytes taken, or -1 when the device is gone.
    virtual qint64 write(const char *data, qint64 size) = 0;
};

// Audio hardware. Every call reads the current state; empty optionals mean the
// property is missing or could not be read. Thread-safe.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    virtual AudioDeviceId defaultDevice(AudioScope scope) const = 0;
    virtual std::optional<std::vector<AudioDeviceId>> devices() const = 0;

    virtual std::optional<QString> uid(AudioDeviceId id) const = 0;
    virtual std::optional<QString> name(AudioDeviceId id) const = 0;
    virtual std::optional<QString> manufacturer(AudioDeviceId id) const = 0;
    virtual bool isBuiltIn(AudioDeviceId id) const = 0;
    // Number of buffers in the scope's stream configuration (0: no streams).
    virtual std::optional<int> bufferCount(AudioDeviceId id, AudioScope scope) const = 0;
    virtual int channelCount(AudioDeviceId id, AudioScope scope) const = 0;

    // Volume 0.0 to 1.0 of one element (0 is the main element).
    virtual bool hasVolume(AudioDeviceId id, AudioScope scope, int element = 0) const = 0;
    virtual std::optional<bool> isVolumeSettable(AudioDeviceId id, AudioScope scope) const = 0;
    virtual std::optional<float> volume(AudioDeviceId id, AudioScope scope, int element = 0) const = 0;
    virtual bool setVolume(AudioDeviceId id, AudioScope scope, float volume) = 0;
    // One channel's own volume control (element 1 to the channel count; 0 is
    // the main element as above). Hardware without such controls has none.
    virtual bool isElementVolumeSettable(AudioDeviceId, AudioScope, int /*element*/) const { return false; }
    virtual bool setElementVolume(AudioDeviceId, AudioScope, int /*element*/, float /*volume*/) { return false; }

    // The audio hardware service's virtual main volume and balance (0.0 left
    // to 1.0 right, 0.5 centred) of a device whose volume lives on its
    // channels only. Setting the virtual main volume moves every channel and
    // may recentre the balance.
    virtual bool hasVirtualMainVolume(AudioDeviceId, AudioScope) const { return false; }
    virtual bool isVirtualMainVolumeSettable(AudioDeviceId, AudioScope) const { return false; }
    virtual std::optional<float> virtualMainVolume(AudioDeviceId, AudioScope) const { return std::nullopt; }
    virtual bool setVirtualMainVolume(AudioDeviceId, AudioScope, float) { return false; }
    virtual bool hasVirtualMainBalance(AudioDeviceId, AudioScope) const { return false; }
    virtual bool isVirtualMainBalanceSettable(AudioDeviceId, AudioScope) const { return false; }
    virtual std::optional<float> virtualMainBalance(AudioDeviceId, AudioScope) const { return std::nullopt; }
    virtual bool setVirtualMainBalance(AudioDeviceId, AudioScope, float) { return false; }

    virtual bool hasMute(AudioDeviceId id, AudioScope scope) const = 0;
    virtual std::optional<bool> isMuteSettable(AudioDeviceId id, AudioScope scope) const = 0;
    virtual std::optional<uint32_t> mute(AudioDeviceId id, AudioScope scope) const = 0;
    virtual bool setMute(AudioDeviceId id, AudioScope scope, uint32_t mute) = 0;

    // Makes a device the system's default of the scope; false when it cannot.
    virtual bool setDefaultDevice(AudioScope scope, AudioDeviceId id) = 0;
    // Opens a stream that plays on an output device; null when there is none.
    virtual std::unique_ptr<AudioOutputStream> openOutput(AudioDeviceId id) = 0;

    // Property listeners: called on a notification thread of the audio
    // system (never under its lock) after a property of the device changed.
    // Returns a handle for removal, or -1 when the device is unknown.
    using PropertyListener = std::function<void(AudioDeviceId, AudioScope, AudioProperty)>;
    virtual int addPropertyListener(AudioDeviceId id, PropertyListener listener) = 0;
    virtual void removePropertyListener(int handle) = 0;
};

// A microphone as the capture side lists it.
struct AudioCaptureDevice {
    QString uniqueId;
    QString localizedName;
};

// Records one microphone into an AAC ".m4a" file. Lives on the GUI thread;
// started() and finished() come through its event loop.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts recording `device` (the default input when empty) into `filePath`.
    // False when the device is unknown or the file cannot be written.
    virtual bool start(const QString &deviceUniqueId, const QString &filePath) = 0;
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Mean power in dB (0 is full scale) of each channel over the last 0.1 s;
    // empty while not recording.
    virtual std::vector<float> channelPowerDb() const = 0;

signals:
    void started();
    // The file is complete (error empty) or could not be finished.
    void finished(const QString &filePath, const QString &error);
};

// Plays an audio file on the default output. Lives on the GUI thread.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False when the file cannot be opened or decoded.
    virtual bool play(const QString &filePath) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

signals:
    void playbackFinished();
};

// The microphones, and recorders and players over them.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual std::vector<AudioCaptureDevice> captureDevices() const = 0;
    virtual std::optional<AudioCaptureDevice> defaultCaptureDevice() const = 0;
    virtual std::unique_ptr<AudioRecorder> createRecorder() = 0;
    virtual std::unique_ptr<AudioPlayer> createPlayer() = 0;
};

}  // namespace vuridev
