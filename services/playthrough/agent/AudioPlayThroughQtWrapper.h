#pragma once

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <functional>

// The agent's Qt object: the relays arrive as signals and its slots run the
// activation layer on the main thread, applying the user's speaker setting.
class AudioPlayThroughQtWrapper : public QObject {
  Q_OBJECT
public:
  AudioPlayThroughQtWrapper();
  ~AudioPlayThroughQtWrapper() override;

  void SetAudioBufferCallback(std::function<void(const QByteArray &)> callback);

  // The "enableSpeakerSource" of the user's "voda_setting_info.ini": -1
  // without the file (counts as enabled), 0 for text that is not a number.
  static int speakerSetting();

signals:
  void Activate();
  void Deactivate(bool isExit);
  void SetNewOutputDevice(QString name);
  void SetPlaySoundsDevice(QString uid);
  void ReceiveDeviceRemoved(QString name);
  void ReceiveMicrophoneData(QByteArray data);

private slots:
  void _Activate();
  void _Deactivate(bool isExit);
  void _SetNewOutputDevice(QString name);
  void _SetPlaySoundsDevice(QString uid);
  void _ReceiveDeviceRemoved(QString name);
  void _ReceiveMicrophoneData(QByteArray data);

private:
  void activate();

  QRecursiveMutex lock;
  std::function<void(const QByteArray &)> audioBufferCallback;
};
