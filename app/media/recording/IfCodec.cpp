#include "IfCodec.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QVector>
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "PlaceholderPictures.inc"

Q_LOGGING_CATEGORY(lcCodec, "vuri.media.recording")

namespace {

constexpr int kBitRate = 4194304;
constexpr quint64 kSlotMs = 40;

QMutex presetLock;
QString presetValue = QStringLiteral("veryslow");

// Layout positions on the canvas.
const QRect kPositions[6] = {
    QRect(0, 120, 640, 480), QRect(640, 120, 640, 480), QRect(0, 0, 1280, 720),
    QRect(0, 0, 960, 720),   QRect(960, 0, 320, 240),   QRect(960, 480, 320, 240),
};

// Per mode: channel mask, then the position of channels 0, 1 and 2 (-1 = hidden).
const int kModes[14][4] = {
    {1, 2, -1, -1}, {2, -1, 2, -1}, {4, -1, -1, 2}, {3, 0, 1, -1}, {3, 3, 4, -1},
    {3, 4, 3, -1},  {5, 0, -1, 1},  {5, 4, -1, 3},  {5, 3, -1, 4}, {6, -1, 0, 1},
    {6, -1, 3, 4},  {7, 4, 5, 3},   {7, 5, 3, 4},   {7, 3, 5, 4},
};

QString errorText(int error) {
  char buffer[256] = {};
  av_strerror(error, buffer, 255);
  return QString::fromLocal8Bit(buffer);
}

AVFrame *allocPicture(int width, int height) {
  AVFrame *frame = av_frame_alloc();
  if (!frame)
    return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 32) < 0)
    av_frame_free(&frame);
  return frame;
}

} // namespace

IfCodec::IfCodec(int layoutMode, const QString &outputName, QObject *parent)
    : QObject(parent), outputName(outputName), mode(layoutMode),
      overlay(Width, OverlayHeight, QImage::Format_RGB888), preset(videoPreset()) {
  qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");
}

IfCodec::~IfCodec() {
  {
    QMutexLocker lock(&canvasLock);
    clearChannels();
    av_frame_free(&canvas);
  }
  closeOutput();
  swr_free(&resampler);
}

void IfCodec::setVideoPreset(const QString &value) {
  QMutexLocker lock(&presetLock);
  presetValue = value;
}

QString IfCodec::videoPreset() {
  QMutexLocker lock(&presetLock);
  return presetValue;
}

void IfCodec::logError(const char *what, int error) {
  qCWarning(lcCodec) << what << errorText(error);
}

// ---------------------------------------------------------------- output

bool IfCodec::init() {
  // A live recording opens its output as it starts; the loader's call
  // then finds it ready.
  if (outputOpen)
    return true;
  {
    QMutexLocker lock(&canvasLock);
    clearChannels();
    if (!canvas)
      canvas = allocPicture(Width, Height);
    if (!canvas) {
      qCWarning(lcCodec) << "Alloc Frame fail.";
      emit sendComplete(COMPLETE_FRAME_ERROR);
      return false;
    }
    paintBlack(QRect(0, 0, Width, Height));
    firstTime = latestTime = lastEmitted = 0;
    emittedOnce = false;
  }
  // The PCM audio of a raw recording is already in the stream's format; its
  // decoder only has to exist.
  if (!avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE)) {
    qCWarning(lcCodec) << "Could not find audio decoder.";
    emit sendComplete(COMPLETE_DECODER_MISSING);
    return false;
  }
  applyLayoutMode();
  return openOutput();
}

