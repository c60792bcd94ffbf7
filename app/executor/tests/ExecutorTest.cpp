// The executor over the simulated sample devices: what each command does to
// the camera (seen in the device journal) and what it answers.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "CoreWorld.h"

namespace {

const QString sn = QString::fromLatin1(CoreWorld::kCameraSerial);

// The writes to the sample camera among journal lines, as
// "sel=<selector> data=<hex>": the window's own reads and the other
// devices' work meanwhile are no part of a command.
QString transferOf(const QStringList &lines) {
  QStringList out;
  for (const QString &line : lines) {
    if (!line.contains(QLatin1String("dir=out")) || !line.contains(QLatin1String(" dev=ptz-camera ")))
      continue;
    const QString sel = line.section(QLatin1String("sel="), 1).section(QLatin1Char(' '), 0, 0);
    const QString data = line.section(QLatin1String("data="), 1).section(QLatin1Char(' '), 0, 0);
    out << QStringLiteral("sel=%1 data=%2").arg(sel, data.toLower());
  }
  return out.join(QLatin1String("; "));
}

struct MoveCase {
  int cmd;
  QString args;
  QString transfer; // empty: nothing reaches the camera
};

TEST(Executor, MovesAndPresetsReachTheCameraWithoutAReply) {
  CoreWorld &w = CoreWorld::get();
  const MoveCase cases[] = {
      {ZudAgent::CMD_SET_PRESET, sn + ",3", "sel=18 data=000300"},
      {ZudAgent::CMD_GO_PRESET, sn + ",3", "sel=18 data=010300"},
      {ZudAgent::CMD_CLEAR_PRESET, sn + ",3", "sel=18 data=020300"},
      {ZudAgent::CMD_RUN_ZUD_PAN_ACTION, sn + ",1", "sel=27 data=01010001"},
      {ZudAgent::CMD_RUN_ZUD_PAN_ACTION, sn + ",-1", "sel=27 data=ff010001"},
      {ZudAgent::CMD_RUN_ZUD_PAN_ACTION, sn + ",0", "sel=27 data=00010001"},
      {ZudAgent::CMD_RUN_ZUD_TILT_ACTION, sn + ",-1", "sel=27 data=0001ff01"},
      {ZudAgent::CMD_RUN_ZUD_TILT_ACTION, sn + ",0", "sel=27 data=00010001"},
      {ZudAgent::CMD_RUN_ZUD_LEFTDIAGONAL_ACTION, sn + ",1", "sel=27 data=ff010101"},
      {ZudAgent::CMD_RUN_ZUD_RIGHTDIAGONAL_ACTION, sn + ",-1", "sel=27 data=ff01ff01"},
      {ZudAgent::CMD_RUN_ZUD_ZOOM_ACTION, sn + ",1", "sel=28 data=010001"},
      {ZudAgent::CMD_RUN_ZUD_ZOOM_ACTION, sn + ",0", "sel=28 data=000001"},
      // Wrong field counts, unknown cameras and garbled preset numbers move nothing.
      {ZudAgent::CMD_RUN_ZUD_PAN_ACTION, sn + ",1,1", ""},
      {ZudAgent::CMD_RUN_ZUD_PAN_ACTION, "NOSUCH,1", ""},
      {ZudAgent::CMD_GO_PRESET, sn + ",", ""},
      {ZudAgent::CMD_GO_PRESET, sn + ",x", ""},
      {ZudAgent::CMD_GO_PRESET, sn + ",-1", ""},
      {ZudAgent::CMD_GO_PRESET, sn + ",256", ""},
      {ZudAgent::CMD_SET_ZUD_PTZ_VALUE, sn + ",1,2", ""},
  };
  w.newTransfers();
  for (const MoveCase &c : cases) {
    const auto replies = w.run(c.cmd, c.args);
    EXPECT_TRUE(replies.isEmpty()) << c.cmd << " " << c.args.toStdString();
    EXPECT_EQ(transferOf(w.newTransfers()), c.transfer) << c.cmd << " " << c.args.toStdString();
  }
  EXPECT_FALSE(UVCZudManager::getInstance()->ptzMoving) << "the last stop clears the moving flag";
}

TEST(Executor, PtzValueRangeAndRatio) {
  CoreWorld &w = CoreWorld::get();
  w.run(ZudAgent::CMD_SET_ZUD_PTZ_VALUE, sn + ",40,20,50");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_VALUE, sn), sn + ",40,20,50");
  // 65535 keeps pan and tilt.
  w.run(ZudAgent::CMD_SET_ZUD_PTZ_VALUE, sn + ",65535,65535,10");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_VALUE, sn), sn + ",40,20,10");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_RANGE, sn), sn + ",170,-170,90,-30,100,0");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_VALUE, "NOSUCH"), "");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_RANGE, "NOSUCH"), "");
  EXPECT_EQ(w.camera->selectorIndex(), 0) << "a fruitless search leaves the selector where it was";
  // The range is read on the current device: the selector walks to the
  // camera and stays there.
  w.camera->setCurrentCamera(0);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_PTZ_RANGE, "2311030003"), "") << "the dongle has no PTZ";
  EXPECT_EQ(w.camera->selectorIndex(), 2);
  EXPECT_EQ(w.camera->currentIndex(), 2);
  w.camera->setCurrentCamera(0);
}

