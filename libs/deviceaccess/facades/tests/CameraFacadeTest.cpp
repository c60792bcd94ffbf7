// IfCamera and IfStream over the simulated sample camera: motion, presets,
// controls, the HID option channel, the option engine, the status word and
// the system commands. Every transfer is checked in the device journal.
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <future>
#include <QSignalSpy>

#include "FacadeFixture.h"
#include "IfCamera.h"
#include "IfSpeakerPhone.h"
#include "IfStream.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "qtwait.h"

namespace {

const QString kCam = "ptz-camera";

bool moving() { return UVCZudManager::getInstance()->ptzMoving; }

using CameraFacade = FacadeTest;

TEST_F(CameraFacade, MovesStoresPresetsAndSetsPositions) {
  IfCamera camera;
  ASSERT_EQ(camera.panRight(kCamera), 0);
  EXPECT_TRUE(moving());
  EXPECT_EQ(uvc(5, 27).toHex(), "01010001");
  camera.stopPan(kCamera);
  EXPECT_FALSE(moving());
  EXPECT_EQ(uvc(5, 27).toHex(), "00010001");
  ASSERT_EQ(camera.zoomOut(kCamera), 0);
  EXPECT_EQ(uvc(5, 28).toHex(), "ff0001");
  camera.stopZoom();
  EXPECT_EQ(uvc(5, 28).toHex(), "000001") << "the stop without index goes to the master";

  EXPECT_EQ(camera.tiltUp(kMissing), -1);
  EXPECT_FALSE(moving()) << "a move that never started must not pause the pollers";

  ASSERT_EQ(camera.setPreset(300, 0, kCamera), 0);
  EXPECT_EQ(uvc(5, 18).toHex(), "002c01");
  ASSERT_EQ(camera.setPreset(300, 1, kCamera), 0);
  EXPECT_EQ(uvc(5, 18).toHex(), "012c01");

  ASSERT_EQ(camera.setPTZValue(100, -20, 50, kCamera), 0);
  int pan = 0, tilt = 0, zoom = 0;
  ASSERT_EQ(camera.getPTZValue(&pan, &tilt, &zoom, kCamera), 0);
  EXPECT_EQ(QList<int>({pan, tilt, zoom}), QList<int>({100, -20, 50}));
  ASSERT_EQ(camera.setPTZValue(0xFFFF, 5, 30, kCamera), 0);
  ASSERT_EQ(camera.getPTZValue(&pan, &tilt, &zoom, kCamera), 0);
  EXPECT_EQ(QList<int>({pan, tilt, zoom}), QList<int>({100, -20, 30})) << "only the zoom moves";
  EXPECT_EQ(camera.getPTZValue(&pan, &tilt, &zoom, kMissing), -1);

  int range[6] = {};
  ASSERT_EQ(camera.getPTZRange(&range[0], &range[1], &range[2], &range[3], &range[4], &range[5]), 0);
  EXPECT_EQ(QList<int>(std::begin(range), std::end(range)), QList<int>({170, -170, 90, -30, 100, 0}));

  EXPECT_EQ(transfers(kCam, "req=SET_CUR unit=5 sel=27").size(), 2);
}

TEST_F(CameraFacade, ControlsMapTheirValues) {
  IfCamera camera;
  // Page indexes of the settings pages against the device's values.
  ASSERT_EQ(camera.setWallPowerSleepMinutes(4), 0);
  EXPECT_EQ(uvc(6, 26).left(1).toHex(), "00") << "an index outside 0..3 writes 0";
  ASSERT_EQ(camera.setWallPowerSleepSeconds(1), 0);
  EXPECT_EQ(uvc(6, 26).toHex(), "0a000000");
  ASSERT_EQ(camera.setSleepTimer(4), 0);
  EXPECT_EQ(uvc(6, 30).toHex(), "0a000000");
  int page = -1;
  ASSERT_EQ(camera.getSleepTimer(&page), 0);
  EXPECT_EQ(page, 4);
  ASSERT_EQ(camera.getWallPowerSleepSeconds(&page), 0);
  EXPECT_EQ(page, 1) << "10 seconds is index 1 on selector 26";

  // The mode record is read, changed in one field and written back.
  ASSERT_EQ(camera.setAutoSetMode(1, kCamera), 0);
  ASSERT_EQ(camera.setAutoSleepMode(2, kCamera), 0);
  ASSERT_EQ(camera.setTeamsMode(3, kCamera), 0);
  EXPECT_EQ(uvc(8, 16).toHex(), "010000000200000003000000");
  int mode = 0;
  ASSERT_EQ(camera.getAutoSleepMode(&mode, kCamera), 0);
  EXPECT_EQ(mode, 2);

  ASSERT_EQ(camera.setWhiteBalanceGains(kCamera, 0x1234, 0x5678), 0);
  int r = 0, b = 0;
  ASSERT_EQ(camera.getWhiteBalanceRGain(&r, kCamera), 0);
  ASSERT_EQ(camera.getWhiteBalanceBGain(&b, kCamera), 0);
  EXPECT_EQ(r, 0x1234);
  EXPECT_EQ(b, 0x5678);

  const int before = journalLines();
  EXPECT_EQ(camera.setTrackingMode(-1), -1);
  EXPECT_EQ(journalLines(), before) << "refused without a transfer";

  // Saturation reads as a level 1..9 whatever the raw value.
  int level = 0, raw = 0;
  ASSERT_EQ(camera.setSaturation(0), 0);
  ASSERT_EQ(camera.getSaturation(&level), 0);
  EXPECT_EQ(level, 1);
  ASSERT_EQ(camera.setSaturation(100), 0);
  ASSERT_EQ(camera.getSaturation(&level), 0);
  EXPECT_EQ(level, 9);

  // Brightness levels 1..9 span the camera's signed range (-64..64 in two
  // bytes on the sample camera's unit 4).
  const struct {
    int level;
    const char *written;
  } brightness[] = {{1, "ceff"}, {2, "dcff"}, {9, "4000"}};
  for (const auto &b : brightness) {
    SCOPED_TRACE(b.level);
    ASSERT_EQ(camera.setBrightness(b.level), 0);
    EXPECT_EQ(uvc(4, 2).toHex(), b.written);
    ASSERT_EQ(camera.getBrightness(&level), 0);
    EXPECT_EQ(level, b.level);
  }

  EXPECT_EQ(camera.getFlip(&raw, kMissing), -1);
  EXPECT_EQ(camera.getHubAiEnabled(kMissing), 0);
}

TEST_F(CameraFacade, OptionsTravelAsJsonOnTheHidChannel) {
  IfCamera camera;
  int number = -1;
  ASSERT_EQ(camera.getOptionIntCmd("ip_mode", &number, false, kCamera), 0);
  EXPECT_EQ(number, 0);
  ASSERT_EQ(camera.setOptionCmd("ip_mode", "2", false, false, kCamera, 200), 0);
  ASSERT_EQ(camera.getOptionIntCmd("ip_mode", &number, false, kCamera), 0);
  EXPECT_EQ(number, 2);

  QString text;
  ASSERT_EQ(camera.getOptionStrCmd("device_name", &text, false, kCamera, "HIDVO"), 0);
  EXPECT_EQ(text, "\"Meeting room\"");
  ASSERT_EQ(camera.setOptionCmd("device_name", R"(Room "A")", true, false, kCamera, 200), 0);
  ASSERT_EQ(camera.getOptionStrCmd("device_name", &text, false, kCamera, "HIDVO"), 0);
  EXPECT_EQ(text, R"("Room \"A\"")") << "the quote travelled as data";

  ASSERT_EQ(camera.setOptionIntArrayCmd("keystone_points", "[1,2,3,4]", false, false, kCamera, 200), 0);
  ASSERT_EQ(camera.getOptionIntArrayCmd("keystone_points", &text, false, kCamera), 0);
  EXPECT_EQ(text, "[1,2,3,4]");

  // Failures reach the caller and leave the output alone.
  number = 42;
  EXPECT_EQ(camera.getOptionIntCmd("no_such_option", &number, false, kCamera), -1);
  EXPECT_EQ(camera.getOptionIntCmd("device_name", &number, false, kCamera), -1);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(camera.setOptionCmd("ip_mode", R"(1,"sys_close_func":1)", false, false, kCamera, 200), -1);
  EXPECT_FALSE(journal().contains(QByteArray("sys_close_func").toHex())) << "nothing sent";
  EXPECT_EQ(camera.getOptionIntCmd("ip_mode", &number, false, kMissing), -1);
  EXPECT_TRUE(journal().contains(QByteArray(R"({"optName":"ip_mode","optData":2})").toHex()));
}

// Runs a read on another thread while this one delivers the device's
// reports, as the GUI thread does for a worker; `late` arrives 300 ms after
// the request, while the read that follows a missed reply waits.
int readAway(IfCamera &camera, vuridev::sim::SimBackend *sim, const QString &name, int *value,
             const QByteArray &late = {}) {
  auto read = std::async(std::launch::async, [&] {
    return camera.getOptionIntCmd(name, value, false, FacadeTest::kCamera);
  });
  QElapsedTimer timer;
  timer.start();
  bool sent = late.isEmpty();
  while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    settle(10);
    if (!sent && timer.elapsed() >= 300)
      sent = sim->sendInputReport(kCam, late);
  }
  return read.get();
}