bool IfCodec::openOutput() {
  QMutexLocker lock(&outputLock);
  if (outputOpen)
    return true;
  const QByteArray name = QFile::encodeName(outputName);
  if (avformat_alloc_output_context2(&format, nullptr, nullptr, name.constData()) < 0 || !format) {
    qCWarning(lcCodec) << "Alloc File Error." << outputName;
    format = nullptr;
    emit sendComplete(COMPLETE_OUTPUT_ERROR);
    return false;
  }
  interleaved = qstrncmp(format->oformat->name, "avi", 3) != 0;
  if (!openAudioEncoder() || !openVideoEncoder()) {
    closeLocked();
    return false;
  }
  int ret = avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE);
  if (ret < 0) {
    logError("Open File Error.", ret);
    closeLocked();
    emit sendComplete(COMPLETE_OUTPUT_ERROR);
    return false;
  }
  ret = avformat_write_header(format, nullptr);
  if (ret < 0) {
    logError("Write Header Error.", ret);
    closeLocked();
    emit sendComplete(COMPLETE_OUTPUT_ERROR);
    return false;
  }
  lastIndex = -1;
  audioBytes = 0;
  packetCounter = 0;
  encodeBase = 0;
  failedWrite = false;
  encodedCount = 0;
  outputOpen = true;
  return true;
}

bool IfCodec::openAudioEncoder() {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (!codec) {
    qCWarning(lcCodec) << "Could not find audio encoder.";
    emit sendComplete(COMPLETE_ENCODER_MISSING);
    return false;
  }
  audioEncoder = avcodec_alloc_context3(codec);
  audioStream = audioEncoder ? avformat_new_stream(format, nullptr) : nullptr;
  if (!audioStream) {
    qCWarning(lcCodec) << "Could not alloc audio encode stream.";
    emit sendComplete(COMPLETE_STREAM_ERROR);
    return false;
  }
  audioEncoder->sample_fmt = AV_SAMPLE_FMT_S16;
  audioEncoder->sample_rate = sampleRate;
  audioEncoder->bit_rate = 256000;
  av_channel_layout_default(&audioEncoder->ch_layout, channelCount);
  audioEncoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // One tick per sample frame, whatever the channel count, so that audio
  // keeps pace with the pictures.
  audioEncoder->time_base = AVRational{1, sampleRate};
  if (format->oformat->flags & AVFMT_GLOBALHEADER)
    audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int ret = avcodec_open2(audioEncoder, codec, nullptr);
  if (ret < 0) {
    logError("Could not open audio encoder.", ret);
    emit sendComplete(COMPLETE_ENCODER_OPEN);
    return false;
  }
  avcodec_parameters_from_context(audioStream->codecpar, audioEncoder);
  audioStream->time_base = audioEncoder->time_base;
  return true;
}

bool IfCodec::openVideoEncoder() {
  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  if (!codec)
    codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) {
    qCWarning(lcCodec) << "Could not find video encoder.";
    emit sendComplete(COMPLETE_ENCODER_MISSING);
    return false;
  }
  videoEncoder = avcodec_alloc_context3(codec);
  videoStream = videoEncoder ? avformat_new_stream(format, nullptr) : nullptr;
  if (!videoStream) {
    qCWarning(lcCodec) << "Could not alloc video encode stream.";
    emit sendComplete(COMPLETE_STREAM_ERROR);
    return false;
  }
  AVCodecContext *c = videoEncoder;
  c->codec_id = AV_CODEC_ID_H264;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->bit_rate = kBitRate;
  c->bit_rate_tolerance = kBitRate;
  c->width = Width;
  c->height = Height;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->max_b_frames = 0;
  c->gop_size = 25;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->refs = 1;
  c->thread_count = 0;
  c->rc_max_rate = kBitRate;
  c->rc_min_rate = kBitRate;
  c->qmin = 1;
  c->qmax = 31;
  c->max_qdiff = 30;
  c->rc_buffer_size = kBitRate;
  c->rc_initial_buffer_occupancy = 3145728;
  c->profile = FF_PROFILE_H264_BASELINE;
  if (format->oformat->flags & AVFMT_GLOBALHEADER)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", preset.toLatin1().constData(), 0);
  AVDictionary *options = nullptr;
  const int ret = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (ret < 0) {
    logError("Could not open video encoder.", ret);
    emit sendComplete(COMPLETE_ENCODER_OPEN);
    return false;
  }
  avcodec_parameters_from_context(videoStream->codecpar, c);
  videoStream->time_base = c->time_base;
  return true;
}

void IfCodec::closeOutput() {
  QMutexLocker lock(&outputLock);
  closeLocked();
}

