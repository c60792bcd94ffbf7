#pragma once

#include <QString>
#include <QTimer>
#include <functional>

#include "IfBase.h"

class IfPhone;

// The speakerphone audio test: a short recording played back through the
// master, the count of audio devices chained to a camera, whether the
// device's audio is connected, and the speakerphone's self-test dump.
class IfSpeakerPhone : public IfBase {
  Q_OBJECT
public:
  IfSpeakerPhone(const QString &, const QString &, int deviceIndex);
  ~IfSpeakerPhone() override;

  int startRecording(int durationMs, const QString &file);
  int isRecordingSupported() const { return 1; }
  // 1 when playing started (finishPlayering follows), 0 otherwise.
  int startPlaying(const QString &file);
  void stopPlaying();
  int getAudioConnectionCount(int deviceIndex);
  int isAudioConnected();
  // 0 when the device took the dump command (finishDumpFile follows once
  // file is written); -1 when it did not or a dump of this object still runs.
  // Exchanges with the device on the calling thread.
  int startDump(const QString &file, int deviceIndex);
  // The same on the device's own worker (DeviceWork.h), its HID interface
  // on the audio side first; `started` gets the result on this object's
  // thread, never before this returns. The dump's transfer runs on that
  // worker as well, after the start.
  void startDumpLater(const QString &file, int deviceIndex, std::function<void(int)> started);

signals:
  void finishRecording();
  void finishPlayering();
  void finishDumpFile();
  void updateVolume(int level);

public slots:
  void stopRecording();
  void stopAudioRecording();
  void dumpData();
  void finishPlaying();

private:
  int lastConnectionCount = 0;
  int lastAudioConnected = 0;
  IfPhone *phone;
  QTimer recordTimer;
  QString dumpFilePath;
  int dumpDeviceIndex = 0;
  QString dumpDeviceId; // the dump's transfer runs on this device's worker
  bool dumping = false; // from the start of a dump until its file is written
};
