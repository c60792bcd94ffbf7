#include "DeviceStatusPicture.h"

#include "UiDiagnosticForm.h"

#include <QDir>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgGenerator>

namespace DeviceStatusPicture {

QString write(const DeviceStatusCounts &counts) {
  const QString path =
      QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).absoluteFilePath(QStringLiteral("device.svg"));
  const int icons = counts.speakerphoneSlots + counts.microphoneSlots;
  const int width = qMax(200, 40 + 30 * icons);
  QSvgGenerator svg;
  svg.setFileName(path);
  svg.setSize(QSize(width, 60));
  svg.setViewBox(QRect(0, 0, width, 60));
  svg.setTitle(counts.deviceName);
  QPainter painter;
  if (!painter.begin(&svg))
    return QString();
  painter.setPen(QColor(33, 33, 33));
  painter.drawText(QRect(10, 0, width - 20, 20), Qt::AlignLeft | Qt::AlignVCenter, counts.deviceName);
  // Speakerphones are squares, microphones circles; connected ones are filled.
  int x = 10;
  const auto icon = [&](bool connected, bool square) {
    painter.setBrush(connected ? QColor(33, 150, 83) : Qt::transparent);
    const QRect box(x, 28, 20, 20);
    square ? painter.drawRect(box) : painter.drawEllipse(box);
    x += 30;
  };
  for (int i = 0; i < counts.speakerphoneSlots; ++i)
    icon(i < counts.speakerphoneCount, true);
  for (int i = 0; i < counts.microphoneSlots; ++i)
    icon(i < counts.microphoneCount, false);
  painter.end();
  return path;
}

} // namespace DeviceStatusPicture