void IfCodec::closeLocked() {
  outputOpen = false;
  avcodec_free_context(&videoEncoder);
  avcodec_free_context(&audioEncoder);
  if (format) {
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
      avio_closep(&format->pb);
    avformat_free_context(format);
    format = nullptr;
  }
  audioStream = videoStream = nullptr;
}

bool IfCodec::writeLocked(AVPacket *packet, bool useInterleaving) {
  if (packet) {
    if (videoStream && packet->stream_index == videoStream->index) {
      // Every picture lasts one slot; without it the muxer cuts the last one.
      if (packet->duration <= 0)
        packet->duration = 1;
      av_packet_rescale_ts(packet, videoEncoder->time_base, videoStream->time_base);
    } else if (audioStream && packet->stream_index == audioStream->index)
      av_packet_rescale_ts(packet, audioEncoder->time_base, audioStream->time_base);
  }
  const int ret = useInterleaving ? av_interleaved_write_frame(format, packet)
                                  : av_write_frame(format, packet);
  return ret >= 0;
}

void IfCodec::flushEncoderLocked(AVCodecContext *context, AVStream *stream) {
  int ret = avcodec_send_frame(context, nullptr);
  if (ret < 0) {
    qCWarning(lcCodec) << "send frame fail=" << ret;
    return;
  }
  AVPacket *packet = av_packet_alloc();
  while (packet) {
    ret = avcodec_receive_packet(context, packet);
    if (ret < 0) {
      if (ret != AVERROR_EOF)
        qCWarning(lcCodec) << "receive packet fail=" << ret;
      break;
    }
    packet->stream_index = stream->index;
    const bool written = writeLocked(packet, interleaved);
    av_packet_unref(packet);
    if (!written)
      break;
  }
  av_packet_free(&packet);
}

void IfCodec::waitWriteEnd() {
  QMutexLocker lock(&outputLock);
  if (!outputOpen)
    return;
  finishLocked();
}

void IfCodec::finishLocked() {
  // Closed first, so no thread writes into a finished file.
  outputOpen = false;
  flushEncoderLocked(videoEncoder, videoStream);
  flushEncoderLocked(audioEncoder, audioStream);
  int ret = interleaved ? av_interleaved_write_frame(format, nullptr) : av_write_frame(format, nullptr);
  if (ret < 0)
    logError("av_write_frame failed.", ret);
  ret = av_write_trailer(format);
  if (ret < 0)
    logError("av_write_trailer failed.", ret);
  ret = avio_closep(&format->pb);
  if (ret < 0)
    logError("avio_close failed.", ret);
  qCInfo(lcCodec) << "waitWriteEnd" << firstTime << latestTime;
}

void IfCodec::writeAudio(quint64, const unsigned char *data, int size, int channels,
                         int rate) {
  if (!data || size <= 0 || !outputOpen || channels < 1 || channels > 8 || rate < 1000 ||
      rate > 384000)
    return;
  AVPacket *packet = nullptr;
  {
    QMutexLocker lock(&outputLock);
    if (!outputOpen)
      return;
    if (channels != channelCount || rate != sampleRate) {
      // Sound of another format is converted to the stream's; the file keeps
      // what it already holds.
      if (!resampler || resamplerChannels != channels || resamplerRate != rate) {
        swr_free(&resampler);
        AVChannelLayout in, out;
        av_channel_layout_default(&in, channels);
        av_channel_layout_default(&out, channelCount);
        if (swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, sampleRate, &in,
                                AV_SAMPLE_FMT_S16, rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
          qCWarning(lcCodec) << "reset audio channels" << channels << "sample_rate" << rate
                             << "cannot be converted";
          swr_free(&resampler);
          return;
        }
        qCInfo(lcCodec) << "reset audio channels" << channels << "sample_rate" << rate;
        resamplerChannels = channels;
        resamplerRate = rate;
      }
      const int inSamples = size / (2 * channels);
      const int outCapacity = swr_get_out_samples(resampler, inSamples);
      if (outCapacity <= 0)
        return;
      resampled.resize(outCapacity * 2 * channelCount);
      auto *out = reinterpret_cast<uint8_t *>(resampled.data());
      const uint8_t *in = data;
      const int produced = swr_convert(resampler, &out, outCapacity, &in, inSamples);
      if (produced <= 0)
        return;
      data = out;
      size = produced * 2 * channelCount;
    }
    const int frameBytes = 2 * channelCount;
    size -= size % frameBytes;
    if (size <= 0)
      return;
    packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, size) < 0) {
      av_packet_free(&packet);
      return;
    }
    memcpy(packet->data, data, size);
    packet->pts = packet->dts = audioBytes / frameBytes;
    packet->duration = size / frameBytes;
    packet->stream_index = audioStream->index;
    audioBytes += size;
  }
  emit sendWriteFrame(packet);
}

