#include "RtspStream.h"

#include <QUrl>

#include "ServiceLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSkippedPictures = 15;
constexpr int kMultiWidth = 1920;
constexpr int kMultiHeight = 1080;

QString forLog(const QString &url) { return QUrl(url).toString(QUrl::RemoveUserInfo); }

int interrupted(void *opaque) {
  return static_cast<std::atomic<bool> *>(opaque)->load() ? 0 : 1;
}

// Opens the input, reads its stream information and opens the decoder of its
// first video stream. forcedSize: the multi-stream path asks the decoder for
// 1920 x 1080.
bool openInput(const QString &url, std::atomic<bool> *run, bool forcedSize,
               AVFormatContext **format, AVCodecContext **codec, int *videoIndex) {
  *format = avformat_alloc_context();
  if (!*format) {
    serviceLog("Vuri VirtualZud Assistant: %s avformat_alloc_context() failed!", "openRtspStream");
    return false;
  }
  (*format)->interrupt_callback = {&interrupted, run};
  AVDictionary *options = nullptr;
  av_dict_set(&options, "buffer_size", "2048000", 0);
  av_dict_set(&options, "max_delay", "400000", 0);
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  // The socket time-out in microseconds ("stimeout" is gone from FFmpeg).
  av_dict_set(&options, "timeout", "3000000", 0);
  av_dict_set(&options, "protocol_whitelist", "rtsp,rtsps,rtp,udp,tcp,tls", 0);
  int result = avformat_open_input(format, url.toUtf8().constData(), nullptr, &options);
  // An option this FFmpeg does not know is named, so a missing time-out is
  // never silent.
  const AVDictionaryEntry *unused = nullptr;
  while (result >= 0 && (unused = av_dict_get(options, "", unused, AV_DICT_IGNORE_SUFFIX)))
    serviceLog("Vuri VirtualZud Assistant: option %s was not used", unused->key);
  av_dict_free(&options);
  if (result < 0) {
    char text[64] = {};
    av_strerror(result, text, sizeof text);
    serviceLog("Vuri VirtualZud Assistant: %s avformat_open_input() failed: %d (%s)",
               "openRtspStream", result, text);
    return false;
  }
  (*format)->probesize = 131072;
  (*format)->max_analyze_duration = 1000000;
  if (avformat_find_stream_info(*format, nullptr) < 0) {
    serviceLog("Vuri VirtualZud Assistant: %s avformat_find_stream_info() failed!", "openRtspStream");
    return false;
  }
  *videoIndex = -1;
  for (unsigned i = 0; i < (*format)->nb_streams; ++i)
    if ((*format)->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      *videoIndex = int(i);
      break;
    }
  av_read_play(*format);
  if (*videoIndex < 0) {
    serviceLog("Vuri VirtualZud Assistant: %s the stream has no video", "openRtspStream");
    return false;
  }
  AVCodecParameters *parameters = (*format)->streams[*videoIndex]->codecpar;
  const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
  if (!decoder) {
    serviceLog("Vuri VirtualZud Assistant: %s avcodec_find_decoder() failed!", "openRtspStream");
    return false;
  }
  if (forcedSize) {
    parameters->width = kMultiWidth;
    parameters->height = kMultiHeight;
  }
  *codec = avcodec_alloc_context3(decoder);
  if (!*codec || avcodec_parameters_to_context(*codec, parameters) < 0 ||
      avcodec_open2(*codec, decoder, nullptr) < 0) {
    serviceLog("Vuri VirtualZud Assistant: %s avcodec_open2() failed!", "openRtspStream");
    return false;
  }
  return true;
}

} // namespace

RtspStream *RtspStream::sharedInstance() {
  static RtspStream *instance = [] {
    avformat_network_init();
    return new RtspStream;
  }();
  return instance;
}

RtspStream::~RtspStream() {
  closeRtspStream();
  if (single && single->thread.joinable())
    single->thread.join();
  std::lock_guard<std::mutex> lock(sourcesMutex);
  for (const auto &source : qAsConst(rtspState)) {
    source->run = false;
    if (source->thread.joinable())
      source->thread.join();
  }
}

bool RtspStream::isStreamAddress(const QString &url) {
  const QUrl parsed(url);
  return parsed.isValid() && !parsed.host().isEmpty() &&
         (parsed.scheme() == QLatin1String("rtsp") || parsed.scheme() == QLatin1String("rtsps"));
}

bool RtspStream::openRtspStream(const QString &url, Picture onPicture) {
  if (!isStreamAddress(url)) {
    serviceLog("Vuri VirtualZud Assistant: %s not an RTSP address: %s", "openRtspStream",
               qPrintable(forLog(url)));
    return false;
  }
  if (single && single->thread.joinable())
    single->thread.join(); // the previous stream has ended (startStreaming is NO)
  single = std::make_unique<Source>();
  startStreaming = true;
  Source *source = single.get();
  single->thread = std::thread([this, url, source, onPicture] {
    decodeLoop(url, false, source, onPicture);
    startStreaming = false;
  });
  return true;
}

