#pragma once

// JPEG encoding and scaling of camera frames: 32-bit camera frames with
// libjpeg-turbo, NV12 and planar YUV with FFmpeg. Each helper
// returns 0 on success and -1 on failure (a one-line reason goes to
// standard output). Destination buffers are bounded by dstCapacity: a
// result that would not fit is a failure, never an overrun.

// NV12 (luma plane, then the interleaved chroma plane right behind it, both
// srcStride wide) to planar YUV 4:2:0 of dstWidth x dstHeight; *dstStride
// receives the luma row length of the result.
int scaleFrame(const unsigned char *src, unsigned char *dst, int dstCapacity, int srcWidth,
               int srcHeight, int srcStride, int dstWidth, int dstHeight, int *dstStride);

// Planar YUV 4:2:0 (Y of height x lumaStride bytes, then the two quarter-size
// chroma planes) to one JPEG in dst; *length receives its size.
int encodeJpegFromYuv(const unsigned char *src, int *length, int width, int height,
                      int lumaStride, unsigned char *dst, int dstCapacity);

// Packed 32-bit ARGB rows of bytesPerRow bytes to one JPEG in dst; *length
// receives its size.
int encodeJpeg(const unsigned char *src, int *length, int width, int height, int bytesPerRow,
               unsigned char *dst, int dstCapacity);