bool IfCodec::encodeVideo(AVFrame *picture, quint64 time) {
  if (!picture)
    return false;
  AVPacket *packet = nullptr;
  {
    QMutexLocker lock(&outputLock);
    if (!outputOpen) {
      av_frame_free(&picture);
      return false;
    }
    qint64 index = 0;
    if (encodeBase == 0)
      encodeBase = time;
    else
      index = time >= encodeBase ? static_cast<qint64>((time - encodeBase) / kSlotMs) : -1;
    // The muxer refuses times that do not increase: a picture of a slot
    // already encoded is dropped.
    if (index <= lastIndex || index > INT32_MAX) {
      av_frame_free(&picture);
      return false;
    }
    lastIndex = static_cast<int>(index);
    picture->pts = index;
    int ret = avcodec_send_frame(videoEncoder, picture);
    av_frame_free(&picture);
    if (ret < 0) {
      qCWarning(lcCodec) << QStringLiteral("encode failed, ret=%1, frame=%2").arg(ret).arg(index);
      return false;
    }
    packet = av_packet_alloc();
    ret = packet ? avcodec_receive_packet(videoEncoder, packet) : AVERROR(ENOMEM);
    if (ret < 0) {
      if (ret != AVERROR(EAGAIN))
        qCWarning(lcCodec) << QStringLiteral("encode failed, ret=%1, frame=%2").arg(ret).arg(index);
      av_packet_free(&packet);
      return false;
    }
    packet->stream_index = videoStream->index;
    ++encodedCount;
  }
  emit sendWriteFrame(packet);
  return true;
}

bool IfCodec::writePacket(AVPacket *packet) {
  if (!packet)
    return false;
  bool written = false;
  bool report = false;
  {
    QMutexLocker lock(&outputLock);
    if (outputOpen) {
      bool flush = false;
      if (packetCounter < 251) {
        ++packetCounter;
      } else {
        packetCounter = 0;
        flush = true;
      }
      written = writeLocked(packet, interleaved);
      if (written && flush)
        written = (interleaved ? av_interleaved_write_frame(format, nullptr)
                               : av_write_frame(format, nullptr)) >= 0;
      if (!written) {
        qCWarning(lcCodec) << "Write Frame Error." << (flush ? "true" : "false");
        // One report per failure: the owner ends the recording on it.
        report = !failedWrite;
        failedWrite = true;
      }
    }
  }
  av_packet_free(&packet);
  if (report)
    emit sendComplete(COMPLETE_WRITE_ERROR);
  return written;
}

// ---------------------------------------------------------------- compositor

QRect IfCodec::positionRect(int position) {
  return position >= 0 && position < 6 ? kPositions[position] : QRect();
}

QRect IfCodec::fitRect(const QRect &r, int sw, int sh) {
  if (sw <= 0 || sh <= 0 || r.isEmpty())
    return QRect();
  const qint64 ratio = qint64(r.width()) * sh * 100 / (qint64(r.height()) * sw);
  if (ratio == 100)
    return r;
  if (ratio > 100) {
    const int dw = int(qint64(r.height()) * sw / sh / 4 * 4);
    return QRect((r.x() + (r.width() - dw) / 2) & ~1, r.y(), dw, r.height());
  }
  const int dh = int(qint64(r.width()) * sh / sw / 4 * 4);
  return QRect(r.x(), (r.y() + (r.height() - dh) / 2) & ~1, r.width(), dh);
}