void RtspStream::closeRtspStream() {
  if (single)
    single->run = false;
}

bool RtspStream::openRtspStreamMulti(const QString &url, Picture onPicture) {
  if (!isStreamAddress(url))
    return false;
  reapFinished();
  std::lock_guard<std::mutex> lock(sourcesMutex);
  if (rtspState.contains(url))
    return false;
  auto source = std::make_shared<Source>();
  rtspState.insert(url, source);
  source->thread = std::thread(
      [url, raw = source.get(), onPicture] { decodeLoop(url, true, raw, onPicture); });
  return true;
}

bool RtspStream::checkRTSPIsOpening(const QString &url) const {
  std::lock_guard<std::mutex> lock(sourcesMutex);
  const auto source = rtspState.value(url);
  return source && source->decoding;
}

void RtspStream::closeRtspStreamMulti(const QString &url) {
  std::shared_ptr<Source> source;
  {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    source = rtspState.take(url);
  }
  if (!source)
    return;
  source->run = false;
  if (source->thread.joinable())
    source->thread.join();
}

QStringList RtspStream::openSources() const {
  std::lock_guard<std::mutex> lock(sourcesMutex);
  return rtspState.keys();
}

void RtspStream::reapFinished() {
  // Sources whose decoding ended are removed, so the next settings tick
  // opens them again.
  QList<std::shared_ptr<Source>> ended;
  {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    for (auto it = rtspState.begin(); it != rtspState.end();) {
      if (!it.value()->run) {
        ended << it.value();
        it = rtspState.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto &source : ended)
    if (source->thread.joinable())
      source->thread.join();
}

void RtspStream::decodeLoop(const QString &url, bool multi, Source *source, Picture onPicture) {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  int videoIndex = -1;
  if (!openInput(url, &source->run, multi, &format, &codec, &videoIndex)) {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    source->run = false;
    return;
  }
  source->decoding = true;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  uint8_t *planes[4] = {};
  int lines[4] = {};
  SwsContext *scaler = nullptr;
  int width = 0;
  int height = 0;
  int outWidth = 0;
  int outHeight = 0;
  int bufferSize = 0;
  int skip = kSkippedPictures;
  while (source->run) {
    const int result = av_read_frame(format, packet);
    if (result == AVERROR(EAGAIN))
      continue;
    if (result < 0) {
      // The end of the stream and every other read error end the loop, so
      // the stream is opened again instead of spinning on a dead socket.
      if (result == AVERROR_EOF)
        serviceLog("Vuri VirtualZud Assistant: %s get AVERROR_EOF! with %s", "decodeLoop",
                   qPrintable(forLog(url)));
      avcodec_flush_buffers(codec);
      break;
    }
    if (packet->stream_index != videoIndex) {
      av_packet_unref(packet);
      continue;
    }
    const bool got = avcodec_send_packet(codec, packet) >= 0 && avcodec_receive_frame(codec, frame) >= 0;
    av_packet_unref(packet);
    if (!got)
      continue;
    if (frame->width != width || frame->height != height) {
      width = frame->width;
      height = frame->height;
      outWidth = multi ? kMultiWidth : width;
      outHeight = multi ? kMultiHeight : height;
      av_freep(&planes[0]);
      bufferSize = av_image_alloc(planes, lines, outWidth, outHeight, AV_PIX_FMT_YUV420P, 64);
      if (bufferSize < 0)
        break;
      skip = kSkippedPictures;
    }
    if (skip > 1) {
      --skip;
      continue;
    }
    scaler = sws_getCachedContext(scaler, width, height, AVPixelFormat(frame->format), outWidth,
                                  outHeight, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                  nullptr, nullptr);
    if (!scaler)
      continue;
    sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, lines);
    if (!multi) {
      onPicture(QByteArray(reinterpret_cast<const char *>(planes[0]), bufferSize), width, height,
                lines[0], lines[1]);
      continue;
    }
    // 1920 x 1080 without row padding: Y, then U, then V.
    QByteArray packed;
    packed.reserve(outWidth * outHeight * 3 / 2);
    for (int y = 0; y < outHeight; ++y)
      packed.append(reinterpret_cast<const char *>(planes[0] + y * lines[0]), outWidth);
    for (int plane = 1; plane <= 2; ++plane)
      for (int y = 0; y < outHeight / 2; ++y)
        packed.append(reinterpret_cast<const char *>(planes[plane] + y * lines[plane]), outWidth / 2);
    onPicture(packed, outWidth, outHeight, outWidth, outWidth / 2);
  }
  source->decoding = false;
  source->run = false;
  av_freep(&planes[0]);
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
}
