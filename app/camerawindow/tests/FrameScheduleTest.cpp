#include <gtest/gtest.h>

#include "FrameSchedule.h"

namespace {

// How many of the frames arriving at the given times (microseconds) pass.
int taken(FrameSchedule &schedule, const std::vector<qint64> &times, int rate) {
  int count = 0;
  for (qint64 t : times)
    count += schedule.take(t, rate) ? 1 : 0;
  return count;
}

std::vector<qint64> steady(double fps, int frames, qint64 jitterUs = 0) {
  std::vector<qint64> times;
  for (int i = 0; i < frames; ++i)
    times.push_back(qint64(i * 1e6 / fps) + (i % 2 ? jitterUs : -jitterUs));
  return times;
}

} // namespace

TEST(FrameSchedule, KeepsTheCameraRateAndThinsFasterCameras) {
  struct Case {
    const char *what;
    double cameraFps;
    qint64 jitterUs;
    int rate;
    int expected; // of 300 frames
  };
  const Case cases[] = {
      {"30 fps camera, 30 fps stream", 30, 0, 30, 300},
      // Callbacks 33 ms apart on a millisecond clock were dropped before.
      {"30 fps camera whose callbacks jitter by 4 ms", 30, 4000, 30, 300},
      {"29.97 fps camera, 30 fps stream", 29.97, 0, 30, 300},
      {"60 fps camera, 30 fps stream", 60, 0, 30, 150},
      {"30 fps camera, 15 fps stream", 30, 0, 15, 150},
      {"30 fps camera, 10 fps stream", 30, 0, 10, 100},
  };
  for (const Case &c : cases) {
    FrameSchedule schedule;
    EXPECT_EQ(taken(schedule, steady(c.cameraFps, 300, c.jitterUs), c.rate), c.expected) << c.what;
  }
}

TEST(FrameSchedule, ABurstAfterAStallIsNotPassedOnWhole) {
  FrameSchedule schedule;
  EXPECT_TRUE(schedule.take(0, 30));
  // A stall of a second, then frames queued behind it arrive at once.
  EXPECT_TRUE(schedule.take(1000000, 30));
  EXPECT_FALSE(schedule.take(1000500, 30));
  EXPECT_FALSE(schedule.take(1001000, 30));
  // The schedule restarted from the late frame.
  EXPECT_TRUE(schedule.take(1000000 + 33334, 30));
}
