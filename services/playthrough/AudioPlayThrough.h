#pragma once

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SharedMemoryBlocks.h"
#include "vuridevices/audio.h"

class QTimer;

// Linear resampling of mono 16-bit samples to 48 kHz, keeping the tail that
// the next input continues.
class LinearResampler {
public:
  std::vector<int16_t> Process(const int16_t *samples, size_t count, uint32_t rate);
  void Reset(uint32_t rate);

  const std::vector<int16_t> &pendingSamples() const { return pending; }
  double readPosition() const { return position; }

private:
  std::vector<int16_t> pending;
  double position = 0.0;
  uint32_t rate = 0;
};

// The play-through engine: drains the virtual speaker's block every 5 ms,
// turns it into 48 kHz mono 16-bit samples, cuts 20 ms chunks and plays
// each on the maker's device and the origin device, or, in network-stream
// mode, hands it to a callback. It also owns the virtual microphone's writer.
class AudioPlayThrough : public QObject {
  Q_OBJECT
public:
  static constexpr int kChunkBytes = 1920;
  static constexpr int kMaxBufferedBytes = 19200;

  AudioPlayThrough();
  ~AudioPlayThrough() override;

  // Receives each 1920-byte chunk in network-stream mode.
  void SetAudioBufferCallback(std::function<void(const QByteArray &chunk)> callback);
  void SetForwardToCallback(bool forward);
  void SetDefaultOutputDevice(vuridev::AudioDeviceId device);
  // Stops, then builds the outputs (no maker's output in network-stream mode).
  void SetOutputDevice(vuridev::AudioDeviceId device);
  // Keeps a valid microphone mapping, reopens anything else.
  void CheckMicrophoneWriter();
  void Start();
  void Stop();
  bool ReceiveMicrophoneData(const QByteArray &samples);

  // One capture tick (what the 5 ms timer runs).
  void CaptureTick();
  // Appends 48 kHz samples to the chunk buffer and delivers whole chunks.
  void DeliverSamples(const QByteArray &data);

  // The process-wide chunk buffer's fill, in bytes.
  static int bufferedBytes();

private:
  vuridev::AudioDeviceId outputDevice = vuridev::kNoAudioDevice;
  vuridev::AudioDeviceId defaultOutputDevice = vuridev::kNoAudioDevice;
  std::unique_ptr<vuridev::AudioOutputStream> defaultOutput;
  std::unique_ptr<vuridev::AudioOutputStream> deviceOutput;
  bool outputsStarted = false;
  QTimer *captureTimer = nullptr;
  QRecursiveMutex lock;
  bool forwardToCallback = false;
  std::function<void(const QByteArray &)> audioBufferCallback;
  PrivateWriter micWriter;
  PrivateSpeakerReader speakerReader;
  LinearResampler resampler;
};
