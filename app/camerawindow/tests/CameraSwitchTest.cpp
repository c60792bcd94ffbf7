// The camera view over an RH64 and an RH61 Pro3: the preview follows the
// chosen camera through switches and plug events, and no camera is ever
// captured by more than one session.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <memory>
#include <vuridevices/sim.h>

#include "DeviceWork.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"
#include "qtwait.h"
#include "WorldEntry.h"

namespace {

using vuritest::waitFor;

constexpr int kWaitMs = 30000;
const QStringList kCameras = {"rh64", "ptz-camera"};

// Public: the rows' steps act on the fixture.
class CameraSwitch : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    QString error;
    sim = vuridev::sim::SimBackend::installFromFile(QStringLiteral(TEST_DEVICES), &error);
    ASSERT_TRUE(sim) << error.toStdString();
    new ZudAgent(AgentPorts{0, 0});
  }
  static inline vuridev::sim::SimBackend *sim = nullptr;

  void SetUp() override {
    for (const QString &id : kCameras) {
      if (!sim->deviceIds().contains(id)) {
        ASSERT_TRUE(sim->plug(deviceEntry(id)));
      }
    }
    window = std::make_unique<UiCamera>(nullptr, true);
    combo = window->findChild<QComboBox *>("comboDevice");
    button = window->findChild<QPushButton *>("cameraButton");
    ASSERT_TRUE(combo && button);
    ASSERT_TRUE(waitFor([&] { return indexOf("RH64") >= 0 && indexOf("RH61 Pro3") >= 0; }, kWaitMs));
    // Frames that reach the preview, by the device that delivered them.
    QObject::connect(window.get(), &UiCamera::updateImageCB, window.get(),
                     [this](unsigned char *, int, int, int, int channel, int) {
                       const DeviceInfoList list = window->devices();
                       if (channel >= 0 && channel < list.size())
                         ++frames[list[channel].deviceName];
                     });
  }
  void TearDown() override { window.reset(); }

  int indexOf(const QString &name) const { return combo->findText(name); }
  void choose(const QString &name) {
    ASSERT_GE(indexOf(name), 0) << name.toStdString();
    combo->setCurrentIndex(indexOf(name));
    ASSERT_EQ(combo->currentText(), name);
  }
  QString serialOf(const QString &name) const {
    for (const DeviceInfo &device : window->devices())
      if (device.deviceName == name)
        return device.serialNumber;
    return {};
  }
  // Live frames of `name` reach the preview, and only its own: once they
  // come, ten more come without one of another camera among them.
  void expectLiveFramesOf(const QString &name, const char *step) {
    QElapsedTimer clock;
    clock.start();
    const int before = frames[name];
    ASSERT_TRUE(waitFor([&] { return frames[name] > before; }, kWaitMs))
        << step << ": no frame of " << name.toStdString() << " reached the preview";
    std::printf("%s: first frame of %s after %lld ms\n", step, qPrintable(name), clock.elapsed());
    std::map<QString, int> others = frames;
    const int first = frames[name];
    ASSERT_TRUE(waitFor([&] { return frames[name] >= first + 10; }, kWaitMs)) << step;
    for (const auto &[device, count] : frames) {
      if (device != name) {
        EXPECT_EQ(count, others[device]) << step << ": frames of " << device.toStdString()
                                         << " still reach the preview";
      }
    }
  }
  void expectCapturedAtMostOnce(const char *step) {
    for (const QString &id : kCameras)
      EXPECT_LE(sim->runningCaptureSessions(id), 1) << step << ": " << id.toStdString();
  }

  std::unique_ptr<UiCamera> window;
  QComboBox *combo = nullptr;
  QPushButton *button = nullptr;
  std::map<QString, int> frames;
};

// One window a process: the master instance cannot be built again.
struct SwitchRow {
  const char *id;
  const char *name;
  std::function<void(CameraSwitch &)> act;
  const char *shown; // the camera whose frames the preview must show
};

void PrintTo(const SwitchRow &row, std::ostream *out) { *out << row.name; }

class PreviewFollows : public CameraSwitch, public ::testing::WithParamInterface<SwitchRow> {};

