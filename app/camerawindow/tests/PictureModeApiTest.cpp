// The picture modes through the real web server on the simulated 1920 x 1080
// camera: keystone correction and the smart gallery answer their starts,
// and their pictures reach the MJPEG stream, where ffmpeg decodes them.
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "GLWidget.h"
#include "MjpegPictures.h"
#include "WebWorld.h"

namespace {

class PictureModeApi : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WebWorld::get(); }
  static QJsonObject json(const QByteArray &target) { return WebWorld::json(WebWorld::get().get(target)); }
};

} // namespace

TEST_F(PictureModeApi, GraphicsProbeAnswersForThisMachine) {
  CoreWorld &w = CoreWorld::get();
  const bool nvidia = QFileInfo::exists("/proc/driver/nvidia/version");
  const QString answer = w.ask(ZudAgent::CMD_ZEZ_SUPPORT, QString());
  if (!nvidia)
    EXPECT_EQ(answer, "KSCVGANotSupport");
  else
    EXPECT_TRUE(answer == "OK" || answer == "KSCVGANotSupport") << answer.toStdString();
}

TEST_F(PictureModeApi, KeystoneStreamCarriesCorrectedPictures) {
  if (!haveFfmpeg())
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  CoreWorld &w = CoreWorld::get();
  const QString serial = QLatin1String(CoreWorld::kCameraSerial);

  const QJsonObject started = json("/video?action=startksc");
  ASSERT_EQ(started["Reason"].toString(), "OK");
  const QString status = started["Value"].toString().isEmpty() ? started["Status"].toString()
                                                               : started["Value"].toString();
  ASSERT_TRUE(status.startsWith(serial + ",0,")) << status.toStdString();
  const QJsonArray vertices =
      QJsonDocument::fromJson(status.section(',', 2).toUtf8()).object()["Vertices"].toArray();
  ASSERT_EQ(vertices.size(), 4) << "the default polygon of a camera without one";
  EXPECT_EQ(vertices[0].toObject()["x"].toInt(), 660);
  EXPECT_EQ(w.camera->zezModeNumber(), 1);
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->previewWidget()->isZezTimerRunning(); }));

  ASSERT_EQ(json("/video?action=startkscstream&pushmode=1")["Reason"].toString(), "OK");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->isCompositeVideo(); }));
  const DecodedPicture picture = decodeOnePicture(w.agent->mjpegPort(0));
  ASSERT_EQ(picture.width, 1920);
  ASSERT_EQ(picture.height, 1080);
  ASSERT_EQ(picture.grey.size(), 1920 * 1080);
  // The default 600 x 300 polygon fills the width between 60-row black bands.
  EXPECT_LT(picture.mean(QRect(0, 0, 1920, 50)), 8.0);
  EXPECT_LT(picture.mean(QRect(0, 1030, 1920, 50)), 8.0);
  EXPECT_GT(picture.mean(QRect(0, 100, 1920, 880)), 20.0);

  // A polygon over the whole frame, applied through the settings action:
  // the stream's pictures fill the bands.
  const QByteArray whole = QUrl::toPercentEncoding(
      R"({"Vertices":[{"x":0,"y":0},{"x":1920,"y":0},{"x":1920,"y":1080},{"x":0,"y":1080}]})");
  // "OK" once applied, or "FAIL" where a loaded machine's executor answers
  // after the web's wait has ended: the pictures below tell it was applied.
  const QString applied = json("/setting?action=kscoutline&type=apply&vertices=" + whole)["Reason"].toString();
  EXPECT_TRUE(applied == "OK" || applied == "FAIL") << applied.toStdString();
  DecodedPicture corrected;
  EXPECT_TRUE(CoreWorld::waitFor(
      [&] {
        corrected = decodeOnePicture(w.agent->mjpegPort(0));
        return corrected.grey.size() == 1920 * 1080 && corrected.mean(QRect(0, 0, 1920, 50)) > 20.0 &&
               corrected.mean(QRect(0, 1030, 1920, 50)) > 20.0;
      },
      120000));

  json("/video?action=stopkscstream");
  json("/video?action=stopksc");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->zezModeNumber() == 0; }));
  EXPECT_FALSE(w.camera->isCompositeVideo());
  EXPECT_FALSE(w.camera->previewWidget()->isZezTimerRunning());
}

TEST_F(PictureModeApi, GalleryStreamCarriesTheComposedPicture) {
  if (!haveFfmpeg())
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  CoreWorld &w = CoreWorld::get();
  const QString serial = QLatin1String(CoreWorld::kCameraSerial);

  const QJsonObject started = json("/video?action=startsg");
  ASSERT_EQ(started["Reason"].toString(), "OK");
  const QString status = started["Value"].toString().isEmpty() ? started["Status"].toString()
                                                               : started["Value"].toString();
  EXPECT_EQ(status, serial + ",0") << "head gallery: the camera's layout reads 0";
  EXPECT_EQ(w.camera->galleryModeNumber(), 1);
  ASSERT_TRUE(w.camera->previewWidget()->isGalleryTimerRunning());

  ASSERT_EQ(json("/video?action=startsgstream&pushmode=1")["Reason"].toString(), "OK");
  const DecodedPicture picture = decodeOnePicture(w.agent->mjpegPort(0));
  ASSERT_EQ(picture.width, 1920);
  ASSERT_EQ(picture.height, 1080);
  ASSERT_EQ(picture.grey.size(), 1920 * 1080);
  // Nobody in the picture: the frame as the 75 % main view, black around it.
  EXPECT_LT(picture.mean(QRect(0, 0, 1920, 260)), 8.0);
  EXPECT_LT(picture.mean(QRect(1450, 280, 470, 790)), 8.0);
  EXPECT_GT(picture.mean(QRect(0, 280, 1430, 790)), 20.0);

  json("/video?action=stopsgstream");
  json("/video?action=stopsg");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->galleryModeNumber() == 0; }));
  EXPECT_FALSE(w.camera->previewWidget()->isGalleryTimerRunning());
}