TEST_F(CameraFacade, ALateReplyCountsOnlyWithItsOwnCode) {
  IfCamera camera;
  // The device answers the request first with a report of another kind, so
  // the read misses its reply.
  vuridev::sim::HidReplyRule other;
  other.match = QByteArray::fromHex("08f1") + R"({"optName":"late")";
  other.replies = {QByteArray::fromHex("0a0102")};
  ASSERT_TRUE(sim->addHidReply(kCam, other));
  int value = 5;
  EXPECT_EQ(readAway(camera, sim, "late", &value), -1) << "no reply at all";
  EXPECT_EQ(value, 5);

  const QByteArray reply = QByteArray::fromHex("09f1") + R"({"late":7})";
  ASSERT_EQ(readAway(camera, sim, "late", &value, reply), 0);
  EXPECT_EQ(value, 7);

  const QByteArray foreign = QByteArray::fromHex("09f2") + R"({"late":8})";
  EXPECT_EQ(readAway(camera, sim, "late", &value, foreign), -1) << "the reply of another request";
  EXPECT_EQ(value, 7);
}

// Each exchange of this thread with the speakerphone, while another thread
// keeps reading its audio-side version: that read takes any reply that comes
// while it waits for an acceptable one (an empty version is not), so only
// one exchange with the device at a time keeps each reply with its request.
TEST_F(CameraFacade, AnotherThreadsReadNeverTakesAnExchangesReply) {
  IfCamera camera;
  ASSERT_EQ(camera.setUSBCmd("HID", "30", "7", "", kSpeakerphone), 0);
  const struct {
    const char *what;
    std::function<bool(int)> exchange;
  } rows[] = {
      {"option write",
       [&](int i) {
         return camera.setOptionCmd("ado_tracking_speed", QString::number(i), false, false,
                                    kSpeakerphone, 200) == 0;
       }},
      {"option read",
       [&](int) {
         int value = -1;
         return camera.getOptionIntCmd("ado_tracking_speed", &value, false, kSpeakerphone) == 0 &&
                value == 19;
       }},
      {"audio-side item read",
       [&](int) {
         int value = -1;
         return camera.getUSBCmd("HID", "30", &value, kSpeakerphone) == 0 && value == 7;
       }},
  };
  std::atomic<bool> done{false};
  auto reader = std::async(std::launch::async, [&] {
    const UVCZudManager::Lease held = UVCZudManager::getInstance()->leaseAt(kSpeakerphone);
    char version[32];
    while (held && !done)
      held->getUACHidProperty(20, version, sizeof version);
  });
  for (const auto &row : rows)
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(row.exchange(i)) << row.what << " " << i;
  done = true;
  reader.get();
}

