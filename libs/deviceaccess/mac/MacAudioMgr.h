#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <vuridevices/audio.h>

class QTimer;

// Records one microphone of a device into an ".m4a" file in the temporary
// folder, reports the input level ten times a second while recording, and
// plays the last recording back. Process-wide; lives on the GUI thread.
class MacAudioMgr : public QObject {
  Q_OBJECT
public:
  using AudioCallback = void (*)(float level);

  static MacAudioMgr *sharedInstance();
  ~MacAudioMgr() override;

  // Chooses the microphone by serial number, or by the location digits of a
  // unique id when no serial number is given; keeps the previous choice when
  // nothing matches.
  void setAudioDeviceByUniqueId(const QString &uniqueId, const QString &serialNo);
  void startRecording();
  void stopRecording();
  bool isRecording() const;
  void playAudio();
  // The file of the current or last recording.
  QString outputURL();
  void updateAudioLevels();

  void setAudioCallback(AudioCallback callback) { audioCallback_ = callback; }
  QString recordFileName() const { return recordFileName_; }
  std::optional<vuridev::AudioCaptureDevice> audioCaptureDevice() const {
    return audioCaptureDevice_;
  }

private:
  MacAudioMgr();

  std::optional<vuridev::AudioCaptureDevice> audioCaptureDevice_;
  std::vector<vuridev::AudioCaptureDevice> macAudioList_;
  std::unique_ptr<vuridev::AudioRecorder> recorder_;
  std::unique_ptr<vuridev::AudioPlayer> player_;
  QTimer *audioLevelTimer_ = nullptr;
  AudioCallback audioCallback_ = nullptr;
  QString recordFileName_;
};
