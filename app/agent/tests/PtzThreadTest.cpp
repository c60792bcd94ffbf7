// Press and release sequences of the PTZ repeat thread, checked as the
// commands that reach the core.
#include <gtest/gtest.h>

#include "FakeCore.h"
#include "PtzThread.h"
#include "TestSupport.h"
#include "ZudAgent.h"

namespace {

// Seen waits until that many commands have reached the core: the thread reads
// the record once a pass, so an action that came before it has read the last
// one would replace it, which a loaded machine makes happen at any fixed wait.
enum Action { Press, Release, Zoom, Wait, Seen };
struct Step {
  Action action;
  int kind; // field of the record for a press: 0 pan left ... 10 down-left (6 is the zoom value)
  int value; // duration of a press, zoom position, milliseconds to wait, or commands seen
  const char *camera = "cam"; // the camera a press or release names (the current one then)
};

struct Case {
  const char *name;
  std::vector<Step> steps;
  QStringList commands; // "<cmd>:<args>" in order
};

void apply(PtzThread &thread, const Step &step) {
  int v[11] = {};
  if (step.action == Press)
    v[step.kind] = step.value;
  if (step.action == Zoom)
    v[6] = step.value;
  thread.setAction(step.camera, step.action == Release, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                   v[10]);
}

TEST(PtzRepeatThread, PressAndReleaseSequences) {
  const Case cases[] = {
      {"press then release", {{Press, 0, 20000}, {Seen, 0, 1}, {Release, 0, 0}}, {"304:cam,-1", "304:cam,0"}},
      {"press held past its duration", {{Press, 2, 150}, {Wait, 0, 600}}, {"305:cam,1", "305:cam,0"}},
      {"release before any move", {{Release, 0, 0}}, {"308:cam,0"}},
      {"diagonal stops through tilt", {{Press, 7, 15000}, {Seen, 0, 1}, {Release, 0, 0}},
       {"306:cam,1", "305:cam,0"}},
      {"another kind starts without a stop",
       {{Press, 1, 20000}, {Seen, 0, 1}, {Press, 3, 20000}, {Seen, 0, 2}, {Release, 0, 0}},
       {"304:cam,1", "305:cam,-1", "305:cam,0"}},
      {"repeated press sends nothing more",
       {{Press, 4, 15000}, {Seen, 0, 1}, {Press, 4, 15000}, {Wait, 0, 250}, {Release, 0, 0}},
       {"308:cam,1", "308:cam,0"}},
      {"a zoom position does not keep a move running",
       {{Press, 1, 400}, {Seen, 0, 1}, {Zoom, 0, 50}, {Wait, 0, 600}},
       {"304:cam,1", "304:cam,0"}},
      {"a release replaced by the next press still stops its move",
       {{Press, 0, 20000}, {Seen, 0, 1}, {Release, 0, 0}, {Press, 4, 15000}, {Seen, 0, 3}, {Release, 0, 0}},
       {"304:cam,-1", "304:cam,0", "308:cam,1", "308:cam,0"}},
      {"second release repeats the stop", {{Press, 5, 15000}, {Seen, 0, 1}, {Release, 0, 0}, {Seen, 0, 2},
                                           {Release, 0, 0}},
       {"308:cam,-1", "308:cam,0", "308:cam,0"}},
      // Presses overlap on a touch screen or from a second client: each
      // motion a press started stops at the first release.
      {"overlapping pan and zoom released",
       {{Press, 0, 20000}, {Seen, 0, 1}, {Press, 4, 15000}, {Seen, 0, 2}, {Release, 0, 0}, {Seen, 0, 4},
        {Release, 0, 0}},
       {"304:cam,-1", "308:cam,1", "304:cam,0", "308:cam,0", "308:cam,0"}},
      // Two clients, or a room controller, press a pan and a zoom at once:
      // each keeps its press until the pass reads it, and both start.
      {"pan and zoom pressed within one pass",
       {{Press, 0, 20000}, {Press, 4, 15000}, {Seen, 0, 2}, {Release, 0, 0}},
       {"304:cam,-1", "308:cam,1", "304:cam,0", "308:cam,0"}},
      {"overlapping pan and zoom, the zoom's time runs out first",
       {{Press, 1, 20000}, {Seen, 0, 1}, {Press, 5, 150}, {Seen, 0, 3}, {Release, 0, 0}},
       {"304:cam,1", "308:cam,-1", "308:cam,0", "304:cam,0"}},
      {"current camera changed between press and release",
       {{Press, 0, 20000, "cam61"}, {Seen, 0, 1}, {Release, 0, 0, "cam64"}},
       {"304:cam61,-1", "304:cam61,0"}},
      {"same move pressed on two cameras, one release stops both",
       {{Press, 2, 20000, "cam61"}, {Seen, 0, 1}, {Press, 2, 20000, "cam64"}, {Seen, 0, 2},
        {Release, 0, 0, "cam64"}},
       {"305:cam61,1", "305:cam64,1", "305:cam61,0", "305:cam64,0"}},
      {"a move's time runs out on the camera it started on",
       {{Press, 4, 150, "cam61"}, {Seen, 0, 1}, {Zoom, 0, 50, "cam64"}, {Wait, 0, 600}},
       {"308:cam61,1", "308:cam61,0"}},
  };
  for (const Case &c : cases) {
    ZudAgent agent{AgentPorts{0, 0}};
    FakeCore core{&agent};
    PtzThread thread;
    thread.start();
    for (const Step &step : c.steps) {
      if (step.action == Wait)
        waitFor([] { return false; }, step.value);
      else if (step.action == Seen)
        waitFor([&] { return core.received().size() >= step.value; }, 30000);
      else
        apply(thread, step);
    }
    QStringList sent;
    waitFor([&] {
      sent.clear();
      for (const auto &entry : core.received())
        sent << QString::number(entry.first) + ":" + entry.second;
      return sent.size() >= c.commands.size();
    }, 30000);
    waitFor([] { return false; }, 300); // nothing more may follow
    sent.clear();
    for (const auto &entry : core.received())
      sent << QString::number(entry.first) + ":" + entry.second;
    EXPECT_EQ(sent, c.commands) << c.name;
    thread.requestStop();
    thread.wait();
  }
}

} // namespace
