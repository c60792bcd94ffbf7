#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The assistant's FFmpeg engine: one single stream, decoded to planar YUV
// 4:2:0 at its own size with rows aligned to 64 bytes, and any number of
// multi-stream sources, each decoded to 1920 x 1080 planar YUV 4:2:0 without
// row padding. Each stream opens and decodes on a thread of its own, so a
// silent camera never holds up the assistant's ticks.
class RtspStream {
public:
  // One decoded picture: data, width, height, lineSizeY, lineSizeUV.
  using Picture = std::function<void(const QByteArray &, int, int, int, int)>;

  static RtspStream *sharedInstance();
  ~RtspStream();

  // Starts the single stream; false when the address is not an RTSP one.
  // The picture handler runs on the stream's thread.
  bool openRtspStream(const QString &url, Picture onPicture);
  // Asks the single stream to end; it ends after its current read.
  void closeRtspStream();
  // The single stream runs (opening or decoding); it stops by itself at the
  // end of the stream or on any read error, and is then opened again by the
  // caller.
  bool getStartStreaming() const { return startStreaming; }

  // Starts one multi-stream source; false when the address is not an RTSP
  // one or it runs already.
  bool openRtspStreamMulti(const QString &url, Picture onPicture);
  // YES only while the source's decoding runs.
  bool checkRTSPIsOpening(const QString &url) const;
  // Ends a source that left the list.
  void closeRtspStreamMulti(const QString &url);
  QStringList openSources() const;

  // Only rtsp and rtsps addresses are opened, never files or other schemes.
  static bool isStreamAddress(const QString &url);

private:
  struct Source {
    std::atomic<bool> run{true};
    std::atomic<bool> decoding{false};
    std::thread thread;
  };
  static void decodeLoop(const QString &url, bool multi, Source *source, Picture onPicture);
  void reapFinished();

  std::atomic<bool> startStreaming{false};
  std::unique_ptr<Source> single;
  mutable std::mutex sourcesMutex;
  QHash<QString, std::shared_ptr<Source>> rtspState;
};
