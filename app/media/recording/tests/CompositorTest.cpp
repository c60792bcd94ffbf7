// The frame compositor: layouts, fitting, emission slots and the overlay.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "IfCodec.h"

namespace {

struct Emitted {
  quint64 time;
  QByteArray luma; // Width x Height
};

// A codec with an open output in a temporary folder; every canvas copy it
// emits is kept (luma only) and freed.
class Compositor : public ::testing::Test {
protected:
  void SetUp() override {
    IfCodec::setVideoPreset(QStringLiteral("ultrafast"));
    ASSERT_TRUE(dir.isValid());
  }
  std::unique_ptr<IfCodec> make(int mode) {
    auto codec = std::make_unique<IfCodec>(mode, dir.filePath(QStringLiteral("c.mov")));
    QObject::connect(codec.get(), &IfCodec::sendEncodeFrame, codec.get(),
                     [this](AVFrame *f, qulonglong t) {
                       QByteArray luma(IfCodec::Width * IfCodec::Height, '\0');
                       for (int y = 0; y < IfCodec::Height; ++y)
                         memcpy(luma.data() + y * IfCodec::Width, f->data[0] + y * f->linesize[0],
                                IfCodec::Width);
                       emitted.push_back({t, luma});
                       av_frame_free(&f);
                     },
                     Qt::DirectConnection);
    EXPECT_TRUE(codec->init());
    return codec;
  }
  static QByteArray yuyv(int w, int h, uchar luma) {
    QByteArray b(w * h * 2, '\0');
    for (int i = 0; i < w * h; ++i) {
      b[2 * i] = char(luma);
      b[2 * i + 1] = char(128);
    }
    return b;
  }
  static int at(const QByteArray &luma, int x, int y) {
    return uchar(luma[y * IfCodec::Width + x]);
  }
  static const uchar *bytes(const QByteArray &b) { return reinterpret_cast<const uchar *>(b.constData()); }

