#include "ShareEncoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QDebug>

namespace {

std::vector<EncodedVideoFrame> drainVideo(AVCodecContext *ctx, AVPacket *pkt) {
  std::vector<EncodedVideoFrame> out;
  while (avcodec_receive_packet(ctx, pkt) == 0) {
    EncodedVideoFrame f;
    f.data.assign(pkt->data, pkt->data + pkt->size);
    f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    f.ptsUs = pkt->pts;
    out.push_back(std::move(f));
    av_packet_unref(pkt);
  }
  return out;
}

} // namespace

struct H264ShareEncoder::Impl {
  AVCodecContext *ctx = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *pkt = nullptr;
  SwsContext *sws = nullptr;
  int swsW = 0, swsH = 0;
  ~Impl() {
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

H264ShareEncoder::H264ShareEncoder(int width, int height, bool lowPerformance)
    : d(std::make_unique<Impl>()), width_(width & ~1), height_(height & ~1) {
  qDebug("init video encoder with size %dx%d, lowPerformance: %d", width_, height_, lowPerformance ? 1 : 0);
  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  if (!codec || width_ <= 0 || height_ <= 0) {
    qWarning("H264: Unable to create H264 session");
    return;
  }
  AVCodecContext *c = avcodec_alloc_context3(codec);
  c->width = width_;
  c->height = height_;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, 1000000}; // presentation times in microseconds
  c->framerate = AVRational{lowPerformance ? 20 : 25, 1};
  c->gop_size = lowPerformance ? 140 : 25;
  c->max_b_frames = 0;
  const int64_t bitRate = int64_t(width_) * height_ * (lowPerformance ? 1 : 3);
  c->bit_rate = bitRate;
  c->rc_max_rate = bitRate;
  c->rc_buffer_size = int(bitRate); // the data-rate limit over one second
  c->thread_count = 1;
  av_opt_set(c->priv_data, "profile", "baseline", 0); // constrained baseline: CAVLC, no B
  av_opt_set(c->priv_data, "preset", lowPerformance ? "ultrafast" : "veryfast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  // SPS and PPS ride in front of every key frame, so a receiver can join late.
  av_opt_set(c->priv_data, "x264-params", "repeat-headers=1:annexb=1", 0);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    qWarning("H264: Unable to create H264 session");
    avcodec_free_context(&c);
    return;
  }
  d->ctx = c;
  d->frame = av_frame_alloc();
  d->frame->format = AV_PIX_FMT_YUV420P;
  d->frame->width = width_;
  d->frame->height = height_;
  av_frame_get_buffer(d->frame, 0);
  d->pkt = av_packet_alloc();
}

H264ShareEncoder::~H264ShareEncoder() { qDebug("finishVideoEncode"); }

bool H264ShareEncoder::isOpen() const { return d->ctx != nullptr; }

std::vector<EncodedVideoFrame> H264ShareEncoder::encode(const uint8_t *bgra, int srcWidth, int srcHeight,
                                                        int stride, int64_t ptsUs) {
  if (!d->ctx || !bgra || srcWidth <= 0 || srcHeight <= 0)
    return {};
  if (!d->sws || d->swsW != srcWidth || d->swsH != srcHeight) {
    sws_freeContext(d->sws);
    d->sws = sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_BGRA, width_, height_, AV_PIX_FMT_YUV420P,
                            SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    d->swsW = srcWidth;
    d->swsH = srcHeight;
  }
  if (!d->sws || av_frame_make_writable(d->frame) < 0)
    return {};
  const uint8_t *src[1] = {bgra};
  const int srcStride[1] = {stride};
  sws_scale(d->sws, src, srcStride, 0, srcHeight, d->frame->data, d->frame->linesize);
  d->frame->pts = ptsUs;
  if (avcodec_send_frame(d->ctx, d->frame) < 0)
    return {};
  return drainVideo(d->ctx, d->pkt);
}

struct AacShareEncoder::Impl {
  AVCodecContext *ctx = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *pkt = nullptr;
  int64_t pts = 0;
  SwrContext *swr = nullptr;
  int swrRate = 0;
  AVAudioFifo *fifo = nullptr;
  ~Impl() {
    swr_free(&swr);
    if (fifo)
      av_audio_fifo_free(fifo);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

AacShareEncoder::AacShareEncoder(int channels) : d(std::make_unique<Impl>()), channels_(channels) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec || channels < 1 || channels > 2) {
    qWarning("setup audio encoder result: %d", -1);
    return;
  }
  AVCodecContext *c = avcodec_alloc_context3(codec);
  c->sample_rate = kSampleRate;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = kBitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  av_channel_layout_default(&c->ch_layout, channels);
  c->time_base = AVRational{1, kSampleRate};
  if (avcodec_open2(c, codec, nullptr) < 0) {
    qWarning("setup audio encoder result: %d", -1);
    avcodec_free_context(&c);
    return;
  }
  d->ctx = c;
  d->frame = av_frame_alloc();
  d->frame->format = AV_SAMPLE_FMT_FLTP;
  d->frame->nb_samples = kFrameSamples;
  d->frame->sample_rate = kSampleRate;
  av_channel_layout_copy(&d->frame->ch_layout, &c->ch_layout);
  av_frame_get_buffer(d->frame, 0);
  d->pkt = av_packet_alloc();
}

AacShareEncoder::~AacShareEncoder() { qDebug("finishAudioEncode"); }

bool AacShareEncoder::isOpen() const { return d->ctx != nullptr; }

std::vector<std::vector<uint8_t>> AacShareEncoder::encode(const int16_t *interleaved) {
  std::vector<std::vector<uint8_t>> out;
  if (!d->ctx || !interleaved || av_frame_make_writable(d->frame) < 0)
    return out;
  for (int ch = 0; ch < channels_; ++ch) {
    float *plane = reinterpret_cast<float *>(d->frame->data[ch]);
    for (int i = 0; i < kFrameSamples; ++i)
      plane[i] = float(interleaved[i * channels_ + ch]) / 32768.0f;
  }
  sendFrame(out);
  return out;
}

void AacShareEncoder::sendFrame(std::vector<std::vector<uint8_t>> &out) {
  d->frame->pts = d->pts;
  d->pts += kFrameSamples;
  if (avcodec_send_frame(d->ctx, d->frame) < 0)
    return;
  while (avcodec_receive_packet(d->ctx, d->pkt) == 0) {
    out.emplace_back(d->pkt->data, d->pkt->data + d->pkt->size);
    av_packet_unref(d->pkt);
  }
}

std::vector<std::vector<uint8_t>> AacShareEncoder::encodeCaptured(const float *interleaved, int frames,
                                                                  int inRate) {
  std::vector<std::vector<uint8_t>> out;
  if (!d->ctx || !interleaved || frames <= 0 || inRate <= 0)
    return out;
  if (!d->swr || d->swrRate != inRate) {
    // A new capture rate starts a new resampler; what the old one held is dropped.
    swr_free(&d->swr);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels_);
    if (swr_alloc_set_opts2(&d->swr, &layout, AV_SAMPLE_FMT_FLTP, kSampleRate, &layout, AV_SAMPLE_FMT_FLT,
                            inRate, 0, nullptr) < 0 ||
        swr_init(d->swr) < 0) {
      qWarning("setup audio resampler result: %d", -1);
      swr_free(&d->swr);
      return out;
    }
    d->swrRate = inRate;
    if (!d->fifo)
      d->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels_, kFrameSamples * 4);
    if (!d->fifo)
      return out;
  }
  const int room = swr_get_out_samples(d->swr, frames);
  if (room <= 0)
    return out;
  uint8_t **planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, channels_, room, AV_SAMPLE_FMT_FLTP, 0) < 0)
    return out;
  const uint8_t *in[] = {reinterpret_cast<const uint8_t *>(interleaved)};
  const int got = swr_convert(d->swr, planes, room, in, frames);
  if (got > 0)
    av_audio_fifo_write(d->fifo, reinterpret_cast<void **>(planes), got);
  av_freep(&planes[0]);
  av_freep(&planes);
  while (av_audio_fifo_size(d->fifo) >= kFrameSamples) {
    if (av_frame_make_writable(d->frame) < 0)
      break;
    av_audio_fifo_read(d->fifo, reinterpret_cast<void **>(d->frame->data), kFrameSamples);
    sendFrame(out);
  }
  return out;
}