// One facade serves the workers of several devices at once (the window's is
// shared with each device's worker), so none of its questions changes the
// facade: two threads that ask a fresh facade its command support at the
// same moment both get their answer, and neither reads what the other freed.
TEST_F(CameraFacade, TwoThreadsAskTheCommandSupportOfOneFreshFacade) {
  for (int round = 0; round < 300; ++round) {
    IfCamera camera;
    std::atomic<int> arrived{0};
    // The log command's entry is the table's last; no device is listed at
    // the index, so nothing but the table is read.
    const auto ask = [&] {
      ++arrived;
      while (arrived.load() < 2) {
      }
      return camera.checkCommandSupport(QStringLiteral("GETLOG"), kMissing);
    };
    auto first = std::async(std::launch::async, ask);
    auto second = std::async(std::launch::async, ask);
    ASSERT_EQ(first.get(), -1) << "round " << round;
    ASSERT_EQ(second.get(), -1) << "round " << round;
  }
}

TEST_F(CameraFacade, TheOptionEngineRoutesByTypeWord) {
  IfCamera camera;
  EXPECT_EQ(camera.getOptionSize("UVCX2", 26), 4);
  EXPECT_EQ(camera.getOptionSize("UVCX2", 25), 1);
  EXPECT_EQ(camera.getOptionSize("HID", 1), 4);
  EXPECT_EQ(camera.getOptionSize("HIDO", 1), 1);

  // The home position page index of this model maps to device values.
  ASSERT_EQ(camera.setUSBCmd("UVCX2", "25", "1", "", kCamera), 0);
  EXPECT_EQ(uvc(6, 25).toHex(), "0a");
  int value = -1;
  ASSERT_EQ(camera.getUSBCmd("UVCX2", "25", &value, kCamera), 0);
  EXPECT_EQ(value, 1);

  ASSERT_EQ(camera.setUSBCmd("UVCX1", "13", "-2", "", kCamera), 0);
  EXPECT_EQ(uvc(5, 13).toHex(), "feff");
  ASSERT_EQ(camera.getUSBCmd("UVCX1", "13", &value, kCamera), 0);
  EXPECT_EQ(value, -2) << "two-byte values are signed";
  ASSERT_EQ(camera.setUSBCmd("UVC", "9", "40", "", kCamera), 0);
  ASSERT_EQ(camera.getUSBCmd("UVC", "9", &value, kCamera), 0);
  EXPECT_EQ(value, 40);

  ASSERT_EQ(camera.setUSBCmd("HIDO", "ip_mode", "3", "", kCamera), 0);
  ASSERT_EQ(camera.getUSBCmd("HIDO", "ip_mode", &value, kCamera), 0);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(camera.setUSBCmd("HIDO", "device_name", "abc", "", kCamera), 0);
  EXPECT_TRUE(journal().contains(QByteArray(R"("optData":"abc")").toHex())) << "text goes quoted";

  const int before = journalLines();
  EXPECT_EQ(camera.setUSBCmd("NONE", "1", "1", "", kMissing), 0);
  EXPECT_EQ(camera.setUSBCmd("UVCX2", "7", "1", "", kMissing), -1);
  EXPECT_EQ(journalLines(), before);

  // A 9-byte value does not fit an int.
  EXPECT_EQ(camera.getUSBCmd("UVCX11", "9", &value, kCamera), -1);
  EXPECT_EQ(camera.checkCommandSupport("REBOOT", kCamera), 0);
  EXPECT_EQ(camera.checkCommandSupport("FOO", kCamera), -1);

  ASSERT_EQ(camera.setUSBCmd("HIDX5", "-1", "7", "", kCamera), 0);
  EXPECT_FALSE(transfers(kCam, "data=080507000000", before).isEmpty());

  // Text requests go in 60-byte chunks flagged first, more and last.
  const int cgi = journalLines();
  ASSERT_EQ(camera.setOptionCgiCmd(QString(130, 'q'), kCamera), 0);
  const QStringList chunks = transfers(kCam, "req=SET_CUR unit=8 sel=19", cgi);
  ASSERT_EQ(chunks.size(), 3);
  EXPECT_TRUE(chunks[0].contains("data=0131"));
  EXPECT_TRUE(chunks[1].contains("data=0131"));
  EXPECT_TRUE(chunks[2].contains("data=0132"));
  ASSERT_EQ(camera.setOptionCgiCmd("a&b", kCamera), 0);
  EXPECT_TRUE(uvc(8, 19).startsWith(QByteArray("\x01\x30" "a%26b", 7)));
}