  QTemporaryDir dir;
  std::vector<Emitted> emitted;
};

TEST_F(Compositor, FitsSourcesIntoRectangles) {
  struct Case {
    int position, sw, sh;
    QRect expected;
  } cases[] = {
      {2, 1280, 720, QRect(0, 0, 1280, 720)},
      {2, 640, 480, QRect(160, 0, 960, 720)},
      {0, 1920, 1080, QRect(0, 180, 640, 360)},
      {4, 640, 480, QRect(960, 0, 320, 240)},
      {3, 1280, 720, QRect(0, 90, 960, 540)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IfCodec::fitRect(IfCodec::positionRect(c.position), c.sw, c.sh), c.expected)
        << c.position << " " << c.sw << "x" << c.sh;
}

// Each channel gets a picture of its own brightness; a probe at the middle
// of each expected rectangle finds it, and a probe outside every shown
// rectangle finds black (16).
TEST_F(Compositor, LayoutModesPlaceEachChannelAtItsRectangle) {
  const uchar lumaOf[3] = {200, 120, 60};
  struct Case {
    int mode;
    QVector<QRect> where; // per channel; empty rect = not shown
    QPoint blackProbe;
  } cases[] = {
      {0, {QRect(0, 0, 1280, 720), {}, {}}, QPoint(-1, -1)},
      {2, {{}, {}, QRect(0, 0, 1280, 720)}, QPoint(-1, -1)},
      {3, {QRect(0, 120, 640, 480), QRect(640, 120, 640, 480), {}}, QPoint(640, 60)},
      {4, {QRect(0, 0, 960, 720), QRect(960, 0, 320, 240), {}}, QPoint(1100, 400)},
      {8, {QRect(0, 0, 960, 720), {}, QRect(960, 0, 320, 240)}, QPoint(1100, 600)},
      {11, {QRect(960, 0, 320, 240), QRect(960, 480, 320, 240), QRect(0, 0, 960, 720)},
       QPoint(1100, 360)},
      {13, {QRect(0, 0, 960, 720), QRect(960, 480, 320, 240), QRect(960, 0, 320, 240)},
       QPoint(1100, 360)},
      {99, {{}, {}, {}}, QPoint(640, 360)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    auto codec = make(c.mode);
    quint64 t = 1700000000000ULL;
    for (int ch = 0; ch < 3; ++ch) {
      const QByteArray pic = yuyv(1280, 720, lumaOf[ch]);
      codec->displayRawVideo(ch, t += 40, bytes(pic), 1280, 720);
    }
    const QByteArray luma = codec->canvasLuma();
    for (int ch = 0; ch < 3; ++ch) {
      if (c.where[ch].isEmpty())
        continue;
      const QPoint mid = c.where[ch].center();
      EXPECT_NEAR(at(luma, mid.x(), mid.y()), lumaOf[ch], 2) << "channel " << ch;
    }
    if (c.blackProbe.x() >= 0) {
      EXPECT_EQ(at(luma, c.blackProbe.x(), c.blackProbe.y()), 16);
    }
    if (c.mode == 99) {
      EXPECT_TRUE(emitted.empty());
    }
    EXPECT_EQ(codec->channelMask() == 0, c.mode == 99);
    emitted.clear();
  }
}

TEST_F(Compositor, LetterboxesA43PictureInTheFullCanvas) {
  auto codec = make(0);
  const QByteArray pic = yuyv(640, 480, 200);
  codec->displayRawVideo(0, 1700000000000ULL, bytes(pic), 640, 480);
  const QByteArray luma = codec->canvasLuma();
  EXPECT_EQ(at(luma, 100, 400), 16);
  EXPECT_NEAR(at(luma, 170, 400), 200, 2);
  EXPECT_NEAR(at(luma, 1110, 400), 200, 2);
  EXPECT_EQ(at(luma, 1130, 400), 16);
}

TEST_F(Compositor, EmitsOneCopyPerSlotAndFillsAGap) {
  auto codec = make(0);
  const QByteArray pic = yuyv(1280, 720, 150);
  const quint64 t0 = 1700000000000ULL;
  EXPECT_TRUE(codec->displayRawVideo(0, t0, bytes(pic), 1280, 720));
  EXPECT_FALSE(codec->displayRawVideo(0, t0 + 10, bytes(pic), 1280, 720));
  EXPECT_TRUE(codec->displayRawVideo(0, t0 + 110, bytes(pic), 1280, 720));
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].time, t0);
  EXPECT_EQ(emitted[1].time, t0 + 40);
  EXPECT_EQ(emitted[2].time, t0 + 110);
}

TEST_F(Compositor, OverlayWritesOnlyItsRowsAndNoDarkGreys) {
  auto codec = make(0);
  const QByteArray pic = yuyv(1280, 720, 90);
  codec->displayRawVideo(0, 1700000000000ULL, bytes(pic), 1280, 720);
  ASSERT_EQ(emitted.size(), 1u);
  const QByteArray &out = emitted[0].luma;
  const QByteArray canvas = codec->canvasLuma();
  int changed = 0;
  for (int y = 0; y < IfCodec::Height; ++y)
    for (int x = 0; x < IfCodec::Width; ++x) {
      const int o = at(out, x, y), c = at(canvas, x, y);
      if (o == c)
        continue;
      ASSERT_LT(y, IfCodec::OverlayHeight) << x << "," << y;
      ASSERT_GE(o, 20) << x << "," << y;
      ++changed;
    }
  EXPECT_GT(changed, 500); // the date and time are drawn
}

TEST_F(Compositor, PlaceholderFillsTheChannelsRectangleUntilAPictureArrives) {
  auto codec = make(4);
  codec->displayBlankVideo(1); // position 4: 320 x 240 at the top right
  QByteArray luma = codec->canvasLuma();
  int lit = 0;
  for (int y = 0; y < 240; y += 8)
    for (int x = 960; x < 1280; x += 8)
      lit += at(luma, x, y) != 16;
  EXPECT_GT(lit, 100);
  EXPECT_EQ(at(luma, 480, 360), 16); // channel 0's rectangle stays black
  EXPECT_TRUE(emitted.empty());      // a placeholder alone emits nothing
  const QByteArray pic = yuyv(320, 240, 222);
  codec->displayRawVideo(1, 1700000000000ULL, bytes(pic), 320, 240);
  luma = codec->canvasLuma();
  EXPECT_NEAR(at(luma, 1100, 100), 222, 2);
}

TEST_F(Compositor, IgnoresHiddenChannelsAndEmptyPictures) {
  auto codec = make(0);
  const QByteArray pic = yuyv(64, 48, 200);
  EXPECT_FALSE(codec->displayRawVideo(1, 1700000000000ULL, bytes(pic), 64, 48));
  EXPECT_FALSE(codec->displayRawVideo(3, 1700000000000ULL, bytes(pic), 64, 48));
  EXPECT_FALSE(codec->displayRawVideo(0, 1700000000000ULL, bytes(pic), 0, 48));
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(at(codec->canvasLuma(), 640, 360), 16);
}

} // namespace
