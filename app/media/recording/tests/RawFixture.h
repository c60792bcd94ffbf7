#pragma once

// Generated raw recordings for the recorder's tests and benchmark: H.264
// pictures made with libx264 and 32 kHz mono PCM, in the raw recording file
// form (block header "AVI0" with codec entries, frame records 00 55 AA FF).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace rawfixture {

inline void put32(QByteArray &b, quint32 v) {
  for (int s = 24; s >= 0; s -= 8)
    b.append(char((v >> s) & 0xFF));
}

// count pictures of width x height; picture i has a plain luma of lumaOf(i)
// with a moving bar, so every picture differs.
inline QVector<QByteArray> h264Pictures(int count, int width, int height,
                                        const char *preset = "ultrafast") {
  QVector<QByteArray> out;
  const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext *c = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!c)
    return out;
  c->width = width;
  c->height = height;
  c->time_base = AVRational{1, 25};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->max_b_frames = 0;
  c->gop_size = 25;
  c->thread_count = 1;
  av_opt_set(c->priv_data, "preset", preset, 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return out;
  }
  AVFrame *f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  av_frame_get_buffer(f, 32);
  AVPacket *p = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(c, p) == 0) {
      out.append(QByteArray(reinterpret_cast<const char *>(p->data), p->size));
      av_packet_unref(p);
    }
  };
  for (int i = 0; i < count; ++i) {
    av_frame_make_writable(f);
    const int bar = (i * 8) % width;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        f->data[0][y * f->linesize[0] + x] = (x >= bar && x < bar + 16) ? 235 : 120;
    for (int y = 0; y < height / 2; ++y) {
      memset(f->data[1] + y * f->linesize[1], 100, width / 2);
      memset(f->data[2] + y * f->linesize[2], 150, width / 2);
    }
    f->pts = i;
    avcodec_send_frame(c, f);
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

struct Writer {
  QByteArray bytes;

  // A block header at timestamp ts, with H.264 (code 54) on the given channels.
  void block(quint32 ts, quint32 baseSeconds, QVector<int> channels = {0}) {
    QByteArray r;
    r.append("AVI0", 4);
    const int entries = channels.size();
    put32(r, quint32(32 + 32 * entries - 18)); // N: the record is N + 18 bytes
    put32(r, 0);
    put32(r, ts);
    r.append(2, '\0');
    put32(r, baseSeconds);
    put32(r, 0);
    r.append(6, '\0'); // valid length, set by finish() in the first header
    for (int ch : channels) {
      QByteArray e(32, '\0');
      memcpy(e.data(), "CODC", 4);
      e[4] = char(ch == 2 ? 2 : 0);
      e[5] = 0;
      e[6] = 54;
      e[7] = char(ch == 2 ? 0 : ch);
      r.append(e);
    }
    bytes.append(r);
  }
  void frame(int kind, int channel, quint32 ts, const QByteArray &payload) {
    QByteArray r;
    r.append(char(0x00)).append(char(0x55)).append(char(0xAA)).append(char(0xFF));
    r.append(char(kind)).append('\0');
    put32(r, ts);
    put32(r, quint32(payload.size()));
    r.append('\0').append(char(channel)).append(2, '\0');
    r.append(payload);
    bytes.append(r);
  }
  void video(int channel, quint32 ts, const QByteArray &picture) { frame(0, channel, ts, picture); }
  void audio(quint32 ts, const QByteArray &pcm) { frame(1, 0, ts, pcm); }
  void raw(const QByteArray &b) { bytes.append(b); }
  bool save(const QString &path) {
    // The first header carries the valid length of the whole file.
    const quint64 n = quint64(bytes.size());
    if (bytes.size() >= 32 && bytes.startsWith("AVI0"))
      for (int i = 0; i < 6; ++i)
        bytes[26 + i] = char((n >> (8 * (5 - i))) & 0xFF);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
};

// 40 ms of a 440 Hz tone at 32 kHz, mono 16-bit.
inline QByteArray tone40ms(int index) {
  QByteArray pcm(1280 * 2, '\0');
  auto *s = reinterpret_cast<qint16 *>(pcm.data());
  for (int i = 0; i < 1280; ++i)
    s[i] = qint16(8000 * std::sin(2 * M_PI * 440 * (index * 1280 + i) / 32000.0));
  return pcm;
}

// seconds of pictures at 25 per second with their sound, starting at clock
// timestamp ts0 and base time baseSeconds.
inline bool makeRecording(const QString &path, int seconds, int width, int height,
                          quint32 ts0 = 5000, quint32 baseSeconds = 1700000000) {
  const QVector<QByteArray> pictures = h264Pictures(seconds * 25, width, height);
  if (pictures.size() != seconds * 25)
    return false;
  Writer w;
  w.block(ts0, baseSeconds);
  for (int i = 0; i < pictures.size(); ++i) {
    w.audio(ts0 + i * 40, tone40ms(i));
    w.video(0, ts0 + i * 40, pictures[i]);
  }
  return w.save(path);
}

} // namespace rawfixture