TEST_P(PreviewFollows, TheChosenCamerasFramesReachThePreview) {
  const SwitchRow &row = GetParam();
  choose("RH64");
  button->click();
  ASSERT_TRUE(window->isCameraViewOn());
  expectLiveFramesOf("RH64", "camera view on");
  row.act(*this);
  expectLiveFramesOf(row.shown, row.name);
  expectCapturedAtMostOnce(row.name);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PreviewFollows,
    ::testing::Values(
        SwitchRow{"NeverPreviewedCameraChosen", "a camera never previewed is chosen",
                  [](CameraSwitch &t) { t.choose("RH61 Pro3"); }, "RH61 Pro3"},
        SwitchRow{"CurrentCameraUnplugged", "the current camera is unplugged",
                  [](CameraSwitch &t) {
                    ASSERT_TRUE(t.sim->unplug("rh64"));
                    ASSERT_TRUE(waitFor([&] { return t.indexOf("RH64") < 0; }, kWaitMs));
                    EXPECT_EQ(t.combo->currentText(), "RH61 Pro3") << "the list moves on";
                  },
                  "RH61 Pro3"},
        SwitchRow{"UnpluggedPluggedBackAndChosen", "the current camera is unplugged, plugged back and chosen",
                  [](CameraSwitch &t) {
                    ASSERT_TRUE(t.sim->unplug("rh64"));
                    ASSERT_TRUE(waitFor([&] { return t.indexOf("RH64") < 0; }, kWaitMs));
                    ASSERT_TRUE(t.sim->plug(deviceEntry("rh64")));
                    ASSERT_TRUE(waitFor([&] { return t.indexOf("RH64") >= 0; }, kWaitMs));
                    t.choose("RH64");
                  },
                  "RH64"},
        SwitchRow{"ChosenAfterStreamZeroStartAndStop",
                  "after a stream 0 start and stop another camera is chosen",
                  [](CameraSwitch &t) {
                    const QString serial = t.serialOf("RH64");
                    ASSERT_TRUE(t.window->startVideo(serial, 30, true, 1280, 720, 0));
                    t.expectCapturedAtMostOnce("stream 0 started");
                    ASSERT_TRUE(t.window->startVideo(serial, 30, false, 0, 0, 0));
                    t.choose("RH61 Pro3");
                  },
                  "RH61 Pro3"},
        SwitchRow{"ChosenWhileStreamZeroRuns",
                  "another camera is chosen while stream 0 runs, and the stream stops",
                  [](CameraSwitch &t) {
                    const QString serial = t.serialOf("RH64");
                    ASSERT_TRUE(t.window->startVideo(serial, 30, true, 1280, 720, 0));
                    t.choose("RH61 Pro3");
                    t.expectLiveFramesOf("RH64", "stream 0 keeps its camera");
                    ASSERT_TRUE(t.window->startVideo(serial, 30, false, 0, 0, 0));
                  },
                  "RH61 Pro3"},
        SwitchRow{"ChosenByTheWideStream", "the wide stream of the RH64 starts while the RH61 is shown",
                  [](CameraSwitch &t) {
                    t.choose("RH61 Pro3");
                    t.expectLiveFramesOf("RH61 Pro3", "the RH61 chosen");
                    ASSERT_TRUE(t.window->startVideo(t.serialOf("RH64"), 30, true, 0, 0, 1));
                  },
                  "RH64"},
        SwitchRow{"CurrentCameraRebootsItsFirmware", "the current camera reboots its firmware",
                  [](CameraSwitch &t) {
                    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
                    const auto listed = [master] {
                      for (const DeviceInfo &device : master->getDeviceList())
                        if (device.deviceName == "RH64")
                          return true;
                      return false;
                    };
                    t.window->onIspReboot(true);
                    ASSERT_TRUE(t.sim->unplug("rh64"));
                    ASSERT_TRUE(waitFor([&] { return !listed(); }, kWaitMs));
                    ASSERT_TRUE(t.sim->plug(deviceEntry("rh64")));
                    ASSERT_TRUE(waitFor(listed, kWaitMs));
                    t.window->onIspReboot(false);
                    EXPECT_EQ(t.combo->currentText(), "RH64") << "the selection is kept";
                  },
                  "RH64"}),
    [](const ::testing::TestParamInfo<SwitchRow> &info) { return std::string(info.param.id); });

