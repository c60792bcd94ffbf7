// JPEG encoding and scaling of camera frames.
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <vector>

#include "FrameEncoder.h"

namespace {

// ARGB rows with padding at the end of each row, as capture buffers have.
std::vector<unsigned char> argbFrame(int width, int height, int bytesPerRow, QColor color) {
  std::vector<unsigned char> frame(static_cast<size_t>(bytesPerRow) * height, 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char *p = &frame[static_cast<size_t>(y) * bytesPerRow + x * 4];
      p[0] = 0xFF;
      p[1] = static_cast<unsigned char>(color.red());
      p[2] = static_cast<unsigned char>(color.green());
      p[3] = static_cast<unsigned char>(color.blue());
    }
  return frame;
}

TEST(FrameEncoder, ArgbFrameBecomesAJpegOfItsSizeAndColour) {
  const int width = 64, height = 48, stride = width * 4 + 32;
  const auto frame = argbFrame(width, height, stride, QColor(200, 40, 30));
  std::vector<unsigned char> out(width * height * 4);
  int length = 0;
  ASSERT_EQ(encodeJpeg(frame.data(), &length, width, height, stride, out.data(), int(out.size())), 0);
  const QImage image = QImage::fromData(out.data(), length, "JPEG");
  ASSERT_EQ(image.size(), QSize(width, height));
  const QColor centre = image.pixelColor(32, 24);
  EXPECT_NEAR(centre.red(), 200, 12);
  EXPECT_NEAR(centre.green(), 40, 12);
  EXPECT_NEAR(centre.blue(), 30, 12);
}

TEST(FrameEncoder, RefusesFramesItCannotReadOrStore) {
  const int width = 32, height = 16;
  const auto frame = argbFrame(width, height, width * 4, Qt::white);
  std::vector<unsigned char> out(width * height * 4);
  struct Case {
    const char *what;
    const unsigned char *src;
    int width, height, bytesPerRow, capacity;
  } cases[] = {
      {"no pixels", nullptr, width, height, width * 4, int(out.size())},
      {"rows shorter than the width", frame.data(), width, height, width * 4 - 4, int(out.size())},
      {"no rows", frame.data(), width, 0, width * 4, int(out.size())},
      {"result larger than the buffer", frame.data(), width, height, width * 4, 16},
  };
  for (const Case &c : cases) {
    int length = -7;
    EXPECT_EQ(encodeJpeg(c.src, &length, c.width, c.height, c.bytesPerRow, out.data(), c.capacity), -1) << c.what;
    EXPECT_EQ(length, -7) << c.what;
  }
}

TEST(FrameEncoder, Nv12ScaledAndEncoded) {
  const int width = 128, height = 72;
  // Mid-grey luma, neutral chroma.
  std::vector<unsigned char> nv12(width * height * 3 / 2, 128);
  std::vector<unsigned char> yuv(64 * 36 * 3 / 2);
  int stride = 0;
  ASSERT_EQ(scaleFrame(nv12.data(), yuv.data(), int(yuv.size()), width, height, width, 64, 36, &stride), 0);
  EXPECT_EQ(stride, 64);
  EXPECT_EQ(scaleFrame(nv12.data(), yuv.data(), 100, width, height, width, 64, 36, &stride), -1)
      << "destination too small";

  std::vector<unsigned char> out(64 * 36 * 4);
  int length = 0;
  ASSERT_EQ(encodeJpegFromYuv(yuv.data(), &length, 64, 36, stride, out.data(), int(out.size())), 0);
  const QImage image = QImage::fromData(out.data(), length, "JPEG");
  ASSERT_EQ(image.size(), QSize(64, 36));
  EXPECT_NEAR(qGray(image.pixel(10, 10)), 128, 10);
}

} // namespace
