#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

// Where the tiles of a gallery picture go: one tile size, one origin per
// rectangle (in input order) and the rectangle of the main view.
struct ImageLayoutInfo {
  QSizeF tileSize;
  QList<QPointF> tileOrigins;
  QRectF mainViewRect;
};

// The crop and tiling maths of the smart gallery, in double precision over
// a frame of the given full size.
class CGRectExtension {
public:
  // A crop around a head rectangle with the frame's own aspect ratio, kept
  // inside the frame.
  static QRectF convert16x9(const QRectF &r, const QSizeF &full);
  // A 4:5 portrait crop around a body rectangle, kept inside the frame.
  static QRectF convert4x5(const QRectF &r, const QSizeF &full);
  // Head gallery: four columns with 3-pixel gaps; fewer than eight people
  // go along the top row and down the right-hand column, beside the main view.
  static ImageLayoutInfo handleHeadRectWithSmartPoints(const QList<QRectF> &rects, const QSizeF &full);
  // Body gallery: a centred grid of 4:5 tiles that fits the frame's width.
  static ImageLayoutInfo handleBodyRectWithBodyRect(const QList<QRectF> &rects, const QSizeF &full);
};

// The gallery rectangles in the order they are sent and tiled: left to right
// by their left edge, then top to bottom.
QList<QRect> sortGalleryRects(QList<QRect> rects);

// The coordinates dictionary of the virtual camera: {"head" | "body": [{"x",
// "y", "width", "height"} as decimal texts]}, "head" for gallery mode 1.
QJsonObject coordinatesDictionary(const QList<QRect> &sortedRects, int galleryMode);