int IfCodec::layoutMode() const {
  QMutexLocker lock(&canvasLock);
  return mode;
}

void IfCodec::onResetLayout(int newMode) {
  {
    QMutexLocker lock(&canvasLock);
    if (canvas)
      paintBlack(QRect(0, 0, Width, Height));
    mode = newMode;
  }
  applyLayoutMode();
}

void IfCodec::applyLayoutMode() {
  QMutexLocker lock(&canvasLock);
  quint32 newMask = 0;
  for (int c = 0; c < 3; ++c)
    channels[c].position = -1;
  if (mode >= 0 && mode < 14) {
    newMask = static_cast<quint32>(kModes[mode][0]);
    for (int c = 0; c < 3; ++c)
      channels[c].position = kModes[mode][c + 1];
  }
  mask = newMask;
  for (QRect &g : lastGeometry)
    g = QRect();
  // Placeholders are fitted to a position: a new layout fits them again.
  for (Placeholder &p : placeholders)
    av_frame_free(&p.scaled);
}

void IfCodec::closeDecoder(Channel &channel) {
  avcodec_free_context(&channel.decoder);
  channel.codecId = 0;
}

void IfCodec::clearChannels() {
  for (Channel &c : channels) {
    closeDecoder(c);
    av_frame_free(&c.scaled);
    sws_freeContext(c.scaler);
    c.scaler = nullptr;
  }
  for (Placeholder &p : placeholders)
    av_frame_free(&p.scaled);
}

bool IfCodec::hasVideoDecoder(int channel) const {
  QMutexLocker lock(&canvasLock);
  return channel >= 0 && channel < 3 && channels[channel].decoder;
}

void IfCodec::setVideoDecoder(int channel, int code) {
  if (channel < 0 || channel > 2 || code == 51)
    return;
  if (code == 52 || code == 53)
    openVideoDecoder(channel, AV_CODEC_ID_H263);
  else if (code == 54)
    openVideoDecoder(channel, AV_CODEC_ID_H264);
  else
    openVideoDecoder(channel, 0);
}

bool IfCodec::openVideoDecoder(int channel, int codecId) {
  if (channel < 0 || channel > 2)
    return false;
  QMutexLocker lock(&canvasLock);
  Channel &ch = channels[channel];
  if (ch.codecId == codecId && (codecId == 0 || ch.decoder))
    return true;
  closeDecoder(ch);
  if (codecId == 0)
    return true;
  const AVCodec *codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
  if (!codec) {
    qCWarning(lcCodec) << "Could not find video decoder.";
    emit sendComplete(COMPLETE_DECODER_MISSING);
    return false;
  }
  ch.decoder = avcodec_alloc_context3(codec);
  if (!ch.decoder) {
    emit sendComplete(COMPLETE_FRAME_ERROR);
    return false;
  }
  ch.decoder->flags2 |= AV_CODEC_FLAG2_CHUNKS;
  ch.decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
    // Slice threads only: frame threads would hand each picture back late,
    // under the time of a later one.
    ch.decoder->thread_count = 0;
    ch.decoder->thread_type = FF_THREAD_SLICE;
  }
  if (avcodec_open2(ch.decoder, codec, nullptr) < 0) {
    qCWarning(lcCodec) << "Could not open video decoder.";
    avcodec_free_context(&ch.decoder);
    emit sendComplete(COMPLETE_DECODER_OPEN);
    return false;
  }
  ch.codecId = codecId;
  qCInfo(lcCodec) << "openVideoDecoder" << channel << codecId;
  return true;
}

void IfCodec::paintBlack(const QRect &rect) {
  const QRect r = rect.intersected(QRect(0, 0, Width, Height));
  if (!canvas || r.isEmpty())
    return;
  for (int y = r.top(); y <= r.bottom(); ++y)
    memset(canvas->data[0] + y * canvas->linesize[0] + r.x(), 16, r.width());
  for (int y = r.top() / 2; y <= r.bottom() / 2; ++y) {
    memset(canvas->data[1] + y * canvas->linesize[1] + r.x() / 2, 128, r.width() / 2);
    memset(canvas->data[2] + y * canvas->linesize[2] + r.x() / 2, 128, r.width() / 2);
  }
}

