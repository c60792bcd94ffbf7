#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The share's encoders on FFmpeg: H.264 Constrained Baseline for the screen
// (Annex-B, SPS and PPS in front of every key frame) and AAC-LC at 44.1 kHz
// for its sound (raw access units, no ADTS).

struct EncodedVideoFrame {
  std::vector<uint8_t> data; // one Annex-B access unit
  bool key = false;
  int64_t ptsUs = 0;
};

class H264ShareEncoder {
public:
  // lowPerformance: key frames every 140 instead of 25, a third of the bit rate.
  H264ShareEncoder(int width, int height, bool lowPerformance);
  ~H264ShareEncoder();
  H264ShareEncoder(const H264ShareEncoder &) = delete;
  H264ShareEncoder &operator=(const H264ShareEncoder &) = delete;

  bool isOpen() const;
  int width() const { return width_; }
  int height() const { return height_; }
  // Scales a BGRA picture of any size to the encoder's and encodes it. Returns
  // the frames that came out (zero or one with the zero-latency set-up).
  std::vector<EncodedVideoFrame> encode(const uint8_t *bgra, int srcWidth, int srcHeight,
                                        int stride, int64_t ptsUs);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
  int width_, height_;
};

class AacShareEncoder {
public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kBitRate = 64000;
  static constexpr int kFrameSamples = 1024;

  explicit AacShareEncoder(int channels);
  ~AacShareEncoder();
  AacShareEncoder(const AacShareEncoder &) = delete;
  AacShareEncoder &operator=(const AacShareEncoder &) = delete;

  bool isOpen() const;
  int channels() const { return channels_; }
  // One block of kFrameSamples interleaved signed 16-bit samples per channel;
  // returns the raw access units that came out.
  std::vector<std::vector<uint8_t>> encode(const int16_t *interleaved);
  // Captured sound of any rate: frames of interleaved float samples (one per
  // channel) at inRate, resampled to 44.1 kHz; returns the access units of
  // every whole 1024-sample block now available, the rest waits for more.
  std::vector<std::vector<uint8_t>> encodeCaptured(const float *interleaved, int frames, int inRate);

private:
  void sendFrame(std::vector<std::vector<uint8_t>> &out);

  struct Impl;
  std::unique_ptr<Impl> d;
  int channels_;
};
