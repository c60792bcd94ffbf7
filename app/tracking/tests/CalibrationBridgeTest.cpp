#include <gtest/gtest.h>

#include <QByteArray>

#include "IfZivuCalibrationBridge.h"

namespace {

TEST(CalibrationBridge, StoppedAnswersFail) {
  IfZivuCalibrationBridge bridge;
  EXPECT_EQ(bridge.getACStatus(), "FAIL");
  EXPECT_EQ(bridge.getZivuEdge(), "FAIL");
  EXPECT_EQ(bridge.getACResult(), "FAIL");
  bridge.stopAC(); // only logs
}

TEST(CalibrationBridge, RunningWithoutResultAnswersEmptyValues) {
  IfZivuCalibrationBridge bridge;
  bridge.startAC();
  bridge.startAC(); // keeps the running analyser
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

} // namespace