TEST_F(CameraFacade, StatusWordFramingAndSystemCommands) {
  IfCamera camera;
  // Video in use, two chained audio devices, audio not connected.
  unsigned char word[2] = {0x25, 0x01};
  ASSERT_EQ(device(kCamera)->setExProperty(11, word, 2, 1), 0);
  EXPECT_EQ(camera.isVideoUsed(kCamera), 1);
  EXPECT_EQ(camera.isVideoUsed(kMissing), 0);
  IfSpeakerPhone speakerphone("", "", kMaster);
  EXPECT_EQ(speakerphone.getAudioConnectionCount(kCamera), 2);
  EXPECT_EQ(speakerphone.isAudioConnected(), 0);

  IfStream stream(nullptr, kCamera, 0);
  EXPECT_EQ(stream.statusInterval(), 2000);
  QSignalSpy used(&stream, &IfStream::notifyVideoUsed);
  // The word is read on the camera's worker and answers later, from no
  // transfer of this thread.
  const int polled = journalLines();
  stream.onCheckNotify();
  EXPECT_TRUE(used.isEmpty());
  ASSERT_TRUE(used.wait(5000));
  EXPECT_TRUE(used[0][0].toBool());
  EXPECT_FALSE(transfers(kCam, "req=GET_CUR unit=5 sel=11", polled).isEmpty());
  EXPECT_TRUE(transfers(kCam, "thread=main", polled).isEmpty());
  UVCZudManager::getInstance()->firmwareUpdating = true;
  stream.onCheckNotify();
  EXPECT_FALSE(used.wait(300)) << "no device access during a firmware update";
  // An update that begins while the read runs drops its answer.
  UVCZudManager::getInstance()->firmwareUpdating = false;
  stream.onCheckNotify();
  UVCZudManager::getInstance()->firmwareUpdating = true;
  EXPECT_FALSE(used.wait(300));
  UVCZudManager::getInstance()->firmwareUpdating = false;
  EXPECT_EQ(IfStream(nullptr, kMissing, 0).statusInterval(), 0);

  // No head rectangles ready: nothing read, all kinds acknowledged.
  QList<QRect> rects{QRect(1, 1, 1, 1)};
  unsigned char status = 0x01;
  ASSERT_EQ(device(kCamera)->setExProperty(1, &status, 1, 8), 0);
  EXPECT_EQ(camera.getHeadRects(&rects, kCamera), 0);
  EXPECT_EQ(rects.size(), 1);
  EXPECT_EQ(uvc(9, 1).toHex(), "07");
  ASSERT_EQ(device(kCamera)->setExProperty(1, &status, 1, 8), 0);
  EXPECT_EQ(camera.getBodyRects(&rects, kCamera), 0) << "the device announces none";
  EXPECT_TRUE(rects.isEmpty());

  ASSERT_EQ(camera.setSmartTrackingTarget({10, 20}, {109, 219}, kCamera), 0);
  EXPECT_EQ(uvc(12, 8).toHex(), "0a00000014000000" "64000000c8000000");

  ASSERT_EQ(camera.rebootDevice(kCamera), 0);
  EXPECT_EQ(uvc(13, 9).toHex(), "010000000000000000");
  EXPECT_EQ(camera.rebootDevice(kMissing), -1);

  // A "Pro" model outside the professional line keeps its address and
  // gets the second reset code.
  ASSERT_EQ(camera.factoryDefault(1, 0, kCamera), 0);
  EXPECT_TRUE(journal().contains(QByteArray(R"({"optName":"sys_keep_ip_en","optData":1})").toHex()));
  EXPECT_EQ(uvc(5, 26).toHex(), "5b");

  char serial[64] = {};
  ASSERT_EQ(camera.getSerialNumber(serial, kCamera), 0);
  EXPECT_STREQ(serial, "2311010001") << "a serial of zeros gives way to the known one";
  char address[32] = {};
  ASSERT_EQ(camera.getIpAddress(address, kCamera), 0);
  EXPECT_STREQ(address, "192.168.7.7");
}

