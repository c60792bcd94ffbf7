#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QPair>
#include <QString>
#include <QVector>
#include <atomic>
#include <cstdint>

#include "ConvertTypes.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

// Pictures and packets cross threads by pointer; the receiver owns them.
Q_DECLARE_OPAQUE_POINTER(AVFrame *)
Q_DECLARE_METATYPE(AVFrame *)
Q_DECLARE_OPAQUE_POINTER(AVPacket *)
Q_DECLARE_METATYPE(AVPacket *)

// The FFmpeg engine of one recording conversion: the ".mov" output with a
// 16-bit PCM audio stream (stream 0) and an H.264 stream of 1280 x 720 at 25
// pictures per second (stream 1), and the compositor that places the pictures
// of up to three channels on a 1280 x 720 canvas and emits a copy with the
// date and time drawn in every 40 ms slot.
//
// Threads: the compositor runs on the loader thread, init there too (a live
// recording calls it first on its owner's thread, before the loader starts); writeAudio on
// the thread that pushes audio; encodeVideo on the encoder thread;
// writePacket on the writer thread; waitWriteEnd on whichever thread ends the
// conversion. Every use of the output is serialised by one lock, and the
// canvas by another (a layout change arrives on the converter's thread).
class IfCodec : public QObject {
  Q_OBJECT
public:
  static constexpr int Width = 1280;
  static constexpr int Height = 720;
  static constexpr int OverlayHeight = 50;

  IfCodec(int layoutMode, const QString &outputName, QObject *parent = nullptr);
  ~IfCodec() override;

  // The x264 preset of every codec made after the call ("veryslow" unless
  // changed); a recording that must keep pace on a slow machine may choose a
  // faster one.
  static void setVideoPreset(const QString &preset);
  static QString videoPreset();

  // Canvas black, channels without decoders, layout applied, output open.
  bool init();
  bool openOutput();
  void closeOutput();
  // Flushes the encoders, writes the trailer and closes the file; later
  // writes are ignored.
  void waitWriteEnd();
  bool isOutputOpen() const { return outputOpen.load(); }
  // Pictures encoded into the current output.
  int encodedPictures() const { return encodedCount.load(); }

  // Interleaved 16-bit PCM; audio of another format than the stream's is
  // converted to it.
  void writeAudio(quint64 time, const unsigned char *data, int size, int channels, int sampleRate);
  // Takes ownership of picture; true when a packet was emitted.
  bool encodeVideo(AVFrame *picture, quint64 time);
  // Takes ownership of packet; true when it was written.
  bool writePacket(AVPacket *packet);

  // ---- compositor
  void applyLayoutMode();
  // Decoder codes of a raw recording: 51 keeps, 52/53 H.263, 54 H.264, others close.
  void setVideoDecoder(int channel, int code);
  // codecId 0 closes the channel's decoder.
  bool openVideoDecoder(int channel, int codecId);
  bool hasVideoDecoder(int channel) const;
  void displayBlankVideo(int channel);
  // A packed YUYV 4:2:2 picture; true when a canvas copy was emitted.
  bool displayRawVideo(int channel, quint64 time, const unsigned char *yuyv, int width,
                       int height);
  // One compressed picture for the channel's decoder; true when a copy was emitted.
  bool displayVideo(int channel, quint64 time, const unsigned char *data, int size);
  void displayTimestampFrame(quint64 time);
  quint32 channelMask() const { return mask.load(); }
  int layoutMode() const;

  // The rectangle of a layout position (0 to 5).
  static QRect positionRect(int position);
  // Fits a source into a rectangle as the compositor does.
  static QRect fitRect(const QRect &target, int sourceWidth, int sourceHeight);
  // Copies the canvas luma (Width x Height bytes) for inspection.
  QByteArray canvasLuma() const;
  QByteArray canvasChroma(int plane) const;

signals:
  void sendComplete(COMPLETE_CODE code);
  // The receiver owns the picture.
  void sendEncodeFrame(AVFrame *picture, qulonglong time);
  // The receiver owns the packet.
  void sendWriteFrame(AVPacket *packet);

public slots:
  void onResetLayout(int mode);

private:
  struct Channel {
    int codecId = 0;
    AVCodecContext *decoder = nullptr;
    AVFrame *scaled = nullptr;
    SwsContext *scaler = nullptr;
    int sourceFormat = -1;
    int position = 0;
  };
  struct Placeholder {
    AVFrame *scaled = nullptr;
    QRect rect;
  };

  bool openAudioEncoder();
  bool openVideoEncoder();
  bool writeLocked(AVPacket *packet, bool interleaved);
  void flushEncoderLocked(AVCodecContext *context, AVStream *stream);
  void finishLocked();
  void closeLocked();
  void logError(const char *what, int error);

  void paintBlack(const QRect &rect);
  void copyToCanvas(const AVFrame *scaled, int x, int y);
  // Stamps a canvas copy and keeps it in `pending`; the copies are handed
  // on after canvasLock is released, because the encoder may hold the
  // caller back while its queue is full.
  void emitStamped(quint64 time);
  void flushPending(QVector<QPair<AVFrame *, quint64>> &out);
  void handOn(QVector<QPair<AVFrame *, quint64>> &out);
  bool place(int channel, int sourceWidth, int sourceHeight, int pixelFormat,
             const uint8_t *const data[], const int lines[]);
  bool emitAfter(quint64 time);
  void drawOverlay(quint64 time);
  void gapFill(quint64 time);
  void clearChannels();
  void closeDecoder(Channel &channel);

  const QString outputName;
  int mode;

  // Canvas and compositor, guarded by canvasLock.
  mutable QMutex canvasLock;
  QImage overlay;
  QString overlayText;
  QByteArray overlayLuma;
  Channel channels[3];
  Placeholder placeholders[3];
  std::atomic<quint32> mask{0};
  QRect lastGeometry[6];
  AVFrame *canvas = nullptr;
  quint64 firstTime = 0;
  quint64 latestTime = 0;
  quint64 lastEmitted = 0;
  bool emittedOnce = false;
  QVector<QPair<AVFrame *, quint64>> pending;

  // Output, guarded by outputLock.
  QMutex outputLock;
  AVFormatContext *format = nullptr;
  AVCodecContext *audioEncoder = nullptr;
  AVCodecContext *videoEncoder = nullptr;
  AVStream *audioStream = nullptr;
  AVStream *videoStream = nullptr;
  bool interleaved = true;
  std::atomic<bool> outputOpen{false};
  std::atomic<int> encodedCount{0};
  bool failedWrite = false;
  int lastIndex = -1;
  qint64 audioBytes = 0;
  int packetCounter = 0;
  quint64 encodeBase = 0;
  int sampleRate = 32000;
  int channelCount = 1;
  QString preset;

  // Audio of another format, converted to the stream's.
  SwrContext *resampler = nullptr;
  int resamplerChannels = 0;
  int resamplerRate = 0;
  QByteArray resampled;
};