TEST(Executor, CommandsWithoutAServingHandlerGiveNoReply) {
  CoreWorld &w = CoreWorld::get();
  // Numbers without a case, and set commands, which never answer (700 pairs
  // a Bluetooth device, 801 adds a link): the sender ends by its own
  // time-out rather than a made-up answer.
  for (int cmd : {0, 1, 2, 13, 14, 203, 204, 310, 313, 314, 900, 999, 1001, -1, 700, 801})
    EXPECT_TRUE(w.run(cmd, sn).isEmpty()) << cmd;
}

TEST(Executor, FixedAnswers) {
  CoreWorld &w = CoreWorld::get();
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_MODE, QString()), "0");
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_VC_VIDEO, QString()), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_SDM1, QString()), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_ZEZ_SUPPORT, QString()), "KSCVGANotSupport");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_RAVIK_TRACKING_TARGETS, QString()).size(), 186);
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_FULLSCREEN_MAINWINDOW, QString()), "SUCCESS");
  EXPECT_TRUE(w.run(ZudAgent::CMD_STOP_SDM1, QString()).isEmpty());
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_PEOPLE_COUNT, "NOSUCH"), "NOSUCH,-1,-1");
}

TEST(Executor, NetworkSettings) {
  CoreWorld &w = CoreWorld::get();
  w.newTransfers();
  // A static address without its four values would cut the camera off: refused.
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_NETWORK, sn + ",0"), "FAIL");
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_NETWORK, sn + ",0,10.0.0.5,255.255.255.0,10.0.0.1,bogus"), "FAIL");
  EXPECT_EQ(transferOf(w.newTransfers()), "");
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_NETWORK, "NOSUCH,1"), "FAIL");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_NETWORK, "NOSUCH"), "FAIL");
  // A "W" of a wide-angle serial is not part of the listed serial; the
  // camera has no network options, so its mode does not read.
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_NETWORK, "W2311010001W"), "");
}

TEST(Executor, PresetImageRequests) {
  CoreWorld &w = CoreWorld::get();
  QSignalSpy images(w.camera->executor(), &UiCMSManager::sendImageToAgent);
  // Malformed requests and buffer ids outside the agent's ten slots are dropped.
  for (const QString &bad : {sn + ",2", sn + ",2,10", sn + ",2,-1", sn + ",x,1"})
    EXPECT_TRUE(w.run(ZudAgent::CMD_GET_PRESET_IMAGE, bad).isEmpty()) << bad.toStdString();
  CoreWorld::waitFor([] { return false; }, 300);
  EXPECT_EQ(images.count(), 0);

  // A placed request is answered later by the facade's worker; its picture
  // goes to the agent as a record of the requested slot and preset.
  w.camera->executor()->onGetPresetImage(QByteArray(), 3, sn, 2);
  EXPECT_EQ(images.count(), 0) << "an empty picture is not sent";
  w.camera->executor()->onGetPresetImage(QByteArray("\xff\xd8jpeg"), 3, sn, 2);
  ASSERT_EQ(images.count(), 1);
  const auto record = images.first().first().value<ipc_frame>();
  EXPECT_EQ(record.magic, ipc_frame::kMagic);
  EXPECT_EQ(record.streamIndex, 2);
  EXPECT_EQ(record.value1, 3);
  EXPECT_EQ(record.value2, 0);
  EXPECT_EQ(record.cameraId, sn);
  EXPECT_EQ(record.length, 6);
}