// A window that goes while it reads a device's facts: the read holds the
// window's camera facade and stops on its own after the exchange it is in,
// telling no one. The sanitizer build is the one that sees a freed facade
// or window used. (The window is the process's last: none is built again.)
TEST_F(CameraSwitch, AFactsReadOutlivesTheWindowThatAskedIt) {
  ASSERT_TRUE(sim->unplug("rh64"));
  ASSERT_TRUE(waitFor([&] { return indexOf("RH64") < 0; }, kWaitMs));
  ASSERT_TRUE(sim->setSilent("rh64", true));
  ASSERT_TRUE(sim->plug(deviceEntry("rh64")));
  QString wide;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const DeviceInfo &device : window->devices())
          if (device.deviceName == "RH64")
            wide = device.uniqueId;
        return !wide.isEmpty();
      },
      kWaitMs));
  ASSERT_TRUE(waitFor([&] { return devicework::owed(wide) > 0; }, kWaitMs)) << "the RH64's facts are read";
  window.reset();
  sim->setSilent("rh64", false);
  EXPECT_TRUE(waitFor([&] { return devicework::owed(wide) == 0; }, 60000));
  // The read's answer, for a window that is gone, is dropped.
  waitFor([] { return false; }, 200);
}

TEST_F(CameraSwitch, EachCameraIsCapturedByOneSessionAtMost) {
  const auto wide = [](CameraSwitch &t, bool start) {
    ASSERT_TRUE(t.window->startVideo(t.serialOf("RH64"), 30, start, 0, 0, 1));
  };
  const auto stream0 = [](CameraSwitch &t, const char *camera, bool start) {
    ASSERT_TRUE(t.window->startVideo(t.serialOf(camera), 30, start, 1280, 720, 0));
  };
  const struct Step {
    const char *name;
    std::function<void(CameraSwitch &)> act;
    int rh64, rh61; // sessions expected on each camera afterwards
  } steps[] = {
      {"view on", [](CameraSwitch &t) { t.button->click(); }, 1, 0},
      {"stream 0 start", [&](CameraSwitch &t) { stream0(t, "RH64", true); }, 1, 0},
      {"stream 0 stop", [&](CameraSwitch &t) { stream0(t, "RH64", false); }, 1, 0},
      {"stream 0 start again", [&](CameraSwitch &t) { stream0(t, "RH64", true); }, 1, 0},
      {"wide stream start", [&](CameraSwitch &t) { wide(t, true); }, 1, 0},
      {"wide stream stop", [&](CameraSwitch &t) { wide(t, false); }, 1, 0},
      {"stream 0 stop again", [&](CameraSwitch &t) { stream0(t, "RH64", false); }, 1, 0},
      {"switch to the RH61", [](CameraSwitch &t) { t.choose("RH61 Pro3"); }, 0, 1},
      {"stream 0 of the RH61", [&](CameraSwitch &t) { stream0(t, "RH61 Pro3", true); }, 0, 1},
      {"stream 0 of the RH61 stops", [&](CameraSwitch &t) { stream0(t, "RH61 Pro3", false); }, 0, 1},
      {"switch back", [](CameraSwitch &t) { t.choose("RH64"); }, 1, 0},
      {"view off", [](CameraSwitch &t) { t.button->click(); }, 0, 0},
      {"view on again", [](CameraSwitch &t) { t.button->click(); }, 1, 0},
      {"the RH64 unplugged",
       [](CameraSwitch &t) {
         ASSERT_TRUE(t.sim->unplug("rh64"));
         ASSERT_TRUE(waitFor([&] { return t.indexOf("RH64") < 0; }, kWaitMs));
       },
       0, 1},
      {"the RH64 plugged back",
       [](CameraSwitch &t) {
         ASSERT_TRUE(t.sim->plug(deviceEntry("rh64")));
         ASSERT_TRUE(waitFor([&] { return t.indexOf("RH64") >= 0; }, kWaitMs));
       },
       0, 1},
      {"switch to the RH64", [](CameraSwitch &t) { t.choose("RH64"); }, 1, 0},
      {"view off at last", [](CameraSwitch &t) { t.button->click(); }, 0, 0},
  };
  choose("RH64");
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    step.act(*this);
    expectCapturedAtMostOnce(step.name);
    ASSERT_TRUE(waitFor([&] {
      return sim->runningCaptureSessions("rh64") == step.rh64 &&
             sim->runningCaptureSessions("ptz-camera") == step.rh61;
    }, kWaitMs)) << "RH64 " << sim->runningCaptureSessions("rh64") << " (want " << step.rh64
              << "), RH61 " << sim->runningCaptureSessions("ptz-camera") << " (want " << step.rh61 << ")";
  }
}

