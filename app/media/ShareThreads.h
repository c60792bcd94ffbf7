#pragma once

#include <QMutex>
#include <QThread>

#include <atomic>

// The capture halves of a screen share. Each thread is created once per
// share session and started again for every share; requestStop() ends a run.

// Captures the virtual display, encodes H.264 and hands every access unit to
// the mirroring library's video channel. Frames are never queued: a frame is
// taken only when the previous one has gone out.
class VideoThread : public QThread {
  Q_OBJECT
public:
  explicit VideoThread(QObject *parent = nullptr);
  ~VideoThread() override;

  void setCaptureParams(int screenWidth, int screenHeight, int width, int height, int fps);
  // Re-creates the encoder when the requested size changed since it was set up.
  void resetEncoderIfSizeChanged();
  // Starts a run; a stop requested from then on ends it, even one that comes
  // before the thread got going.
  void startCapture();
  void requestStop();

  // "M-" in the processor's brand string selects the low-performance mode.
  static bool lowPerformanceBrand(const QString &brand);
  static QString cpuBrandString();

protected:
  void run() override;

private:
  QMutex lock_;
  int screenWidth = 0, screenHeight = 0;
  int width = 0, height = 0;
  int fps = 30;
  int encodedWidth = 0, encodedHeight = 0;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> resetRequested{false};
};

// Captures the share's sound, encodes AAC-LC at 44.1 kHz and hands each raw
// access unit to the mirroring library's audio channel.
class AudioThread : public QThread {
  Q_OBJECT
public:
  explicit AudioThread(QObject *parent = nullptr);
  ~AudioThread() override;
  void startCapture();
  void requestStop();

signals:
  void resetAudioThread();

public slots:
  // Health check: a running capture that produced nothing since the last
  // check, or whose encoder made it drop 20 buffers in a row, is stopped and
  // resetAudioThread() asks the session to start it again.
  void checkAudioStatus();

protected:
  void run() override;

private:
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> capturing{false};
  std::atomic<bool> bufferSeen{false};
  std::atomic<bool> encoderIdle{true};
  // Buffers dropped because the encoder was busy, since its last finished encode.
  std::atomic<int> skippedCount{0};
};
