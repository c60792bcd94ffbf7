// The preview widget's picture modes: what the gallery composer, the
// dual-camera pass-through and the keystone sender make of the stored frame.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "GLWidget.h"

namespace {

constexpr int W = GLWidget::ModeWidth;
constexpr int H = GLWidget::ModeHeight;

// A frame of one colour (bytes A R G B).
QByteArray uniformFrame(uchar r, uchar g, uchar b) {
  QByteArray frame(GLWidget::ModeFrameBytes, Qt::Uninitialized);
  for (int i = 0; i < frame.size(); i += 4) {
    frame[i] = char(255);
    frame[i + 1] = char(r);
    frame[i + 2] = char(g);
    frame[i + 3] = char(b);
  }
  return frame;
}

void store(GLWidget &widget, const QByteArray &frame) {
  widget.setFrame(W, H, GLWidget::Frame, frame.size(), reinterpret_cast<const uchar *>(frame.constData()));
}

// Red, green and blue of one pixel of a picture.
QList<int> pixel(const QByteArray &picture, int x, int y) {
  const auto *p = reinterpret_cast<const uchar *>(picture.constData()) + (y * W + x) * 4;
  return {p[1], p[2], p[3]};
}

QList<QRect> heads(int n) {
  QList<QRect> rects;
  for (int i = 0; i < n; ++i)
    rects << QRect(100 + 200 * i, 300, 80, 90);
  return rects;
}

const QList<int> kBlack{0, 0, 0};
const QList<int> kWhite{255, 255, 255};
const QList<int> kColour{200, 100, 50};

} // namespace

TEST(GalleryComposer, HeadTilesBesideTheMainViewUntilEightPeople) {
  GLWidget widget;
  store(widget, uniformFrame(200, 100, 50));

  widget.updateGalleryRects({ChannelRects{1, heads(3)}, ChannelRects{0, heads(3)}}, 1, 0);
  ASSERT_EQ(widget.tileRects().size(), 1);
  EXPECT_EQ(widget.tileRects().first().rects.size(), 3);
  QByteArray picture = widget.composeGalleryPicture();
  ASSERT_EQ(picture.size(), GLWidget::ModeFrameBytes);
  EXPECT_EQ(pixel(picture, 100, 100), kColour) << "first tile";
  EXPECT_EQ(pixel(picture, 720, 540), kColour) << "main view at (0, 270, 1440, 810)";
  EXPECT_EQ(pixel(picture, 1600, 600), kBlack) << "nothing right of the main view";
  EXPECT_EQ(pixel(picture, 1500, 100), kBlack) << "no fourth tile";

  widget.updateGalleryRects({ChannelRects{0, heads(8)}}, 1, 0);
  picture = widget.composeGalleryPicture();
  EXPECT_EQ(pixel(picture, 1600, 400), kColour) << "second row of the grid";
  EXPECT_EQ(pixel(picture, 720, 900), kBlack) << "no main view with eight people";

  // No rectangles for the shown channel: the 75 % view on black.
  widget.updateGalleryRects({ChannelRects{3, heads(2)}}, 1, 0);
  EXPECT_TRUE(widget.tileRects().isEmpty());
  picture = widget.composeGalleryPicture();
  EXPECT_EQ(pixel(picture, 720, 540), kColour);
  EXPECT_EQ(pixel(picture, 720, 100), kBlack);
  EXPECT_EQ(pixel(picture, 1600, 540), kBlack);
}

TEST(GalleryComposer, BodyTilesAreOutlinedAndNoBodiesSendTheFrame) {
  GLWidget widget;
  const QByteArray frame = uniformFrame(200, 100, 50);
  store(widget, frame);
  widget.updateGalleryRects({ChannelRects{2, {QRect(800, 200, 300, 700)}}}, 2, 2);
  // One body: an 864 x 1080 tile at (528, 3), outlined in white.
  ASSERT_EQ(widget.tileRects().first().rects, (QList<QRect>{QRect(528, 3, 864, 1080)}));
  const QByteArray picture = widget.composeGalleryPicture();
  EXPECT_EQ(pixel(picture, 960, 540), kColour);
  EXPECT_EQ(pixel(picture, 529, 540), kWhite);
  EXPECT_EQ(pixel(picture, 100, 540), kBlack);

  widget.updateGalleryRects({}, 2, 2);
  EXPECT_EQ(widget.composeGalleryPicture(), frame);
}

TEST(GalleryComposer, OnlyFullSizeFramesAreComposed) {
  GLWidget widget;
  EXPECT_TRUE(widget.composeGalleryPicture().isEmpty()) << "nothing stored yet";
  const QByteArray small(1280 * 720 * 4, char(90));
  widget.setFrame(1280, 720, GLWidget::Frame, small.size(), reinterpret_cast<const uchar *>(small.constData()));
  EXPECT_TRUE(widget.composeGalleryPicture().isEmpty());

  // Stopping the gallery forgets its rectangles.
  store(widget, uniformFrame(1, 2, 3));
  widget.updateGalleryRects({ChannelRects{0, heads(2)}}, 1, 0);
  widget.setGalleryTimerRunning(true);
  widget.setGalleryTimerRunning(false);
  EXPECT_TRUE(widget.sourceRects().isEmpty());
  EXPECT_TRUE(widget.tileRects().isEmpty());
}

TEST(PictureSenders, DualCameraPassesOneCameraAndKeystoneCorrects) {
  GLWidget widget;
  QSignalSpy sent(&widget, &GLWidget::virtualCameraFrame);

  // Nothing stored yet: neither sender sends.
  widget.setZav2Mode(1);
  widget.handleZAV2Image();
  widget.onUpdateImage();
  EXPECT_EQ(sent.size(), 0);

  const QByteArray frame = uniformFrame(200, 100, 50);
  store(widget, frame);
  widget.handleZAV2Image();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.takeFirst().at(0).toByteArray(), frame);
  widget.setZav2Mode(2);
  widget.handleZAV2Image();
  EXPECT_EQ(sent.size(), 0) << "the dual layout is composed elsewhere";

  // The default polygon: the corrected area fills the width between black bands.
  widget.setZezVertices({{660, 390}, {1260, 390}, {1260, 690}, {660, 690}}, false);
  widget.onUpdateImage();
  ASSERT_EQ(sent.size(), 1);
  const QByteArray corrected = sent.takeFirst().at(0).toByteArray();
  EXPECT_EQ(pixel(corrected, 960, 30), kBlack);
  EXPECT_EQ(pixel(corrected, 960, 540), kColour);
  EXPECT_EQ(pixel(corrected, 960, 1050), kBlack);

  // Vertices beyond the frame are clamped into it.
  widget.setZezVertices({{-50, -50}, {2500, 0}, {2500, 1500}, {0, 1500}}, false);
  EXPECT_EQ(widget.zezVertices(), (QList<QPoint>{{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}}));
}
