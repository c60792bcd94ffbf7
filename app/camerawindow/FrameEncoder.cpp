#include "FrameEncoder.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

int fail(const char *message) {
  if (message) {
    std::printf("%s\n", message);
    std::fflush(stdout);
  }
  return -1;
}

// Owners of the FFmpeg objects of one encoding, freed on every path.
struct Encoder {
  AVCodecContext *context = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  SwsContext *scaler = nullptr;
  ~Encoder() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

// Opens the MJPEG encoder for full-range YUV 4:2:0 at the given size.
int openEncoder(Encoder &e, int width, int height) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec)
    return fail("Codec not found.");
  e.context = avcodec_alloc_context3(codec);
  if (!e.context)
    return fail("Could not allocate codec context.");
  e.context->pix_fmt = AV_PIX_FMT_YUVJ420P;
  e.context->width = width;
  e.context->height = height;
  e.context->time_base = AVRational{1, 25};
  if (avcodec_open2(e.context, codec, nullptr) < 0)
    return fail("Could not open codec.");
  e.frame = av_frame_alloc();
  if (!e.frame)
    return fail("Could not allocate frame.");
  e.frame->format = AV_PIX_FMT_YUVJ420P;
  e.frame->width = width;
  e.frame->height = height;
  return 0;
}

// Sends the prepared frame and copies the one packet it gives into dst.
int encodeFrame(Encoder &e, int *length, unsigned char *dst, int dstCapacity) {
  e.packet = av_packet_alloc();
  if (!e.packet)
    return fail("Could not allocate packet.");
  if (avcodec_send_frame(e.context, e.frame) < 0)
    return fail("Error sending frame for encoding.");
  if (avcodec_receive_packet(e.context, e.packet) < 0)
    return fail("Error receiving encoded packet.");
  if (e.packet->size <= 0 || e.packet->size > dstCapacity)
    return fail("Encoded picture does not fit its buffer.");
  std::memcpy(dst, e.packet->data, static_cast<size_t>(e.packet->size));
  *length = e.packet->size;
  return 0;
}

bool validSize(int width, int height) { return width > 0 && height > 0 && width <= 8192 && height <= 8192; }

} // namespace

int scaleFrame(const unsigned char *src, unsigned char *dst, int dstCapacity, int srcWidth,
               int srcHeight, int srcStride, int dstWidth, int dstHeight, int *dstStride) {
  if (!src || !dst || !validSize(srcWidth, srcHeight) || !validSize(dstWidth, dstHeight) ||
      srcStride < srcWidth)
    return -1;
  const int needed = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, dstWidth, dstHeight, 1);
  if (needed < 0 || needed > dstCapacity)
    return fail("Scaled picture does not fit its buffer.");
  const uint8_t *srcPlanes[4] = {src, src + static_cast<size_t>(srcStride) * srcHeight, nullptr, nullptr};
  const int srcLines[4] = {srcStride, srcStride, 0, 0};
  // FFmpeg's converters may store with aligned vector writes: convert into
  // a buffer of its own and copy the planes out tightly packed.
  uint8_t *planes[4] = {};
  int lines[4] = {};
  if (av_image_alloc(planes, lines, dstWidth, dstHeight, AV_PIX_FMT_YUV420P, 32) < 0)
    return -1;
  SwsContext *scaler = sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_NV12, dstWidth, dstHeight,
                                      AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  const int rows = scaler ? sws_scale(scaler, srcPlanes, srcLines, 0, srcHeight, planes, lines) : -1;
  sws_freeContext(scaler);
  if (rows == dstHeight)
    av_image_copy_to_buffer(dst, dstCapacity, planes, lines, AV_PIX_FMT_YUV420P, dstWidth, dstHeight, 1);
  av_freep(&planes[0]);
  *dstStride = dstWidth;
  return rows == dstHeight ? 0 : -1;
}

int encodeJpegFromYuv(const unsigned char *src, int *length, int width, int height,
                      int lumaStride, unsigned char *dst, int dstCapacity) {
  if (!src || !dst || !validSize(width, height) || lumaStride < width)
    return -1;
  Encoder e;
  if (openEncoder(e, width, height) != 0)
    return -1;
  if (av_frame_get_buffer(e.frame, 32) < 0)
    return fail("Could not allocate frame buffer.");
  const size_t lumaSize = static_cast<size_t>(lumaStride) * height;
  const uint8_t *planes[4] = {src, src + lumaSize, src + lumaSize * 5 / 4, nullptr};
  const int lines[4] = {lumaStride, lumaStride / 2, lumaStride / 2, 0};
  av_image_copy(e.frame->data, e.frame->linesize, planes, lines, AV_PIX_FMT_YUV420P, width, height);
  return encodeFrame(e, length, dst, dstCapacity);
}

namespace {

// One compressor per thread, kept: making one costs more than a small frame.
class JpegCompressor {
public:
  ~JpegCompressor() {
    if (handle)
      tjDestroy(handle);
    tjFree(spare);
  }
  tjhandle get() {
    if (!handle)
      handle = tjInitCompress();
    return handle;
  }
  tjhandle handle = nullptr;
  // Output for destinations smaller than the worst case, grown on demand.
  unsigned char *spare = nullptr;
  unsigned long spareSize = 0;
};

thread_local JpegCompressor compressor;

} // namespace

int encodeJpeg(const unsigned char *src, int *length, int width, int height, int bytesPerRow,
               unsigned char *dst, int dstCapacity) {
  // A frame without pixels or with rows shorter than its width is refused
  // before the encoder reads past it.
  if (!src || !dst || !validSize(width, height) || bytesPerRow < width * 4)
    return -1;
  tjhandle handle = compressor.get();
  if (!handle)
    return fail("Could not initialize the JPEG compressor.");
  // Straight from the camera's 32-bit layout to 4:2:0 JPEG: no separate
  // colour conversion pass and no intermediate picture.
  constexpr int kQuality = 80;
  const unsigned long worst = tjBufSize(width, height, TJSAMP_420);
  const bool direct = static_cast<unsigned long>(dstCapacity) >= worst;
  unsigned char *out = direct ? dst : compressor.spare;
  unsigned long size = direct ? static_cast<unsigned long>(dstCapacity) : compressor.spareSize;
  const int flags = TJFLAG_FASTDCT | (direct ? TJFLAG_NOREALLOC : 0);
  if (tjCompress2(handle, src, width, bytesPerRow, height, TJPF_ARGB, &out, &size, TJSAMP_420,
                  kQuality, flags) != 0) {
    if (!direct && out != compressor.spare) {
      compressor.spare = out;
      compressor.spareSize = size;
    }
    std::printf("Error encoding the picture: %s\n", tjGetErrorStr2(handle));
    std::fflush(stdout);
    return -1;
  }
  if (!direct) {
    compressor.spare = out;
    compressor.spareSize = std::max(size, compressor.spareSize);
    if (size > static_cast<unsigned long>(dstCapacity))
      return fail("Encoded picture does not fit its buffer.");
    std::memcpy(dst, out, size);
  }
  *length = static_cast<int>(size);
  return 0;
}