TEST(Executor, VideoToTheAgentIsJpegOfTheCameraFrame) {
  CoreWorld &w = CoreWorld::get();
  QByteArray jpeg, placeholder;
  int width = 0, height = 0;
  QString camera;
  QList<int> streams;
  auto connection = QObject::connect(
      w.camera->executor(), qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent), [&](ipc_frame f) {
        streams << f.streamIndex;
        // The no-picture frame ("noframe.jpg" beside the programs).
        if (f.streamIndex == -1) {
          EXPECT_TRUE(f.cameraId.isEmpty());
          EXPECT_EQ(QSize(f.value1, f.value2), QSize(320, 180));
          placeholder = QByteArray(f.data, f.length);
          return;
        }
        jpeg = QByteArray(f.data, f.length);
        width = f.value1;
        height = f.value2;
        camera = f.cameraId;
      });
  EXPECT_EQ(w.ask(ZudAgent::CMD_RUN_VIDEO_START, "NOSUCH,0,30,640,360"), "FAIL");
  EXPECT_EQ(w.ask(ZudAgent::CMD_RUN_VIDEO_START, sn + ",0,30,640,360"), "OK");
  ASSERT_TRUE(CoreWorld::waitFor([&] { return !jpeg.isEmpty(); }, 30000));
  EXPECT_EQ(streams.first(), -1) << "the no-picture frame comes first";
  EXPECT_EQ(QImage::fromData(placeholder, "JPEG").size(), QSize(320, 180));
  EXPECT_EQ(camera, sn);
  const QImage picture = QImage::fromData(jpeg, "JPEG");
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(width, 0);
  EXPECT_EQ(picture.size(), QSize(width, height));

  EXPECT_TRUE(w.run(ZudAgent::CMD_RUN_VIDEO_STOP, sn + ",0").isEmpty());
  jpeg.clear();
  CoreWorld::waitFor([] { return false; }, 300);
  EXPECT_TRUE(jpeg.isEmpty()) << "no frames after the stop";
  QObject::disconnect(connection);
}

} // namespace

namespace {

// The report of the test devices, sixteen fields each: serial, name,
// firmware code, product tag, version, status, then the model classes
// (video, audio, network, AI, preset level, diagnostic image, AI level),
// the PX82 flag, address and MAC.
// Devices outside the firmware library's family get their firmware code from
// their name, or from their version when the name is not known (the dongle
// reports no version).
const char *const kCameraRecord = "2311010001,RH61 Pro3,N774,KD,,READY,1,0,2,1,1,0,2,1,,";
const char *const kPhoneRecord = "2311020002,ZIVU63,N574,KD,1.1.1005.12,READY,0,1,1,0,0,1,0,1,192.168.1.20,";
const char *const kDongleRecord = "2311030003,Varerevi,Z3T6,KD,,READY,1,0,0,0,1,1,0,1,,";

TEST(Executor, CameraInformationReport) {
  CoreWorld &w = CoreWorld::get();
  const QString all = QStringList{kCameraRecord, kPhoneRecord, kDongleRecord}.join(QLatin1Char(','));
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ALLCAM_INFO, QString()).toStdString(), all.toStdString());
  // An empty 201 is answered as the whole list.
  EXPECT_EQ(w.run(ZudAgent::CMD_GET_ZUD_INFO, QString()), (QList<QPair<int, QString>>{{200, all}}));

  // One device; unknown serials answer nothing and leave the current camera.
  w.camera->setCurrentCamera(0);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_INFO, "2311020002").toStdString(), kPhoneRecord);
  EXPECT_EQ(w.camera->currentIndex(), 1);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_ZUD_INFO, "999").toStdString(), "");
  EXPECT_EQ(w.camera->currentIndex(), 1);
  w.camera->setCurrentCamera(0);
}

