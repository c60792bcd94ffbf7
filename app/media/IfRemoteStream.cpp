#include "IfRemoteStream.h"

#include <QDebug>
#include <QUrl>

#include <UVCZudManager.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSkippedPictures = 15;

// Addresses may carry an account and password: logs show them without.
QString forLog(const QString &url) {
  return QUrl(url).toString(QUrl::RemoveUserInfo);
}

UVCZud *master() { return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex); }

} // namespace

IfRemoteStream::IfRemoteStream(VideoFrameCallback callback, int id, int tag)
    : frameCallback(callback), streamId(id), callbackTag(tag) {}

IfRemoteStream::~IfRemoteStream() {
  stopFlag = true;
  quit();
  wait();
  closeInput();
}

int IfRemoteStream::interruptCallback(void *opaque) {
  return static_cast<IfRemoteStream *>(opaque)->stopFlag.load() ? 1 : 0;
}

int IfRemoteStream::openStream(const QString &url) {
  if (running)
    return 0;
  stopFlag = false;
  closeInput();
  formatCtx = avformat_alloc_context();
  formatCtx->interrupt_callback = {&IfRemoteStream::interruptCallback, this};
  avformat_network_init();
  AVDictionary *options = nullptr;
  av_dict_set(&options, "buffer_size", "2048000", 0);
  av_dict_set(&options, "max_delay", "400000", 0);
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  // Socket I/O time-out in microseconds ("stimeout" is gone from FFmpeg).
  av_dict_set(&options, "timeout", "3000000", 0);
  av_dict_set(&options, "rw_timeout", "2000000", 0);
  // A camera address opens the network protocols only, never a local file.
  av_dict_set(&options, "protocol_whitelist", "rtsp,rtsps,rtp,udp,tcp,tls", 0);
  const int result = avformat_open_input(&formatCtx, url.toUtf8().constData(), nullptr, &options);
  if (result < 0) {
    char text[1024] = {};
    av_strerror(result, text, sizeof text);
    qWarning("Couldn't open RTSP : %s %d(%s)", qPrintable(forLog(url)), result, text);
    formatCtx = nullptr; // freed by a failed open
  }
  av_dict_free(&options);
  return result;
}

int IfRemoteStream::testStream(const QString &url) {
  const int result = openStream(url);
  stopFlag = true;
  closeInput();
  return result;
}

void IfRemoteStream::stopStream() {
  stopFlag = true;
  quit();
  wait();
  closeInput();
}

void IfRemoteStream::closeInput() {
  if (codecCtx)
    avcodec_free_context(&codecCtx);
  if (formatCtx)
    avformat_close_input(&formatCtx);
  videoStreamIndex = -1;
}

bool IfRemoteStream::prepareDecoder() {
  if (!formatCtx)
    return false;
  formatCtx->probesize = 131072;
  formatCtx->max_analyze_duration = 1000000;
  if (avformat_find_stream_info(formatCtx, nullptr) < 0) {
    stopFlag = true;
    return false;
  }
  videoStreamIndex = -1;
  for (unsigned i = 0; i < formatCtx->nb_streams; ++i) {
    if (formatCtx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      videoStreamIndex = int(i);
      break;
    }
  }
  av_read_play(formatCtx);
  if (videoStreamIndex < 0)
    return false;
  const AVCodecParameters *parameters = formatCtx->streams[videoStreamIndex]->codecpar;
  const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec)
    return false;
  codecCtx = avcodec_alloc_context3(codec);
  if (!codecCtx || avcodec_parameters_to_context(codecCtx, parameters) < 0 ||
      avcodec_open2(codecCtx, codec, nullptr) < 0)
    return false;
  if (codecCtx->width <= 0 || codecCtx->height <= 0) {
    qWarning("codec_ctx frame error!");
    return false;
  }
  return true;
}

void IfRemoteStream::run() {
  if (!prepareDecoder()) {
    closeInput();
    return;
  }
  running = true;
  AVPacket *packet = av_packet_alloc();
  AVFrame *decoded = av_frame_alloc();
  AVFrame *output = av_frame_alloc();
  SwsContext *scaler = nullptr;
  int bufWidth = codecCtx->width;
  int bufHeight = codecCtx->height;
  QByteArray buffer;
  const auto allocate = [&] {
    buffer.resize(av_image_get_buffer_size(AV_PIX_FMT_YUVJ420P, bufWidth, bufHeight, 1));
    av_image_fill_arrays(output->data, output->linesize,
                         reinterpret_cast<const uint8_t *>(buffer.constData()), AV_PIX_FMT_YUVJ420P,
                         bufWidth, bufHeight, 1);
    qDebug() << "bufWidth" << bufWidth << ", codec_ctx->width" << codecCtx->width;
    qDebug() << "bufHeight" << bufHeight << ", codec_ctx->height" << codecCtx->height;
  };
  allocate();
  int skip = kSkippedPictures;
  bool havePicture = false;
  int result = 0;
  while (!stopFlag) {
    result = av_read_frame(formatCtx, packet);
    if (result < 0)
      break;
    if (packet->stream_index != videoStreamIndex) {
      av_packet_unref(packet);
      continue;
    }
    if (avcodec_send_packet(codecCtx, packet) >= 0 && avcodec_receive_frame(codecCtx, decoded) >= 0)
      havePicture = true;
    av_packet_unref(packet);
    if (!havePicture)
      continue;
    if (codecCtx->width != bufWidth || codecCtx->height != bufHeight) {
      // A new size: new buffers, a new scaler at the next delivery, and the
      // first pictures at the new size are dropped again.
      bufWidth = codecCtx->width;
      bufHeight = codecCtx->height;
      allocate();
      sws_freeContext(scaler);
      scaler = nullptr;
      skip = kSkippedPictures;
      continue;
    }
    if (skip > 1) {
      --skip;
      continue;
    }
    scaler = sws_getCachedContext(scaler, decoded->width, decoded->height,
                                  AVPixelFormat(decoded->format), bufWidth, bufHeight,
                                  AV_PIX_FMT_YUVJ420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler || decoded->width != bufWidth || decoded->height != bufHeight)
      continue;
    sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, output->data,
              output->linesize);
    if (frameCallback && bufWidth <= maxWidth && bufHeight <= maxHeight)
      frameCallback(reinterpret_cast<unsigned char *>(buffer.data()), bufWidth, bufHeight,
                    int(buffer.size()), 0, callbackTag, 1);
  }
  if (!stopFlag && result == AVERROR_EOF) {
    qDebug("RTSP stream reached its end (AVERROR_EOF %d)", AVERROR_EOF);
    avcodec_flush_buffers(codecCtx);
    emit notifyEOF(streamId);
  } else if (!stopFlag && result < 0) {
    qWarning() << "Error reading frame: " << result;
  }
  running = false;
  av_packet_free(&packet);
  av_frame_free(&decoded);
  av_frame_free(&output);
  sws_freeContext(scaler);
}

void IfRemoteStream::enableRtspVirtualCamera(bool enable, const QString &url) {
  if (UVCZud *zud = master())
    zud->enableRtspVirtualCamera(enable, url);
}

void IfRemoteStream::startVirtualStream() {
  if (UVCZud *zud = master())
    zud->startVirtualStream();
}

void IfRemoteStream::stopVirtualStream() {
  if (UVCZud *zud = master())
    zud->stopVirtualStream();
}

void IfRemoteStream::setVZudCallback(VideoFrameCallback callback) {
  if (!callback)
    return;
  if (UVCZud *zud = master())
    zud->setVZudCallback(callback, callbackTag);
}
