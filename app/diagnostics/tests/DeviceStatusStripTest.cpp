// The device status strip: icons and lines by model, written as SVG.
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "UiDeviceStatusForm.h"

namespace {

struct StripCase {
  const char *name;
  int speakerphoneSlots, microphoneSlots, speakerphones, microphones;
  QStringList icons;
  int firstSpeakerX; // -1: none
};

void PrintTo(const StripCase &c, std::ostream *os) { *os << c.name; }

class DeviceStatusStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(DeviceStatusStrip, DrawsTheModelsIconsIntoTheSvg) {
  const StripCase &c = GetParam();
  UiDeviceStatusForm form;
  DeviceStatusInfo info;
  info.deviceName = c.name;
  info.speakerphoneSlots = c.speakerphoneSlots;
  info.microphoneSlots = c.microphoneSlots;
  info.speakerphoneCount = c.speakerphones;
  info.microphoneCount = c.microphones;
  const QString path = form.getDeviceStatusSvg(info);
  ASSERT_TRUE(path.endsWith("/device.svg"));
  EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::WriteGroup | QFile::WriteOther), 0)
      << "only this user writes the folder";
  EXPECT_EQ(form.iconNames(), c.icons);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray svg = file.readAll();
  EXPECT_TRUE(svg.contains("<title>" + QByteArray(c.name) + "</title>"));
  for (const QString &icon : c.icons)
    EXPECT_TRUE(svg.contains(icon.toUtf8())) << icon.toStdString();
  // Connected lines are white, the others dark grey.
  if (c.speakerphones > 0) {
    EXPECT_TRUE(svg.contains("#ffffff"));
  }
  if (c.speakerphoneSlots > c.speakerphones) {
    EXPECT_TRUE(svg.contains("#282828"));
  }

  int firstSpeakerX = -1;
  for (QLabel *label : form.findChildren<QLabel *>())
    if (label->styleSheet().contains("ID_SPEAKER") && (firstSpeakerX < 0 || label->x() < firstSpeakerX))
      firstSpeakerX = label->x();
  EXPECT_EQ(firstSpeakerX, c.firstSpeakerX);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DeviceStatusStrip,
    ::testing::Values(
        StripCase{"RH61 Pro3", 3, 0, 1, 0, {"ID_RH61Pro3", "ID_SPEAKER", "ID_SPEAKER_un", "ID_SPEAKER_un"}, 468},
        StripCase{"TL46 Pro (2)", 1, 2, 1, 0, {"ID_TL46Pro", "ID_SPEAKER", "ID_MIC_un", "ID_MIC_un"}, 743},
        StripCase{"TL21", 1, 1, 1, 1, {"ID_TL21", "ID_SPEAKER", "ID_SQAURE_MIC"}, 468},
        StripCase{"ZIVU63", 2, 0, 2, 0, {"ID_SPEAKER", "ID_SPEAKER"}, 468},
        StripCase{"tl46 pro", 0, 0, 0, 0, {}, -1}));

// The served SVG carries its icons: rendered, each icon's square holds more
// than the strip's dark ground.
TEST(DeviceStatusPicture, TheServedPictureShowsItsIcons) {
  UiDeviceStatusForm form;
  DeviceStatusInfo info;
  info.deviceName = "TL46 Pro (2)";
  info.speakerphoneSlots = 1;
  info.microphoneSlots = 2;
  info.speakerphoneCount = 1;
  info.microphoneCount = 1;
  QSvgRenderer svg(form.getDeviceStatusSvg(info));
  ASSERT_TRUE(svg.isValid());
  QImage picture(form.size(), QImage::Format_ARGB32);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  svg.render(&painter);
  painter.end();
  const auto drawn = [&](const QRect &square) {
    int pixels = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
      for (int x = square.left(); x <= square.right(); ++x)
        pixels += qGray(picture.pixel(x, y)) > 40;
    return pixels;
  };
  // The product, the speakerphone, a connected and a missing microphone.
  for (const QRect &square : {QRect(468, 326, 160, 160), QRect(743, 326, 160, 160), QRect(743, 609, 160, 160),
                              QRect(1018, 609, 160, 160)})
    EXPECT_GT(drawn(square), 300) << square.x() << "," << square.y();
  EXPECT_EQ(drawn(QRect(60, 60, 100, 100)), 0) << "the ground stays dark";
}

} // namespace
