// The picture-mode maths: gallery crops and tiles, the coordinates
// dictionary, the keystone warp and the auto-scan answers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>
#include <cstring>

#include "CGRectExtension.h"
#include "IfVZudProcess.h"
#include "MacOpenCVWrapper.h"

namespace {

const QSizeF kFull(1920, 1080);

QRect truncated(const QRectF &r) {
  return QRect(int(r.x()), int(r.y()), int(r.width()), int(r.height()));
}

QList<QRectF> people(int n) {
  QList<QRectF> rects;
  for (int i = 0; i < n; ++i)
    rects << QRectF(10 + 50 * i, 100, 40, 60);
  return rects;
}

QList<QPoint> origins(const ImageLayoutInfo &info) {
  QList<QPoint> points;
  for (const QPointF &p : info.tileOrigins)
    points << QPoint(int(p.x()), int(p.y()));
  return points;
}

} // namespace

TEST(GalleryCrop, SixteenByNineAroundHeads) {
  struct Case {
    QRectF head;
    QRect crop;
  } cases[] = {
      // 1.5 x the head, widened to 16:9, a third of the width to the left.
      {{900, 400, 100, 100}, {811, 375, 266, 150}},
      // Near the top-left corner the crop is pushed back inside the frame.
      {{10, 10, 200, 100}, {0, 0, 300, 168}},
      // Near the bottom-right corner likewise.
      {{1850, 1050, 60, 30}, {1820, 1029, 90, 50}},
      // A head as large as the frame gives the whole frame.
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(truncated(CGRectExtension::convert16x9(c.head, kFull)), c.crop) << c.head.x();
}

TEST(GalleryCrop, FourByFiveAroundBodies) {
  struct Case {
    QRectF body;
    QRect crop;
  } cases[] = {
      // 1.1 x the body, already wide enough at 4:5.
      {{800, 300, 200, 500}, {690, 300, 440, 550}},
      // A wide body: the height grows in steps of 10 until the 4:5 width
      // covers it (the sums in double precision land one step past 550).
      {{100, 100, 400, 200}, {96, 0, 448, 560}},
      // A body taller than the frame is cut to the frame's height.
      {{0, 0, 300, 1200}, {0, 0, 864, 1080}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(truncated(CGRectExtension::convert4x5(c.body, kFull)), c.crop) << c.body.x();
}

TEST(GalleryLayout, HeadTilesAlongTheTopAndDownTheRight) {
  const ImageLayoutInfo five = CGRectExtension::handleHeadRectWithSmartPoints(people(5), kFull);
  EXPECT_DOUBLE_EQ(five.tileSize.width(), 477.75);
  EXPECT_DOUBLE_EQ(five.tileSize.height(), 267.75);
  EXPECT_EQ(origins(five), (QList<QPoint>{{0, 0}, {480, 0}, {961, 0}, {1442, 0}, {1442, 270}}));
  EXPECT_EQ(truncated(five.mainViewRect), QRect(0, 0, 1439, 809));

  // Eight or more fill a grid of four columns.
  const ImageLayoutInfo eight = CGRectExtension::handleHeadRectWithSmartPoints(people(8), kFull);
  EXPECT_EQ(origins(eight).mid(4), (QList<QPoint>{{0, 270}, {480, 270}, {961, 270}, {1442, 270}}));

  // Seventeen need a fifth row of 213.6-pixel tiles.
  const ImageLayoutInfo seventeen = CGRectExtension::handleHeadRectWithSmartPoints(people(17), kFull);
  EXPECT_NEAR(seventeen.tileSize.height(), 213.6, 1e-9);
  EXPECT_EQ(origins(seventeen).last(), QPoint(0, 866));
}

TEST(GalleryLayout, BodyGridShrinksToFitTheWidth) {
  struct Case {
    int people;
    QSize tile;
    QList<QPoint> first;
  } cases[] = {
      {1, {864, 1080}, {{528, 3}}},
      // Four shrink steps: 1080, 981, 891, 809, 735.
      {3, {588, 735}, {{75, 173}, {666, 173}, {1257, 173}}},
      // Two rows of (1080 - 3) / 2 = 538.
      {4, {430, 538}, {{529, 3}, {962, 3}, {529, 544}, {962, 544}}},
      {5, {430, 538}, {{312, 3}, {745, 3}, {1178, 3}, {312, 544}}},
  };
  for (const Case &c : cases) {
    const ImageLayoutInfo info = CGRectExtension::handleBodyRectWithBodyRect(people(c.people), kFull);
    EXPECT_EQ(info.tileSize.toSize(), c.tile) << c.people;
    EXPECT_EQ(origins(info).mid(0, c.first.size()), c.first) << c.people;
    EXPECT_TRUE(info.mainViewRect.isNull());
  }
}

TEST(GalleryDictionary, SortedRectanglesAsDecimalTexts) {
  const QList<QRect> sorted = sortGalleryRects({QRect(900, 10, 50, 60), QRect(100, 500, 40, 41),
                                                QRect(100, 20, 30, 31)});
  EXPECT_EQ(sorted, (QList<QRect>{QRect(100, 20, 30, 31), QRect(100, 500, 40, 41), QRect(900, 10, 50, 60)}));

  const QJsonObject heads = coordinatesDictionary(sorted, 1);
  ASSERT_EQ(heads.keys(), QStringList{"head"});
  const QJsonObject first = heads["head"].toArray().first().toObject();
  EXPECT_EQ(first["x"].toString(), "100");
  EXPECT_EQ(first["width"].toString(), "30");
  EXPECT_EQ(first["height"].toString(), "31");
  EXPECT_EQ(coordinatesDictionary({}, 2), QJsonObject({{"body", QJsonArray()}}));
}

TEST(KeystoneWarp, PlacementKeepsTheExtentsAspect) {
  struct Case {
    int qw, qh;
    QRect placed;
  } cases[] = {
      {600, 300, {0, 60, 1920, 960}},   // the default polygon: black bands above and below
      {960, 1080, {480, 0, 960, 1080}}, // pillar-boxed
      {1920, 1080, {0, 0, 1920, 1080}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MacOpenCVWrapper::placement(1920, 1080, c.qw, c.qh), c.placed) << c.qw << "x" << c.qh;
}

namespace {

// A frame of bytes A R G B: dark grey outside, a white quadrilateral
// (a trapezoid as a camera sees a whiteboard from below) inside.
QVector<uchar> trapezoidFrame(int w, int h, const QList<QPoint> &quad) {
  QVector<uchar> frame(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Inside when left of no edge (corners in clockwise order).
      bool inside = true;
      for (int i = 0; i < 4; ++i) {
        const QPoint a = quad[i], b = quad[(i + 1) % 4];
        if ((b.x() - a.x()) * (y - a.y()) - (b.y() - a.y()) * (x - a.x()) < 0)
          inside = false;
      }
      uchar *p = &frame[(y * w + x) * 4];
      p[0] = 255;
      p[1] = p[2] = p[3] = inside ? 250 : 40;
    }
  return frame;
}

int valueAt(const QVector<uchar> &frame, int w, int x, int y) { return frame[(y * w + x) * 4 + 1]; }

} // namespace

TEST(KeystoneWarp, QuadrilateralComesOutRectangular) {
  const int w = 1920, h = 1080;
  const QList<QPoint> quad{{700, 300}, {1220, 300}, {1420, 800}, {500, 800}};
  QVector<uchar> frame = trapezoidFrame(w, h, quad);
  MacOpenCVWrapper *warper = MacOpenCVWrapper::sharedInstance();
  ASSERT_EQ(warper->doCorrectionWithFrameBuffer(frame.data(), w, h, quad), frame.data());
  EXPECT_FALSE(warper->isSkipbuffer());
  // Extent 720 x 500 is narrower than 16:9: full height, 1555 columns centred.
  const QRect placed = MacOpenCVWrapper::placement(w, h, 720, 500);
  ASSERT_EQ(placed, QRect(182, 0, 1555, 1080));
  // The board fills the corrected area up to its edges, corners included.
  for (const QPoint &p : {QPoint(placed.left() + 4, 4), QPoint(placed.right() - 4, 4),
                          QPoint(placed.left() + 4, h - 5), QPoint(placed.right() - 4, h - 5),
                          QPoint(w / 2, h / 2)})
    EXPECT_GT(valueAt(frame, w, p.x(), p.y()), 200) << p.x() << "," << p.y();
  // Left and right of it the bands are black.
  for (const QPoint &p : {QPoint(placed.left() - 3, h / 2), QPoint(placed.right() + 3, h / 2)})
    EXPECT_EQ(valueAt(frame, w, p.x(), p.y()), 0) << p.x();
}

TEST(KeystoneWarp, DefaultPolygonLeavesBlackBands) {
  const int w = 1920, h = 1080;
  QVector<uchar> frame(w * h * 4, 128);
  MacOpenCVWrapper::sharedInstance()->doCorrectionWithFrameBuffer(
      frame.data(), w, h, {{660, 390}, {1260, 390}, {1260, 690}, {660, 690}});
  // 60 black rows above and below; opaque (alpha first).
  for (int y : {0, 59, 1020, 1079}) {
    EXPECT_EQ(valueAt(frame, w, 960, y), 0) << y;
    EXPECT_EQ(frame[(y * w + 960) * 4], 255) << y;
  }
  for (int y : {60, 540, 1019})
    EXPECT_EQ(valueAt(frame, w, 960, y), 128) << y;
}

TEST(KeystoneWarp, UnusableQuadrilateralsLeaveTheFrame) {
  struct Case {
    QList<QPoint> vertices;
    bool skipped;
  } cases[] = {
      {{{900, 0}, {1000, 0}, {100, 500}, {0, 500}}, true}, // third vertex left of the first
      {{{0, 0}, {1920, 0}, {1920, 0}, {0, 0}}, true},      // no height
      {{{0, 0}, {100, 0}, {100, 100}}, false},             // three points
      {{{0, 0}, {9, 0}, {9, 9}, {0, 9}, {5, 5}}, false},   // five points
  };
  for (const Case &c : cases) {
    QVector<uchar> frame(64 * 36 * 4, 77);
    const QVector<uchar> before = frame;
    MacOpenCVWrapper::sharedInstance()->doCorrectionWithFrameBuffer(frame.data(), 64, 36, c.vertices);
    EXPECT_EQ(frame, before) << c.vertices.size();
    if (c.vertices.size() == 4) {
      EXPECT_EQ(MacOpenCVWrapper::sharedInstance()->isSkipbuffer(), c.skipped);
    }
  }
  EXPECT_TRUE(MacOpenCVWrapper::sharedInstance()->isOpened());
}

TEST(KeystoneAutoScan, StagesAnswerFromTheirVertices) {
  IfVZudProcess process;
  EXPECT_EQ(process.startDetector(), 3072);
  EXPECT_EQ(process.checkAutoscanVertices("Stage1"), 0) << "no stage yet";
  EXPECT_TRUE(process.vertices().isEmpty());

  const QList<QPoint> board{{10, 0}, {1900, 0}, {1900, 1070}, {10, 1070}};
  process.setVertices(board, 0);
  EXPECT_EQ(process.checkAutoscanVertices("stage1"), 0) << "names are exact";
  EXPECT_EQ(process.vertices(), board);

  // Repeated automatic starts keep four points: the full frame is no scan.
  process.setVertices(board, 1);
  process.setVertices(board, 1);
  EXPECT_EQ(process.checkAutoscanVertices("Stage2"), 0);
  EXPECT_EQ(process.vertices().size(), 4);
}
