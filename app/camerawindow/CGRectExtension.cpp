#include "CGRectExtension.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kGap = 3.0;

// Integer truncation toward zero, as the body layout counts in whole pixels.
int cut(double value) { return static_cast<int>(value); }

} // namespace

QRectF CGRectExtension::convert16x9(const QRectF &r, const QSizeF &full) {
  const double W = full.width(), H = full.height();
  const double aspect = W / H;
  double cw = 1.5 * r.width();
  double ch = 1.5 * r.height();
  if (cw > aspect * ch) {
    ch = cw / aspect;
  } else if (aspect * ch < W) {
    cw = aspect * ch;
  } else {
    cw = W;
    ch = H;
  }
  double x = r.x() - cw / 3;
  double y = r.y() - r.height() / 4;
  if (x < 0)
    x = 0;
  else if (x + cw > W)
    x = W - cw;
  if (y < 0)
    y = 0;
  else if (y + ch > H)
    y = H - ch;
  return QRectF(x, y, cw, ch);
}

QRectF CGRectExtension::convert4x5(const QRectF &r, const QSizeF &full) {
  const double W = full.width(), H = full.height();
  const double ww = 1.1 * r.width();
  const double wh = 1.1 * r.height();
  double ch = std::min(H, wh);
  double cw = std::min(W, 0.8 * ch);
  while (cw < ww && ch + 10 <= H) {
    ch += 10;
    cw = 0.8 * ch;
  }
  double x = r.x() + (ww - cw) / 2;
  double y = r.y() + (wh - ch) / 2;
  x = x < 0 ? 0 : std::min(x, W - cw);
  y = y < 0 ? 0 : std::min(y, std::max(H - ch, 0.0));
  return QRectF(x, y, cw, ch);
}

ImageLayoutInfo CGRectExtension::handleHeadRectWithSmartPoints(const QList<QRectF> &rects,
                                                                const QSizeF &full) {
  const int n = rects.size();
  const int gaps = n >= 17 ? 4 : 3;
  const double tileWidth = (full.width() - 3 * kGap) / 4;
  const double tileHeight = (full.height() - kGap * gaps) / (gaps + 1);
  ImageLayoutInfo info;
  info.tileSize = QSizeF(tileWidth, tileHeight);
  int column = 0, row = 0;
  for (int i = 0; i < n; ++i) {
    info.tileOrigins << QPointF(column * (tileWidth + kGap), row * (tileHeight + kGap));
    if (++column > 3) {
      ++row;
      // With few people the further tiles go down the right-hand column.
      column = n < 8 ? 3 : 0;
    }
  }
  info.mainViewRect = QRectF(0, 0, 3 * tileWidth + 6, gaps * tileHeight + 6);
  return info;
}

ImageLayoutInfo CGRectExtension::handleBodyRectWithBodyRect(const QList<QRectF> &rects,
                                                             const QSizeF &full) {
  const int n = rects.size();
  int rows, columns;
  if (n < 4) {
    rows = 1;
    columns = n;
  } else if (n == 4) {
    rows = columns = 2;
  } else if (n < 8) {
    rows = 2;
    columns = (n + 1) / 2;
  } else {
    rows = (n + 3) / 4;
    columns = 4;
  }
  const int W = cut(full.width()), H = cut(full.height());
  int tileHeight = cut(full.height() - 3 * (rows - 1)) / rows;
  int tileWidth = cut(0.8 * tileHeight);
  int gridWidth = (tileWidth + 3) * columns - 3;
  while (gridWidth > W) {
    tileHeight = cut(tileHeight / 1.1);
    tileWidth = cut(0.8 * tileHeight);
    gridWidth = (tileWidth + 3) * columns - 3;
  }
  const int top = n == 3 ? H - tileHeight - (H - tileHeight) / 2 : 3;
  const int left = W / 2 - gridWidth / 2;
  ImageLayoutInfo info;
  info.tileSize = QSizeF(tileWidth, tileHeight);
  for (int i = 0; i < n; ++i) {
    const int column = columns > 0 ? i % columns : 0;
    const int row = columns > 0 ? i / columns : 0;
    info.tileOrigins << QPointF(left + column * (tileWidth + 3), top + row * (tileHeight + 3));
  }
  info.mainViewRect = QRectF();
  return info;
}

QList<QRect> sortGalleryRects(QList<QRect> rects) {
  std::stable_sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) {
    const float ax = static_cast<float>(a.x()), bx = static_cast<float>(b.x());
    if (ax != bx)
      return ax < bx;
    return static_cast<float>(a.y()) < static_cast<float>(b.y());
  });
  return rects;
}

QJsonObject coordinatesDictionary(const QList<QRect> &sortedRects, int galleryMode) {
  QJsonArray entries;
  for (const QRect &r : sortedRects)
    entries.append(QJsonObject{{QStringLiteral("x"), QString::asprintf("%d", r.x())},
                               {QStringLiteral("y"), QString::asprintf("%d", r.y())},
                               {QStringLiteral("width"), QString::asprintf("%d", r.width())},
                               {QStringLiteral("height"), QString::asprintf("%d", r.height())}});
  return QJsonObject{{galleryMode == 1 ? QStringLiteral("head") : QStringLiteral("body"), entries}};
}