void IfCodec::copyToCanvas(const AVFrame *scaled, int dx, int dy) {
  if (!canvas || !scaled)
    return;
  const int w = std::min(scaled->width, Width - dx);
  const int h = std::min(scaled->height, Height - dy);
  if (w <= 0 || h <= 0 || dx < 0 || dy < 0)
    return;
  for (int i = 0; i < h; ++i) {
    memcpy(canvas->data[0] + (dy + i) * canvas->linesize[0] + dx,
           scaled->data[0] + i * scaled->linesize[0], w);
    if (i % 2 == 0) {
      const int cy = (dy + i) / 2;
      for (int p = 1; p <= 2; ++p)
        memcpy(canvas->data[p] + cy * canvas->linesize[p] + dx / 2,
               scaled->data[p] + (i / 2) * scaled->linesize[p], w / 2);
    }
  }
}

void IfCodec::drawOverlay(quint64 time) {
  const QString text = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time))
                           .toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
  if (text == overlayText && !overlayLuma.isEmpty())
    return;
  overlayText = text;
  overlay.fill(Qt::black);
  {
    QPainter painter(&overlay);
    QFont font(QStringLiteral("Arial"), 16, 87, false);
    QPainterPath path;
    path.addText(10, 40, font, text);
    painter.setBrush(QBrush(QColor(64, 64, 64), Qt::SolidPattern));
    painter.setPen(QPen(QBrush(Qt::white), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(path);
  }
  overlayLuma.resize(Width * OverlayHeight);
  for (int y = 0; y < OverlayHeight; ++y) {
    const uchar *line = overlay.constScanLine(y);
    for (int x = 0; x < Width; ++x) {
      const uchar *px = line + x * 3;
      int luma = static_cast<int>(0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]);
      if (luma != 0)
        luma = std::min(255, std::max(20, luma));
      overlayLuma[y * Width + x] = static_cast<char>(luma);
    }
  }
}

void IfCodec::emitStamped(quint64 time) {
  // Called with canvasLock held; the copy is handed on after the lock is
  // released (see flushPending below).
  AVFrame *copy = allocPicture(Width, Height);
  if (!copy || av_frame_copy(copy, canvas) < 0) {
    av_frame_free(&copy);
    qCWarning(lcCodec) << "Alloc Frame fail.";
    emit sendComplete(COMPLETE_FRAME_ERROR);
    return;
  }
  drawOverlay(time);
  const auto *luma = reinterpret_cast<const uchar *>(overlayLuma.constData());
  for (int y = 0; y < OverlayHeight; ++y) {
    uchar *row = copy->data[0] + y * copy->linesize[0];
    const uchar *src = luma + y * Width;
    for (int x = 0; x < Width; ++x)
      if (src[x])
        row[x] = src[x];
  }
  copy->pts = 0;
  pending.append(qMakePair(copy, time));
}

void IfCodec::flushPending(QVector<QPair<AVFrame *, quint64>> &out) {
  out.swap(pending);
  pending.clear();
}

void IfCodec::handOn(QVector<QPair<AVFrame *, quint64>> &out) {
  for (auto &p : out)
    emit sendEncodeFrame(p.first, p.second);
  out.clear();
}

void IfCodec::gapFill(quint64 time) {
  if (lastEmitted < latestTime && time >= firstTime &&
      (latestTime - firstTime) / kSlotMs < (time - firstTime) / kSlotMs) {
    lastEmitted += kSlotMs;
    emitStamped(lastEmitted);
  }
}