// A 32-byte version text as the camera's control holds it.
QString versionControl(const char *text) { return QByteArray(text).leftJustified(32, '\0').toHex(); }

TEST(Executor, FirmwareVersionsOfACameraAndOfItsRelayBox) {
  CoreWorld &w = CoreWorld::get();
  QFile file(TEST_DEVICES);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject sample = QJsonDocument::fromJson(file.readAll())["devices"][0].toObject();
  // The camera's own version is 1.0.2005.7, the relay box's 3.1.4.
  struct Case {
    const char *what;
    const char *name;
    int productId;
    bool relayed, boxFlag;
    const char *head;       // fields 1 to 4: name, firmware code, product tag, version
    const char *boxVersion; // nullptr: no box record
  } cases[] = {
      {"own version", "Vuri RH61 Pro3", 2848, false, false, "RH61 Pro3,N774,KD,1.0.2005.7", nullptr},
      // Without the box's update flag the camera reports the box's version
      // and the box the camera's; with it, each its own.
      {"behind a box", "Vuri RH61 Pro3", 2848, true, false, "RH61 Pro3,N774,KD,3.1.4", "1.0.2005.7"},
      {"behind a box that updates", "Vuri RH61 Pro3", 2848, true, true, "RH61 Pro3,N774,KD,1.0.2005.7",
       "3.1.4"},
      // The box itself reports the box's version only while it updates.
      {"the box", "Vuri QN7", 1844, true, false, "QN7,L64L,Ravik,1.0.2005.7", nullptr},
      {"the box while it updates", "Vuri QN7", 1844, true, true, "QN7,L64L,Ravik,3.1.4", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QJsonObject device = sample;
    device["id"] = "versioned-camera";
    device["name"] = c.name;
    device["productId"] = c.productId;
    device["serialNumber"] = "2311040004";
    device["locationId"] = "0x14500000";
    QJsonObject uvc = device["uvc"].toObject();
    QJsonArray controls = uvc["controls"].toArray();
    controls.append(QJsonObject{{"unit", 5}, {"selector", 20}, {"size", 32}, {"cur", versionControl("1.0.2005.7")}});
    if (c.relayed) {
      // The device-type record: a non-zero first word marks the relay box.
      controls.append(QJsonObject{{"unit", 8}, {"selector", 14}, {"size", 8}, {"cur", "0100000000000000"}});
      controls.append(QJsonObject{{"unit", 8}, {"selector", 15}, {"size", 32}, {"cur", versionControl("3.1.4")}});
      controls.append(QJsonObject{{"unit", 8}, {"selector", 21}, {"size", 1}, {"cur", c.boxFlag ? "01" : "00"}});
    }
    uvc["controls"] = controls;
    device["uvc"] = uvc;
    ASSERT_TRUE(w.sim->plug(device));
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));

    const QStringList fields = w.ask(ZudAgent::CMD_GET_ALLCAM_INFO, QString()).split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), (c.boxVersion ? 5 : 4) * 16) << fields.join(",").toStdString();
    const int at = fields.indexOf("2311040004");
    ASSERT_TRUE(at >= 0 && at % 16 == 0);
    const QStringList camera = fields.mid(at, 16);
    EXPECT_EQ(camera.mid(1, 4).join(','), c.head);
    if (c.boxVersion) {
      EXPECT_EQ(camera[12], "0") << "AI level behind the box";
      // The box's record follows its camera's.
      const QStringList box = fields.mid(at + 16, 16);
      EXPECT_EQ(box.mid(0, 5).join(','), QString("U2311040004,RH61 Pro3 (QN7),L64L,Ravik,") + c.boxVersion);
      EXPECT_EQ(box.mid(5, 11).join(QLatin1Char(',')), "READY,1,0,2,1,1,0,0,1,,");
    }
    ASSERT_TRUE(w.sim->unplug("versioned-camera"));
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 3; }));
  }
}

} // namespace

