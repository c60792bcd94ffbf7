#pragma once

#include <QObject>
#include <memory>

#include "ConvertTypes.h"

class QAudioInput;
class QIODevice;

// The sound of a recording: the default audio input as 16-bit PCM, handed
// chunk by chunk to a callback on the GUI thread. Without an input device
// nothing is delivered and the recording's sound stream stays empty.
class RecordAudioInput : public QObject {
  Q_OBJECT
public:
  RecordAudioInput(RecordAudioCallback callback, void *context, QObject *parent = nullptr);
  ~RecordAudioInput() override;

  // False when there is no usable input device.
  bool start(int sampleRate = 32000, int channels = 1);
  void stopAudioRecording();

private:
  void onReadyRead();

  RecordAudioCallback callback;
  void *context;
  QAudioInput *input = nullptr;
  QIODevice *device = nullptr;
  AudioChunkInfo info;
};