bool IfCodec::place(int c, int sw, int sh, int pixelFormat, const uint8_t *const data[],
                    const int lines[]) {
  Channel &ch = channels[c];
  const int position = ch.position;
  const QRect r = positionRect(position);
  const QRect fit = fitRect(r, sw, sh);
  if (fit.isEmpty())
    return false;
  const QRect geometry(fit.x(), fit.y(), sw, sh);
  if (geometry != lastGeometry[position] || !ch.scaled || !ch.scaler ||
      ch.scaled->width != fit.width() || ch.scaled->height != fit.height() ||
      ch.sourceFormat != pixelFormat) {
    paintBlack(r);
    lastGeometry[position] = geometry;
    av_frame_free(&ch.scaled);
    sws_freeContext(ch.scaler);
    ch.scaler = nullptr;
    ch.scaled = allocPicture(fit.width(), fit.height());
    if (!ch.scaled) {
      qCWarning(lcCodec) << "Alloc Frame fail.";
      emit sendComplete(COMPLETE_FRAME_ERROR);
      return false;
    }
    ch.scaler = sws_getContext(sw, sh, static_cast<AVPixelFormat>(pixelFormat), fit.width(),
                               fit.height(), AV_PIX_FMT_YUV420P, SWS_SPLINE, nullptr, nullptr,
                               nullptr);
    ch.sourceFormat = pixelFormat;
    if (!ch.scaler) {
      av_frame_free(&ch.scaled);
      return false;
    }
  }
  sws_scale(ch.scaler, data, lines, 0, sh, ch.scaled->data, ch.scaled->linesize);
  copyToCanvas(ch.scaled, fit.x(), fit.y());
  return true;
}

bool IfCodec::emitAfter(quint64 time) {
  if (time > latestTime)
    latestTime = time;
  if (emittedOnce && (latestTime - firstTime) / kSlotMs == (lastEmitted - firstTime) / kSlotMs)
    return false;
  lastEmitted = latestTime;
  emittedOnce = true;
  emitStamped(lastEmitted);
  return true;
}

bool IfCodec::displayRawVideo(int channel, quint64 time, const unsigned char *yuyv, int width,
                              int height) {
  QVector<QPair<AVFrame *, quint64>> out;
  bool emitted = false;
  {
    QMutexLocker lock(&canvasLock);
    if (channel < 0 || channel > 2 || !(mask.load() & (1u << channel)) || !outputOpen || !canvas)
      return false;
    if (yuyv && (width <= 0 || height <= 0 || width > 8192 || height > 8192))
      return false;
    gapFill(time);
    if (!yuyv) {
      qCWarning(lcCodec) << "Frame null.";
      emit sendComplete(COMPLETE_FRAME_ERROR);
    } else {
      if (firstTime == 0)
        firstTime = time;
      const uint8_t *planes[4] = {yuyv, nullptr, nullptr, nullptr};
      const int lines[4] = {2 * width, 0, 0, 0};
      if (place(channel, width, height, AV_PIX_FMT_YUYV422, planes, lines))
        emitted = emitAfter(time);
    }
    flushPending(out);
  }
  handOn(out);
  return emitted;
}