namespace {

TEST(Executor, DeviceOptionCommands) {
  CoreWorld &w = CoreWorld::get();
  struct Case {
    int cmd;
    QString args;
    const char *reply;
  } cases[] = {
      {ZudAgent::CMD_SET_USB_COMMAND, sn + ",HIDO,device_name,Lobby A,string", "SUCCESS"},
      // Quotes and blanks of the device's answer are removed.
      {ZudAgent::CMD_GET_OPTIONSTR_COMMAND, sn + ",HIDO,device_name", "LobbyA"},
      {ZudAgent::CMD_SET_USB_COMMAND, "NOSUCH,HIDO,device_name,x,string", "FAIL"},
      {ZudAgent::CMD_GET_OPTIONSTR_COMMAND, "NOSUCH,HIDO,device_name", "ERROR"},
      {ZudAgent::CMD_GET_OPTIONINTARRAY_COMMAND, sn + ",HIDO,keystone_points", "[0,0,1920,1080]"},
      {ZudAgent::CMD_GET_CGI_COMMAND, "NOSUCH,a|b", "ERROR"},
      {ZudAgent::CMD_GET_USB_COMMAND, "NOSUCH,UVC,1", ""},
      {ZudAgent::CMD_GET_USB_COMMAND_RANGE, "NOSUCH,UVC,1", ""},
      {ZudAgent::CMD_GET_WHITEBALANCE_RGAIN, "NOSUCH", ""},
      {ZudAgent::CMD_GET_AUTOSET_MODE, "NOSUCH", "ERROR_WITH_NORESULT"},
      {ZudAgent::CMD_GET_QN7TEAMS_MODE, "NOSUCH", "ERROR_WITH_NORESULT"},
      {ZudAgent::CMD_GET_SMARTTRACKING_TARGETS, "0,NOSUCH", "[]"},
      {ZudAgent::CMD_GET_RAVIK_ISQN7, "NOSUCH", "0"},
      {ZudAgent::CMD_GET_RAVIK_ISQN7, sn, "0"},
      {ZudAgent::CMD_GET_USB_VALUES_CONTINUOUSLY, "read," + sn, "ERROR_WITH_NORESULT"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(w.ask(c.cmd, c.args).toStdString(), c.reply) << c.cmd << " " << c.args.toStdString();
  // The set commands never answer.
  for (int cmd : {623, 625, 627, 629, 631})
    EXPECT_TRUE(w.run(cmd, sn + ",1,2").isEmpty()) << cmd;
}

TEST(Executor, DispatchWithoutArgumentAndNotices) {
  CoreWorld &w = CoreWorld::get();
  w.replies.clear();
  w.camera->executor()->onCmdProcedure(ZudAgent::CMD_GET_ZUD_MODE);
  EXPECT_EQ(w.replies, (QList<QPair<int, QString>>{{9, "0"}}));

  // No device-change notice while a camera reboots after a mode change.
  w.replies.clear();
  w.camera->executor()->onIspReboot(true);
  w.camera->executor()->onDeviceChange();
  EXPECT_TRUE(w.replies.isEmpty());
  w.camera->executor()->onIspReboot(false);
  w.camera->executor()->onDeviceChange();
  // The agent answers the notice by asking for the camera list at once.
  EXPECT_TRUE(w.replies.contains({204, ""}));
}

TEST(Executor, UpdateProgressAndResultsBecomeNotices) {
  CoreWorld &w = CoreWorld::get();
  UiCMSManager *executor = w.camera->executor();
  // The agent re-reads its camera list on 204 and asks the executor; only
  // the notices are looked at.
  const auto notices = [&w] {
    QList<QPair<int, QString>> out;
    for (const auto &reply : w.replies)
      if (reply.first != ZudAgent::CMD_GET_ALLCAM_INFO)
        out << reply;
    w.replies.clear();
    return out;
  };
  QSignalSpy quitState(executor, &UiCMSManager::remoteISP);
  w.replies.clear();
  executor->onUpdateAppPercentage(42);
  executor->onUpdateZEZPercentage(-2);
  EXPECT_EQ(notices(), (QList<QPair<int, QString>>{{13, "DOWNLOADING,42"}, {14, "UPDATING,-2"}}));

  executor->onUpdateFWing(true);
  EXPECT_EQ(notices(), (QList<QPair<int, QString>>{{2, "BUSY"}, {204, ""}}));
  EXPECT_TRUE(UVCZudManager::getInstance()->remoteFirmwareUpdating);
  // During the update a video change is not announced.
  executor->onNotifyVideoChangeEvent();
  executor->onUpdateMsg(QStringLiteral("UPDATING,50"));
  EXPECT_EQ(notices(), (QList<QPair<int, QString>>{{203, "UPDATING,50"}}));
  EXPECT_TRUE(quitState.isEmpty());
  // A result ends the update before it is passed on, and quitting is allowed again.
  executor->onUpdateMsg(QStringLiteral("SUCCESS"));
  EXPECT_EQ(notices(), (QList<QPair<int, QString>>{{2, "READY"}, {204, ""}, {203, "SUCCESS"}}));
  EXPECT_FALSE(UVCZudManager::getInstance()->remoteFirmwareUpdating);
  ASSERT_EQ(quitState.size(), 1);
  EXPECT_EQ(quitState.first().first().toInt(), 0);
}

} // namespace

namespace {

TEST(Executor, FrameCallbackTakesOnlyFramesItCanRead) {
  CoreWorld &w = CoreWorld::get();
  QList<QSize> sent;
  auto connection = QObject::connect(
      w.camera->executor(), qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent), [&](ipc_frame f) {
        if (f.value1 == 16)
          sent << QImage::fromData(reinterpret_cast<const uchar *>(f.data), f.length, "JPEG").size();
      });
  std::vector<unsigned char> frame(16 * 16 * 4, 0x80);
  auto feed = [&](unsigned char *data, int bytesPerRow, int stream, int channel) {
    QThread::msleep(3);
    UiCamera::videoCallback(data, 16, 16, bytesPerRow, stream, channel, 0);
  };
  feed(frame.data(), 64, 0, 0);
  EXPECT_TRUE(sent.isEmpty()) << "nothing while no channel is open";

  ASSERT_EQ(w.ask(ZudAgent::CMD_RUN_VIDEO_START, sn + ",0,30,640,360"), "OK");
  w.run(ZudAgent::CMD_SET_VIDEO_FPS, sn + ",1000"); // no throttle in the way
  feed(frame.data(), 64, 0, 8);  // no such channel
  feed(frame.data(), 64, 0, -1);
  feed(frame.data(), 60, 0, 0);  // rows shorter than the width
  feed(nullptr, 64, 0, 0);
  feed(frame.data(), 64, 1, 0);  // the wide stream
  EXPECT_TRUE(sent.isEmpty());
  feed(frame.data(), 64, 0, 0);
  EXPECT_EQ(sent, QList<QSize>{QSize(16, 16)});

  // Virtual-camera frames (NV12) go out as 640 x 360, stream 1 at its own size.
  QList<QSize> vcam;
  auto vcamConnection = QObject::connect(
      w.camera->executor(), qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent), [&](ipc_frame f) {
        if (f.cameraId.isEmpty())
          vcam << QImage::fromData(reinterpret_cast<const uchar *>(f.data), f.length, "JPEG").size();
      });
  std::vector<unsigned char> nv12(1280 * 720 * 3 / 2, 0x80);
  UiCamera::vcamFrameCallback(nv12.data(), 1280, 720, 1280, 0, 0, 0);
  UiCamera::vcamFrameCallback(nv12.data(), 320, 180, 320, 1, 0, 0);
  UiCamera::vcamFrameCallback(nv12.data(), 320, 180, 100, 1, 0, 0); // rows shorter than the width
  EXPECT_EQ(vcam, (QList<QSize>{QSize(640, 360), QSize(320, 180)}));

  w.run(ZudAgent::CMD_RUN_VIDEO_STOP, sn + ",0");
  QObject::disconnect(connection);
  QObject::disconnect(vcamConnection);
}

} // namespace
