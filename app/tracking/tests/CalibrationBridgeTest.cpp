#include <gtest/gtest.h>

#include <QByteArray>
#include <QSignalSpy>
#include <QStringList>

#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "ACSync.h"
#include "IfZivuCalibrationBridge.h"
#include "MarkerScene.h"
#include "qtwait.h"

namespace {

TEST(CalibrationBridge, StoppedAnswersFail) {
  IfZivuCalibrationBridge bridge;
  EXPECT_EQ(bridge.getACStatus(), "FAIL");
  EXPECT_EQ(bridge.getZivuEdge(), "FAIL");
  EXPECT_EQ(bridge.getACResult(), "FAIL");
  bridge.stopAC(); // only logs
}

// Starts the bridge's analyser and waits until it runs.
bool started(IfZivuCalibrationBridge &bridge) {
  bool running = false;
  bridge.startAC([&] { running = true; });
  return vuritest::waitFor([&] { return running; }, 30000) && bridge.analyser();
}

TEST(CalibrationBridge, RunningWithoutResultAnswersEmptyValues) {
  IfZivuCalibrationBridge bridge;
  ASSERT_TRUE(started(bridge));
  ACSync *const first = bridge.analyser();
  ASSERT_TRUE(started(bridge));
  EXPECT_EQ(bridge.analyser(), first) << "a start while one runs keeps the running analyser";
  // A frame that does not decode is dropped rather than converted.
  const QByteArray garbage("not a picture");
  bridge.sendVideoFrame(reinterpret_cast<const uchar *>(garbage.constData()),
                        static_cast<ulong>(garbage.size()));
  EXPECT_EQ(bridge.getACResult(), "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0,0,0");
  EXPECT_EQ(bridge.getACStatus(), "-1,256"); // no code found yet
  EXPECT_EQ(bridge.getZivuEdge(), "FAIL");
  bridge.stopAC();
  EXPECT_EQ(bridge.getACStatus(), "FAIL");
}

// The start and the stop answer later, on the caller's thread, in the order
// asked: a stop asked before the start has answered ends that start's
// analyser, and the answers go on as stopped until the next start runs.
TEST(CalibrationBridge, AStopAskedWhileTheStartIsUnderWayEndsItsAnalyser) {
  IfZivuCalibrationBridge bridge;
  QStringList answers;
  bridge.startAC([&] { answers << "started"; });
  bridge.stopAC([&] { answers << "stopped"; });
  EXPECT_TRUE(answers.isEmpty()) << "answered before the vision thread ran";
  ASSERT_TRUE(vuritest::waitFor([&] { return answers.size() == 2; }, 30000));
  EXPECT_EQ(answers, QStringList({"started", "stopped"}));
  EXPECT_EQ(bridge.analyser(), nullptr);
  EXPECT_EQ(bridge.getACStatus(), "FAIL");
  ASSERT_TRUE(started(bridge));
  EXPECT_EQ(bridge.getACStatus(), "-1,256");
}

// A ZIVU81 code (device order 4, orientation mark 1) on the wall, as the
// camera sends it: a JPEG.
struct Scene {
  scene::Marker marker{"Vuri ZIVU81+ desk 2", 160.8, 44.6, 4, 1};
  scene::Placement where{{960, 500}, 1100, 0, 0, 0};
  std::vector<cv::Point2d> corners;
  std::vector<uchar> jpeg;
  Scene() {
    cv::Mat frame = scene::background();
    corners = scene::paint(frame, marker, where, scene::logo());
    cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
  }
};

QStringList fields(const QString &text) { return text.split(QLatin1Char(',')); }

// The texts over the analyser's own view of a rendered code at a known
// camera position: the same numbers the analyser publishes, in the order
// and the notation the commands answer with.
TEST(CalibrationBridge, AnswersDescribeTheCodeTheAnalyserSees) {
  const Scene scene;
  const float pan = 10, tilt = 5, zoom = 2.5f;
  IfZivuCalibrationBridge bridge;
  bridge.setPTZ(pan, tilt, zoom);
  ASSERT_TRUE(started(bridge));
  ACSync *const analyser = bridge.analyser();
  QSignalSpy results(analyser, &ACSync::emitResult);
  // Frame 0 is never analysed; the first model code switches the analyser to
  // its geometry, the second frame is measured with it.
  const auto announced = [&](uint id) {
    for (const QList<QVariant> &args : results)
      if (args.at(0).toUInt() == id)
        return true;
    return false;
  };
  for (uint id = 0; id < 3; ++id) {
    bridge.sendVideoFrame(scene.jpeg.data(), static_cast<ulong>(scene.jpeg.size()));
    if (id == 0)
      continue;
    ASSERT_TRUE(vuritest::waitFor([&] { return announced(id); }, 30000)) << "frame " << id;
  }
  QCoreApplication::processEvents(); // the bridge takes the last result

  uint32_t reason = 0;
  const int32_t quality = analyser->GetCalQuality(zoom, reason);
  const QStringList status = fields(bridge.getACStatus());
  ASSERT_EQ(status.size(), 10) << status.join(',').toStdString();
  EXPECT_EQ(status[0].toInt(), quality);
  EXPECT_EQ(status[1].toUInt(), reason);
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d corner(status[2 + 2 * i].toInt(), status[3 + 2 * i].toInt());
    EXPECT_LT(cv::norm(corner - scene.corners[i]), 4.0) << "corner " << i;
  }

  PoseEstimate pose;
  EnvtPoints envt;
  ASSERT_TRUE(analyser->GetEnvtInfo(pose, envt));
  QStringList edge;
  for (const cv::Point2d &p : envt.Outline)
    edge << QString::number(int(std::floor(p.x + 0.5))) << QString::number(int(std::floor(p.y + 0.5)));
  EXPECT_EQ(bridge.getZivuEdge(), edge.join(','));

  ZiviriCoord c;
  ASSERT_TRUE(analyser->GetZiviriInfo(pan, tilt, zoom, c));
  const QStringList result = fields(bridge.getACResult());
  ASSERT_EQ(result.size(), 11) << result.join(',').toStdString();
  const double numbers[] = {c.X, c.Y, c.Z, c.OP, c.Tilt, c.L, c.Distance, c.Pan};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(result[i], QString::number(numbers[i], 'f', 1)) << "field " << i;
  EXPECT_EQ(result[7], "10.0") << "the camera's pan";
  EXPECT_EQ(result.mid(8), QStringList({"4", "3", "1"})) << "device order, orientation, code version";
  bridge.stopAC();
}

} // namespace