bool IfCodec::displayVideo(int channel, quint64 time, const unsigned char *data, int size) {
  QVector<QPair<AVFrame *, quint64>> out;
  bool emitted = false;
  {
    QMutexLocker lock(&canvasLock);
    if (channel < 0 || channel > 2 || !(mask.load() & (1u << channel)) || !outputOpen ||
        !canvas || !channels[channel].decoder || !data || size <= 0)
      return false;
    gapFill(time);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (!frame || !packet) {
      qCWarning(lcCodec) << "Alloc Frame fail.";
      emit sendComplete(COMPLETE_FRAME_ERROR);
    } else {
      packet->data = const_cast<uint8_t *>(data);
      packet->size = size;
      int ret = avcodec_send_packet(channels[channel].decoder, packet);
      if (ret < 0) {
        qCInfo(lcCodec) << "displayVideo" << "decode error, nRet=" << ret;
      } else {
        if (firstTime == 0)
          firstTime = time;
        ret = avcodec_receive_frame(channels[channel].decoder, frame);
        if (ret < 0) {
          qCInfo(lcCodec) << "displayVideo" << "decode wait, nRet=" << ret;
        } else if (frame->width > 0 && frame->height > 0 &&
                   place(channel, frame->width, frame->height, frame->format, frame->data,
                         frame->linesize)) {
          emitted = emitAfter(time);
        }
      }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    flushPending(out);
  }
  handOn(out);
  return emitted;
}

void IfCodec::displayBlankVideo(int channel) {
  QMutexLocker lock(&canvasLock);
  if (channel < 0 || channel > 2 || !(mask.load() & (1u << channel)) || !canvas)
    return;
  const int position = channels[channel].position;
  Placeholder &slot = placeholders[channel];
  if (!slot.scaled) {
    // A decoder of its own, so a channel's running stream is not disturbed.
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *decoded = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    bool ok = decoder && decoded && packet && avcodec_open2(decoder, codec, nullptr) >= 0;
    if (!ok) {
      qCWarning(lcCodec) << "Alloc Frame fail.";
      emit sendComplete(COMPLETE_FRAME_ERROR);
    } else {
      packet->data = const_cast<uint8_t *>(channel == 2 ? kPlaceholder2 : kPlaceholder0);
      packet->size = channel == 2 ? int(sizeof(kPlaceholder2)) : int(sizeof(kPlaceholder0));
      int ret = avcodec_send_packet(decoder, packet);
      if (ret >= 0)
        avcodec_send_packet(decoder, nullptr);
      if (ret < 0) {
        qCInfo(lcCodec) << "displayBlankVideo" << "decode error, nRet=" << ret;
        ok = false;
      } else if ((ret = avcodec_receive_frame(decoder, decoded)) < 0) {
        qCInfo(lcCodec) << "displayBlankVideo" << "decode wait, nRet=" << ret;
        ok = false;
      }
    }
    if (ok) {
      const QRect fit = fitRect(positionRect(position), decoded->width, decoded->height);
      slot.rect = fit;
      slot.scaled = fit.isEmpty() ? nullptr : allocPicture(fit.width(), fit.height());
      SwsContext *scaler =
          slot.scaled ? sws_getContext(decoded->width, decoded->height,
                                       static_cast<AVPixelFormat>(decoded->format), fit.width(),
                                       fit.height(), AV_PIX_FMT_YUV420P, SWS_SPLINE, nullptr,
                                       nullptr, nullptr)
                      : nullptr;
      if (scaler)
        sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height,
                  slot.scaled->data, slot.scaled->linesize);
      else
        av_frame_free(&slot.scaled);
      sws_freeContext(scaler);
    }
    av_packet_free(&packet);
    av_frame_free(&decoded);
    avcodec_free_context(&decoder);
    if (!slot.scaled)
      return;
  }
  if (position < 0)
    return;
  lastGeometry[position] = slot.rect;
  paintBlack(positionRect(position));
  copyToCanvas(slot.scaled, slot.rect.x(), slot.rect.y());
  qCInfo(lcCodec) << "displayBlankVideo" << "type=" << channel;
}

void IfCodec::displayTimestampFrame(quint64 time) {
  QVector<QPair<AVFrame *, quint64>> out;
  {
    QMutexLocker lock(&canvasLock);
    if (!canvas)
      return;
    if (firstTime == 0)
      firstTime = latestTime = time;
    else
      time = latestTime;
    lastEmitted = time;
    emittedOnce = true;
    emitStamped(time);
    flushPending(out);
  }
  handOn(out);
}

QByteArray IfCodec::canvasLuma() const {
  QMutexLocker lock(&canvasLock);
  QByteArray out;
  if (!canvas)
    return out;
  out.resize(Width * Height);
  for (int y = 0; y < Height; ++y)
    memcpy(out.data() + y * Width, canvas->data[0] + y * canvas->linesize[0], Width);
  return out;
}

QByteArray IfCodec::canvasChroma(int plane) const {
  QMutexLocker lock(&canvasLock);
  QByteArray out;
  if (!canvas || plane < 1 || plane > 2)
    return out;
  out.resize(Width / 2 * Height / 2);
  for (int y = 0; y < Height / 2; ++y)
    memcpy(out.data() + y * Width / 2, canvas->data[plane] + y * canvas->linesize[plane],
           Width / 2);
  return out;
}
