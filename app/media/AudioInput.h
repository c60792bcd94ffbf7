#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <atomic>

typedef unsigned char BYTE;

// Receives the virtual speaker's audio buffers from the play-through bridge
// and re-emits each as a byte array.
class WASSpkSrc : public QThread {
  Q_OBJECT
public:
  // Installs its callable into the process-wide play-through bridge.
  WASSpkSrc();
  // Sets the stop flag; buffers keep being forwarded (the play-through side
  // decides when audio stops).
  void requestStop() { stopRequested = true; }
  bool isStopRequested() const { return stopRequested; }

signals:
  void dataRawReadyAry(QByteArray data, bool withHeader);
  void dataRawReadyByte(BYTE *data);

protected:
  void run() override;

private:
  std::atomic<bool> stopRequested{false};
};

// The capture of the virtual speaker device, whose audio goes to the
// speakerphone over QUIC: each buffer arrives on the GUI thread as
// dataReadyQBAry(block, true).
class AudioInput : public QObject {
  Q_OBJECT
public:
  // name is not read.
  AudioInput(const void *name, QObject *parent);
  ~AudioInput() override;

signals:
  void dataReady(QByteArray data);
  void dataReadyByte(BYTE *data);
  void dataReadyQBAry(QByteArray data, bool withHeader);

public slots:
  void onStartWASAPI(bool start);
  void readyWASAPIReadAry(QByteArray data, bool withHeader);
  void readyWASAPIReadByte(BYTE *data);

private:
  WASSpkSrc *source;
};
