#pragma once

#include <QString>
#include <QThread>

#include <atomic>

#include <UVCZud.h>

struct AVCodecContext;
struct AVFormatContext;

// Pulls one network camera's RTSP stream with FFmpeg, decodes it and hands
// every picture as full-range YUV 4:2:0 (one contiguous buffer, valid during
// the call) to the frame callback, on the puller's own thread. It does not
// reconnect: the end of the stream is reported with notifyEOF and the owner
// opens it again. It also forwards the RTSP virtual-camera switches to the
// master camera.
class IfRemoteStream : public QThread {
  Q_OBJECT
public:
  IfRemoteStream(VideoFrameCallback callback, int streamId, int callbackTag);
  ~IfRemoteStream() override;

  // Opens the input: 0 or FFmpeg's error code. Does nothing (0) while the
  // thread runs.
  int openStream(const QString &url);
  // Opens and closes again: the open result. For a puller that is not running.
  int testStream(const QString &url);
  // Stops the thread, waits for it and closes the decoder and the input.
  void stopStream();

  // The master camera's RTSP virtual camera (nothing without a master).
  void enableRtspVirtualCamera(bool enable, const QString &url);
  void startVirtualStream();
  void stopVirtualStream();
  void setVZudCallback(VideoFrameCallback callback);

  // Pictures larger than this are decoded but never delivered.
  static constexpr int maxWidth = 3840;
  static constexpr int maxHeight = 2160;

signals:
  void notifyEOF(int streamId);

protected:
  void run() override;

private:
  bool prepareDecoder();
  void closeInput();
  static int interruptCallback(void *opaque);

  AVFormatContext *formatCtx = nullptr;
  AVCodecContext *codecCtx = nullptr;
  VideoFrameCallback frameCallback;
  int videoStreamIndex = -1;
  int streamId;
  int callbackTag;
  std::atomic<bool> stopFlag{false};
  std::atomic<bool> running{false};
};