// A stop of stream 0 answered OK ends the capture of its camera, whatever
// picture mode was set or runs on another camera meanwhile.
TEST_F(CameraSwitch, AStopOfStreamZeroEndsItsCaptureWhateverModeIsSet) {
  const struct Row {
    const char *name;
    std::function<void(CameraSwitch &)> enter, leave;
  } rows[] = {
      {"the RH64's gallery layout written, no gallery running",
       [](CameraSwitch &t) {
         auto written = std::make_shared<bool>(false);
         t.window->setSGMode(t.serialOf("RH64"), "0", [written](bool) { *written = true; });
         ASSERT_TRUE(waitFor([&] { return *written; }, kWaitMs));
       },
       [](CameraSwitch &) {}},
      {"the RH64's keystone mode written, no keystone correction running",
       [](CameraSwitch &t) {
         auto written = std::make_shared<bool>(false);
         t.window->setZEZOption(t.serialOf("RH64"), "sys_keystone_en", QString(), "1",
                                [written](bool) { *written = true; });
         ASSERT_TRUE(waitFor([&] { return *written; }, kWaitMs));
       },
       [](CameraSwitch &) {}},
      {"the corrected video asked for, no keystone correction running",
       [](CameraSwitch &t) { t.window->startZEZVideo("auto", true); },
       [](CameraSwitch &t) { t.window->startZEZVideo("auto", false); }},
      {"the gallery running on the RH64",
       [](CameraSwitch &t) {
         auto started = std::make_shared<QString>();
         t.window->startSG(t.serialOf("RH64"), [started](const QString &result) { *started = result; });
         ASSERT_TRUE(waitFor([&] { return !started->isEmpty(); }, kWaitMs));
       },
       [](CameraSwitch &t) { t.window->stopSG(t.serialOf("RH64")); }},
      {"keystone correction running on the RH64",
       [](CameraSwitch &t) {
         bool answered = false;
         t.window->startZEZ(t.serialOf("RH64"), [&](const QString &) { answered = true; });
         ASSERT_TRUE(waitFor([&] { return answered; }, kWaitMs));
       },
       [](CameraSwitch &t) { t.window->stopZEZ(t.serialOf("RH64")); }},
      {"the dual-camera mode running", [](CameraSwitch &t) { t.window->startZAV2(true, 1); },
       [](CameraSwitch &t) { t.window->startZAV2(false, 0); }},
  };
  const QString rh61 = serialOf("RH61 Pro3");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    row.enter(*this);
    ASSERT_TRUE(window->startVideo(rh61, 30, true, 1280, 720, 0));
    ASSERT_TRUE(waitFor([&] { return sim->runningCaptureSessions("ptz-camera") == 1; }, kWaitMs));
    ASSERT_TRUE(window->startVideo(rh61, 30, false, 0, 0, 0));
    EXPECT_TRUE(waitFor([&] { return sim->runningCaptureSessions("ptz-camera") == 0; }, 30000))
        << "the RH61 is still captured " << sim->runningCaptureSessions("ptz-camera") << " times";
    expectCapturedAtMostOnce(row.name);
    row.leave(*this);
  }
}

} // namespace