std::atomic<int> previewFrames{0};
std::atomic<int> previewTag{-1};

void countPreviewFrame(unsigned char *, int, int, int, int, int, int) { ++previewFrames; }

TEST_F(CameraFacade, TheStreamRunsThePreviewAndRelaysHotPlug) {
  IfStream stream(countPreviewFrame, kCamera, 0);
  ASSERT_EQ(stream.startPreview(1920, 1080, 3), 0);
  EXPECT_TRUE(vuritest::waitFor([] { return previewFrames > 0; }));
  // The preview is known by its device, and by the device the stream is
  // bound to when the list renumbers it.
  const DeviceInfoList devices = stream.getDeviceList();
  ASSERT_EQ(devices.size(), 3);
  EXPECT_EQ(stream.previewDevice(), devices[kCamera].uniqueId);
  stream.setDevice(devices[1].uniqueId, kCamera, 0);
  EXPECT_EQ(stream.previewDevice(), devices[1].uniqueId);
  stream.setDevice(devices[kCamera].uniqueId, kCamera, 0);
  stream.stopPreview();
  EXPECT_TRUE(stream.previewDevice().isEmpty());
  settle(200);
  const int stopped = previewFrames;
  settle(300);
  EXPECT_EQ(previewFrames, stopped) << "no frames after the stop";
  EXPECT_EQ(stream.getDeviceList().size(), 3);
  EXPECT_EQ(IfStream(countPreviewFrame, kMissing, 0).startPreview(640, 360), -1);

  IfStream master(nullptr, kMaster, 0);
  QSignalSpy removed(&master, &IfStream::deviceRemove);
  ASSERT_TRUE(sim->unplug("speakerphone"));
  EXPECT_TRUE(vuritest::waitFor([&] { return !removed.isEmpty(); }));
  settle(200);
  EXPECT_EQ(removed.size(), 1);
}

TEST_F(CameraFacade, ATransferModeChangeRebootsTheDevice) {
  // The camera acknowledges the reboot report at once.
  reply(kCam, "0807", QByteArray::fromHex("10"));
  IfCamera camera;
  QSignalSpy rebooting(&camera, &IfCamera::setRebooting);
  ASSERT_EQ(camera.setUSBCmd("UVCX6", "2", "1", "", kCamera), 0);
  EXPECT_EQ(uvc(7, 2).toHex(), "01");
  ASSERT_EQ(rebooting.size(), 1);
  EXPECT_TRUE(rebooting[0][0].toBool());
  // The reboot report goes out from a pool thread half a second later,
  // before the rebooting state ends.
  ASSERT_TRUE(rebooting.wait(30000));
  EXPECT_FALSE(rebooting[1][0].toBool());
  EXPECT_FALSE(transfers(kCam, "data=08070000").isEmpty()) << "the reboot report went out";
}

}  // namespace
