// UVC request retry policy, angle and brightness scaling, and the model and
// extension-unit tables.
#include <gtest/gtest.h>

#include <vuridevices/usb.h>

#include <deque>

#include "MacCamera.h"
#include "MacModelTable.h"
#include "UVCCameraControl.h"

using vuridev::UsbResult;

namespace {

// A VideoControl interface that answers opens and requests from a script
// (then succeeds) and counts what reached the device.
class ScriptedInterface : public vuridev::UsbInterface {
public:
  std::deque<UsbResult> opens, requests;
  int requestsSent = 0;
  int closes = 0;

  uint8_t number() const override { return 2; }
  UsbResult open() override { return next(opens); }
  UsbResult close() override {
    ++closes;
    return UsbResult::Success;
  }
  UsbResult controlRequest(vuridev::UsbControlRequest &) override {
    ++requestsSent;
    return next(requests);
  }

private:
  static UsbResult next(std::deque<UsbResult> &script) {
    if (script.empty())
      return UsbResult::Success;
    const UsbResult r = script.front();
    script.pop_front();
    return r;
  }
};

struct RetryCase {
  const char *name;
  std::deque<UsbResult> opens, requests;
  bool sent;
  int requestsSent;
};

}  // namespace

TEST(UVCCameraControl, RetryPolicy) {
  const UsbResult NR = UsbResult::NotResponding, OK = UsbResult::Success;
  const RetryCase cases[] = {
      {"answers at once", {}, {OK}, true, 1},
      {"passes on the third attempt", {}, {NR, UsbResult::Underrun, OK}, true, 3},
      {"three repeatable failures are not a send", {}, {NR, NR, NR}, false, 3},
      {"device gone three times", {}, {UsbResult::NoDevice, UsbResult::Overrun, UsbResult::NoDevice}, false, 3},
      {"a stall is asked once", {}, {UsbResult::Stall}, false, 1},
      {"exclusive access still sends", {UsbResult::ExclusiveAccess}, {OK}, true, 1},
      {"failed opens are retried", {UsbResult::Error, UsbResult::Error}, {OK}, true, 1},
      {"three failed opens send nothing", {UsbResult::Error, UsbResult::Error, UsbResult::Error}, {}, false, 0},
  };
  for (const RetryCase &c : cases) {
    auto owned = std::make_unique<ScriptedInterface>();
    ScriptedInterface *device = owned.get();
    device->opens = c.opens;
    device->requests = c.requests;
    UVCCameraControl control(std::move(owned), "SN");
    EXPECT_EQ(control.setData(5, 4, 11, 1), c.sent) << c.name;
    EXPECT_EQ(device->requestsSent, c.requestsSent) << c.name;
    EXPECT_EQ(device->closes, c.requestsSent) << c.name << ": every open request is closed";
  }
}

TEST(UVCCameraControl, ReadsOfAnUnansweringDeviceFail) {
  auto owned = std::make_unique<ScriptedInterface>();
  owned->requests = {UsbResult::NotResponding, UsbResult::NotResponding,
                     UsbResult::NotResponding};
  UVCCameraControl control(std::move(owned), "SN");
  EXPECT_EQ(control.getValueForControl(uvc_controls_rh61pro3.zoom), kControlReadFailed);

  UVCCameraControl noInterface(nullptr, QString());
  EXPECT_FALSE(noInterface.getDataFor(0x81, 2, 2, 4).has_value());
  EXPECT_EQ(noInterface.getValueForControl(uvc_controls_kd61.pan), kControlReadFailed);
}

TEST(UVCCameraControl, PanTiltAngles) {
  struct Case { bool pan; int value, max, min, angle; };
  const Case cases[] = {
      {true, 0, 338, 0, -169},   {true, 169, 338, 0, 0},   {true, 338, 338, 0, 169},
      {true, 0, 170, -170, 0},   {false, 0, 120, 0, -30},  {false, 30, 120, 0, 0},
      {false, 120, 120, 0, 90},
  };
  for (const Case &c : cases) {
    const auto angle = c.pan ? UVCCameraControl::convertPanToAngle(c.value, c.max, c.min)
                             : UVCCameraControl::convertTiltToAngle(c.value, c.max, c.min);
    ASSERT_TRUE(angle.has_value());
    EXPECT_EQ(*angle, c.angle) << c.value << " in " << c.min << ".." << c.max;
  }
  // An empty or inverted range has no angle (it would divide by zero).
  EXPECT_FALSE(UVCCameraControl::convertPanToAngle(5, 10, 10).has_value());
  EXPECT_FALSE(UVCCameraControl::convertTiltToAngle(5, 0, 10).has_value());
}

TEST(UVCCameraControl, BrightnessMapping) {
  struct Case { int value; bool reading; int mapped; };
  const Case cases[] = {
      {-5, false, 0xFFFB}, {0xFFFB, true, -5}, {200, false, 0}, {127, false, 127},
      {0xFF81, true, -127}, {128, true, 0},    {0xFF80, true, 0}, {-128, false, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(UVCCameraControl::mapForBrightnessValue(c.value, c.reading), c.mapped)
        << c.value << (c.reading ? " read" : " written");
}

TEST(ModelTable, CameraNames) {
  struct Case { uint32_t pid; const char *own; const char *model; };
  const Case cases[] = {
      {2305, "Vuri KD61+ Cam", "KD61+"}, {2305, "Vuri KD61", "KD61"},
      {2608, "", "RH61 Pro2"},           {3008, "", "TL26"},
      {1370, " Vuri Vuri PX11 \n", "PX11"}, {4127, "Vuri PX13", "PX13"},
      {1393, "Vuri Thing", ""},          {2544, "ZIVU63", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(modelNameOfCamera(c.pid, c.own), QString(c.model)) << c.pid;
}

TEST(ModelTable, ExtensionUnits) {
  struct Case { int extension; const char *model; bool write; int unit; };
  const Case cases[] = {
      {3, "RH45", false, 6},        {3, "RH61", false, 7},       {1, "TL46", false, 4},
      {1, "TL46+", false, 5},       {1, "RH63", false, 4},       {1, "RH63HI", false, 5},
      {9, "RH61 Pro3", false, 12},  {10, "RH45", false, 8},      {11, "PX13", false, 1},
      {11, "PX13", true, 13},       {11, "PX11", true, 9},       {11, "PX43", false, 13},
      {0, "RH61", false, 8},        {12, "RH61", true, -1},      {0, "RH61", true, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(extensionUnitId(c.extension, c.model, c.write), c.unit)
        << c.model << " ext " << c.extension << (c.write ? " write" : " read");
}

TEST(ModelTable, LocationOfACameraUniqueId) {
  struct Case { const char *uniqueId; uint32_t location; };
  const Case cases[] = {
      {"0x142000003f1a0b20", 0x14200000},
      {"0x14200003f1a0b20", 0x1420000},
      // Vendor digits inside the location do not cut it short.
      {"0x3f1a00003f1a0b20", 0x3f1a0000},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MacCamera::locationIdOfUniqueId(c.uniqueId), c.location) << c.uniqueId;
}
