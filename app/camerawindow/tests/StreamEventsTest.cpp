// Running streams and device events, over the sample devices with an RH64
// listed before the sample camera: the camera's stream to the agent goes on
// whatever other device comes or goes, the RH64's wide stream goes on until
// its own camera leaves, a refused start leaves the running stream alone,
// what concerns another device (reads, pages, diagnostics, a choice in the
// selector, a picture mode stopped or ended on the RH64, which ends the
// RH64's capture, also when its camera leaves while another device is
// current) leaves stream 0 with its camera, a composition's stop ends stream 0
// with its client let go, so does every other end of a pushed stream 0, a
// start for a serial nobody lists answers at once, the dual-camera mode stops only its own previews,
// and the RH64's wide stream reaches the web.
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "IfDongleBT.h"
#include "IfStream.h"
#include "MjpegPictures.h"
#include "StreamGap.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiSettingDongleForm.h"
#include "WebWorld.h"
#include "WorldEntry.h"

namespace {

const QString kCamera = QLatin1String(CoreWorld::kCameraSerial);
const QString kWideCamera = QStringLiteral("2311040007");
const QString kSpeakerphone = QStringLiteral("2311020002");
const QString kLinkDongle = QStringLiteral("2311030003");

// A device event through the simulator and the number of devices listed
// after it.
struct DeviceEvent {
  const char *event;
  std::function<bool()> apply;
  int listed;
};

// A ZIVU81 whose dual-camera switch names the RH64; its link reload a moment
// after it is listed turns the dual-camera mode on.
QJsonObject dualSpeakerphone() {
  return QJsonDocument::fromJson(R"({"id": "zivu81", "kind": "speakerphone", "productId": 2912,
    "locationId": "0x14600000", "serialNumber": "2311050008", "name": "ZIVU81", "manufacturer": "Vuri",
    "hid": {"product": "ZIVU81", "items": {"1": "00000000", "41": {"text": "127.0.0.1"}, "3": "01"},
            "options": {"ado_3d_tracking_en": 1, "sys_selected_camera": "2311040007",
                        "sys_sec_zud_sn": "", "sys_dual_zud_en": 1}}})")
      .object();
}

class StreamEvents : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    CoreWorld &w = CoreWorld::get();
    // Every frame the window hands on: to the agent by camera, to the
    // preview by channel.
    QObject::connect(w.camera, &UiCamera::sendVideoFrame,
                     [](unsigned char *, int, int, int, int stream, const QString &serial) {
                       if (stream == 0)
                         ++agentFrames[serial];
                       if (stream == 0 && serial == kCamera)
                         cameraGap.picture();
                     });
    QObject::connect(w.camera, &UiCamera::updateImageCB, [](unsigned char *, int, int, int, int channel, int) {
      ++shownFrames[channel];
      lastShown[channel] = QDateTime::currentMSecsSinceEpoch();
    });
    // The wide stream's frames as the executor hands them to the agent.
    QObject::connect(w.camera->executor(), qOverload<ipc_frame>(&UiCMSManager::sendCmdToAgent),
                     [](const ipc_frame &frame) {
                       if (frame.streamIndex == 1) {
                         ++wideFrames;
                         wideGap.picture();
                       }
                     });
    // The core's notices that stream 0 ended by itself.
    QObject::connect(w.camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent),
                     [](int cmd, const QString &text) {
                       if (cmd == ZudAgent::CMD_RUN_VIDEO_STOP && !text.endsWith(QLatin1String(",1")))
                         ++stopNotices;
                     });
  }

  // The preview channel of a camera (the stream tag its frames carry).
  static int channelOf(const QString &serial) {
    const QList<PreviewChannel> channels = CoreWorld::get().camera->channels();
    for (int i = 0; i < channels.size(); ++i)
      if (!channels[i].remote && channels[i].id == serial)
        return i;
    return -1;
  }

  // The sample camera streams to the agent, the devices all listed. The
  // calibrating text is "false", as the agent sets it when the web stops
  // asking: the dual-camera switch-off may then stop the previews it started.
  static void streamTheCamera() {
    CoreWorld &w = CoreWorld::get();
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == 4; }));
    w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
    ASSERT_TRUE(w.camera->startVideo(kCamera, 30, true, 1280, 720, 0));
    ASSERT_TRUE(moreAgentFrames(kCamera, 30));
  }

  static bool moreAgentFrames(const QString &serial, int count) {
    const int from = agentFrames.value(serial);
    return CoreWorld::waitFor([&] { return agentFrames.value(serial) >= from + count; }, 30000);
  }

  static bool moreWideFrames(int count) {
    const int from = wideFrames;
    return CoreWorld::waitFor([&] { return wideFrames >= from + count; }, 30000);
  }

  static QString currentSerial() {
    const UiCamera *camera = CoreWorld::get().camera;
    return camera->devices().value(camera->currentIndex()).serialNumber;
  }

  static bool listed(int count) {
    return CoreWorld::waitFor([&] { return CoreWorld::get().camera->devices().size() == count; });
  }

  static bool wideCameraCaptured() {
    return CoreWorld::waitFor([] { return CoreWorld::get().sim->runningCaptureSessions(QStringLiteral("rh64")) > 0; });
  }
  // No capture of the RH64 runs any more, and its picture count stands still.
  static void expectWideCameraIdle() {
    vuridev::sim::SimBackend &sim = *CoreWorld::get().sim;
    const QString rh64 = QStringLiteral("rh64");
    EXPECT_TRUE(CoreWorld::waitFor([&] { return sim.runningCaptureSessions(rh64) == 0; }))
        << "the RH64 is captured " << sim.runningCaptureSessions(rh64) << " times";
    const quint64 pictures = sim.capturedFrames(rh64);
    CoreWorld::waitFor([] { return false; }, 1000);
    EXPECT_EQ(sim.capturedFrames(rh64), pictures) << "the RH64's pictures";
  }

  static inline Gap cameraGap;
  static inline Gap wideGap;
  static inline QHash<QString, int> agentFrames;
  static inline int wideFrames = 0;
  static inline int stopNotices = 0;
  static inline QHash<int, int> shownFrames;
  static inline QHash<int, qint64> lastShown;
};

TEST_F(StreamEvents, TheCamerasStreamToTheAgentGoesOnThroughDeviceEvents) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_NO_FATAL_FAILURE(streamTheCamera());

  vuridev::sim::SimBackend &sim = *w.sim;
  const vuridev::VideoFormat smaller{1280, 720, vuridev::kSubtypeMotionJpeg, 30};
  const QJsonObject wideCamera = deviceEntry(QStringLiteral("rh64"));
  const QJsonObject speakerphone = deviceEntry(QStringLiteral("speakerphone"));
  const DeviceEvent events[] = {
      {"the camera listed before it goes", [&] { return sim.unplug("rh64"); }, 3},
      {"that camera comes back", [&] { return sim.plug(wideCamera); }, 4},
      {"the HID-only speakerphone goes", [&] { return sim.unplug("speakerphone"); }, 3},
      {"the speakerphone comes back", [&] { return sim.plug(speakerphone); }, 4},
      {"the camera changes its format", [&] { return sim.changeFormat("ptz-camera", smaller); }, 4},
      // The end of a restart rebuilds the current camera's stream, which is
      // the streaming one here.
      {"a device restart begins and ends",
       [&] {
         w.camera->onIspReboot(true);
         w.camera->onIspReboot(false);
         return true;
       },
       4},
  };
  for (const auto &e : events) {
    ASSERT_TRUE(e.apply()) << e.event;
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->devices().size() == e.listed; })) << e.event;
    // Past the list refreshes and the speakerphone link reloads they start.
    EXPECT_TRUE(moreAgentFrames(kCamera, 90)) << e.event;
  }
  EXPECT_TRUE(w.camera->startVideo(kCamera, 0, false, 0, 0, 0));
}

TEST_F(StreamEvents, TheWideStreamGoesOnUntilItsOwnCameraLeaves) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_NO_FATAL_FAILURE(streamTheCamera());
  vuridev::sim::SimBackend &sim = *w.sim;
  ASSERT_TRUE(w.camera->startVideo(kWideCamera, 0, true, 0, 0, 1));
  EXPECT_EQ(currentSerial(), kCamera) << "stream 0's camera stays current";
  ASSERT_TRUE(moreWideFrames(5));

  const DeviceEvent events[] = {
      {"the speakerphone goes", [&] { return sim.unplug("speakerphone"); }, 3},
      {"the speakerphone comes back", [&] { return sim.plug(deviceEntry("speakerphone")); }, 4},
      {"the link dongle goes", [&] { return sim.unplug("link-dongle"); }, 3},
      {"the link dongle comes back", [&] { return sim.plug(deviceEntry("link-dongle")); }, 4},
      {"the other camera goes", [&] { return sim.unplug("ptz-camera"); }, 3},
      {"the other camera comes back", [&] { return sim.plug(deviceEntry("ptz-camera")); }, 4},
  };
  for (const auto &e : events) {
    ASSERT_TRUE(e.apply()) << e.event;
    ASSERT_TRUE(listed(e.listed)) << e.event;
    EXPECT_TRUE(w.camera->wideStreaming()) << e.event;
    EXPECT_TRUE(moreWideFrames(10)) << e.event;
  }

  // Its stream 0 is stopped: the wide stream's pictures still reach the agent.
  ASSERT_TRUE(w.camera->startVideo(kCamera, 30, true, 1280, 720, 0));
  w.run(ZudAgent::CMD_RUN_VIDEO_STOP, kCamera + QStringLiteral(",0"));
  EXPECT_TRUE(w.camera->wideStreaming());
  EXPECT_TRUE(moreWideFrames(10)) << "after stream 0 stopped";

  // The RH64 leaves: the stream ends and the agent is told, as it words its
  // own stop of stream 1.
  w.replies.clear();
  ASSERT_TRUE(sim.unplug("rh64"));
  ASSERT_TRUE(listed(3));
  EXPECT_FALSE(w.camera->wideStreaming());
  EXPECT_TRUE(w.replies.contains({ZudAgent::CMD_RUN_VIDEO_STOP, kWideCamera + QStringLiteral(",1")}));

  // Plugged again it is listed after the other camera; when that camera
  // goes the RH64 moves up the list, and its stream follows it there.
  ASSERT_TRUE(sim.plug(deviceEntry("rh64")));
  ASSERT_TRUE(listed(4));
  ASSERT_EQ(w.camera->findCameraBySerial(kWideCamera), 1);
  ASSERT_TRUE(w.camera->startVideo(kWideCamera, 0, true, 0, 0, 1));
  ASSERT_TRUE(moreWideFrames(5));
  ASSERT_TRUE(sim.unplug("ptz-camera"));
  ASSERT_TRUE(listed(3));
  ASSERT_EQ(w.camera->findCameraBySerial(kWideCamera), 0);
  EXPECT_TRUE(moreWideFrames(10)) << "at its new place in the list";
  ASSERT_TRUE(sim.plug(deviceEntry("ptz-camera")));
  ASSERT_TRUE(listed(4));
  EXPECT_TRUE(moreWideFrames(10));
  EXPECT_TRUE(w.camera->startVideo(kWideCamera, 0, false, 0, 0, 1));
}

TEST_F(StreamEvents, ARefusedStartLeavesTheRunningStreamAlone) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_NO_FATAL_FAILURE(streamTheCamera());
  const struct {
    const char *start;
    QString serial;
    int fps;
    int mode;
  } refused[] = {
      // Each names a device other than the streaming one, which a start
      // that changes the current camera before its checks would make current.
      {"a speakerphone, which has no video", kSpeakerphone, 30, 0},
      {"a frame rate of 0, for the RH64", kWideCamera, 0, 0},
      {"the link dongle, whose preview does not start", kLinkDongle, 30, 0},
      {"the wide view of the link dongle, which has none", kLinkDongle, 30, 1},
  };
  for (const auto &r : refused) {
    // Each row from the streaming camera current, whatever the last one left.
    w.camera->setCurrentCamera(w.camera->findCameraBySerial(kCamera));
    // As the agent starts a stream: it asks for the camera's state first.
    w.run(ZudAgent::CMD_GET_ZUD_INFO, r.serial);
    EXPECT_FALSE(w.camera->startVideo(r.serial, r.fps, true, 1280, 720, r.mode)) << r.start;
    EXPECT_EQ(currentSerial(), kCamera) << r.start;
    EXPECT_FALSE(w.camera->wideStreaming()) << r.start;
    EXPECT_TRUE(moreAgentFrames(kCamera, 30)) << r.start;
  }
  EXPECT_TRUE(w.camera->startVideo(kCamera, 0, false, 0, 0, 0));
}

// Stream 0 of the camera as the web starts it, its frames pushed to the
// MJPEG port: the client counts the pictures it gets, and keeps its page
// alive as a browser does.
class MainStreamClient {
public:
  explicit MainStreamClient(WebWorld &web) : web(web), keepAlive(web) {}
  ~MainStreamClient() { stop(); }

  bool start() {
    keepAlive.start();
    return openMainStream(web, client, kCamera) && more(2);
  }
  // count more pictures arrive, the connection open.
  bool more(int count) {
    const int from = pictures();
    return CoreWorld::waitFor([&] { return pictures() >= from + count; }, 30000);
  }
  // The connection let go, as the agent does when the core ends the stream.
  bool closed() {
    return CoreWorld::waitFor([&] {
      pictures();
      return client.state() == QAbstractSocket::UnconnectedState;
    });
  }
  void stop() {
    keepAlive.stop();
    if (client.state() != QAbstractSocket::UnconnectedState) {
      web.get("/video?action=stop&UVCID=" + kCamera.toLatin1());
      client.abort();
    }
  }

private:
  int pictures() {
    received += client.readAll();
    return received.count("--jvframeboundary");
  }
  WebWorld &web;
  QTcpSocket client;
  QByteArray received;
  WebPageKeepAlive keepAlive;
};

TEST_F(StreamEvents, WhatConcernsAnotherDeviceLeavesStreamZeroWithItsCamera) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  ASSERT_TRUE(listed(4));
  w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
  QComboBox *selector = w.camera->findChild<QComboBox *>(QStringLiteral("comboDevice"));
  ASSERT_TRUE(selector);
  const auto get = [&](const QString &target) { web.get(target.toLatin1()); };
  const auto choose = [&](const QString &serial) {
    const int index = w.camera->findCameraBySerial(serial);
    selector->setCurrentIndex(selector->findData(w.camera->devices().value(index).uniqueId));
  };
  const auto modeNumber = [&] { return WebWorld::json(web.get(QByteArray("/list?action=getmode")))["Mode"].toInt(-1); };
  // A picture mode on the RH64, the RH61 current, the RH64 unplugged and
  // plugged back: the mode ended with its camera and stays ended.
  const auto modeCameraLeaves = [&](const char *start) {
    get("/list?action=set&uvcid=" + kWideCamera);
    get(QLatin1String(start));
    ASSERT_TRUE(wideCameraCaptured());
    // The mode begins once the camera has answered the start's reads, which
    // on a loaded machine may be after the web's own wait has answered; the
    // web's mode read has the same wait, so the window tells.
    ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->zezModeNumber() != 0 || w.camera->galleryModeNumber() != 0; }));
    choose(kCamera);
    ASSERT_EQ(currentSerial(), kCamera);
    ASSERT_TRUE(w.sim->unplug("rh64"));
    EXPECT_TRUE(listed(3));
    EXPECT_EQ(w.camera->zezModeNumber(), 0);
    EXPECT_EQ(w.camera->galleryModeNumber(), 0);
    // The master's status goes back with the mode.
    EXPECT_EQ(UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex)->getMacRazozaStatus(),
              MacStatus_None);
    ASSERT_TRUE(w.sim->plug(deviceEntry("rh64")));
    EXPECT_TRUE(listed(4));
    EXPECT_EQ(modeNumber(), 0);
    expectWideCameraIdle();
  };
  const struct {
    const char *path;
    std::function<void()> apply;
    // The row ends stream 0: its client gets its end of file, and the
    // camera's capture ends with it.
    bool endsStreamZero = false;
  } paths[] = {
      {"the range of one of the RH64's controls",
       [&] { get("/setting?action=getcmdrange&UVCID=" + kWideCamera + "&cmdtype=UVC&selector=1"); }},
      {"the RH64 set as the web's camera, then its diagnostic counts",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/diag?action=getdiagcount");
       }},
      {"the speakerphone set as the web's camera, then its diagnostic picture",
       [&] {
         get("/list?action=set&uvcid=" + kSpeakerphone);
         get("/diag?action=getdiagimage");
       }},
      {"the speakerphone's volume and mute states, read and written",
       [&] {
         get("/list?action=set&uvcid=" + kSpeakerphone);
         for (const char *action : {"getspeakerval", "getspeakermute", "getmicmute", "setspeakerval&val=5",
                                    "setspeakermute&mutestat=0", "setmicmute&mutestat=0"})
           get(QStringLiteral("/audio?action=") + QLatin1String(action));
       }},
      {"the RH64's settings page, one of its settings and an import",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/setting?action=getallsetting");
         w.run(ZudAgent::CMD_SET_SETTING, kWideCamera + QStringLiteral(",comboBoxNoSuchControl,1"));
         w.run(ZudAgent::CMD_IMPORT_SETTINGS, kWideCamera);
       }},
      {"the RH64's PTZ range, a control value and its state",
       [&] {
         w.run(ZudAgent::CMD_GET_ZUD_PTZ_RANGE, kWideCamera);
         get("/setting?action=getcmd&UVCID=" + kWideCamera + "&cmdtype=UVC&selector=1");
         w.run(ZudAgent::CMD_GET_ZUD_INFO, kWideCamera);
       }},
      {"the RH64 chosen in the device selector", [&] { choose(kWideCamera); }},
      {"the speakerphone chosen in the device selector", [&] { choose(kSpeakerphone); }},
      {"the link dongle chosen while the camera view is on, which closes the view",
       [&] {
         w.camera->findChild<QPushButton *>(QStringLiteral("cameraButton"))->click();
         choose(kLinkDongle);
       }},
      // The RH64 leaves the bus to restart and comes back; meanwhile a
      // command to the streaming camera answers at once.
      {"a USB-mode change with restart of the RH64",
       [&] {
         w.newTransfers();
         const QJsonObject reply = WebWorld::json(
             web.get("/setting?action=setcmd&UVCID=" + kWideCamera.toLatin1() + "&cmdtype=UVCX6&selector=2&value=1"));
         EXPECT_EQ(reply["Reason"].toString(), "OK");
         EXPECT_TRUE(listed(3)) << "the RH64 restarts";
         QElapsedTimer answer;
         answer.start();
         const QJsonObject value = WebWorld::json(
             web.get("/setting?action=getcmd&UVCID=" + kCamera.toLatin1() + "&cmdtype=UVC&selector=1"));
         EXPECT_EQ(value["Reason"].toString(), "OK");
         EXPECT_LT(answer.elapsed(), kNoFreezeMs) << "a command to the streaming camera";
         EXPECT_TRUE(listed(4)) << "the RH64 comes back";
         EXPECT_NE(w.camera->findCameraBySerial(kWideCamera), -1);
         const QStringList sent = w.newTransfers().filter(QStringLiteral("data=0807"));
         ASSERT_FALSE(sent.isEmpty()) << "the restart command went out";
         EXPECT_TRUE(sent.first().contains(QLatin1String("dev=rh64 "))) << sent.first().toStdString();
       }},
      // Leaving the dongle switches its scan off; the dongle is gone and
      // answers nothing, which costs neither stream anything.
      {"the link dongle current, then unplugged, with the RH64's wide stream running",
       [&] {
         ASSERT_TRUE(w.camera->startVideo(kWideCamera, 0, true, 0, 0, 1));
         ASSERT_TRUE(moreWideFrames(5));
         choose(kLinkDongle);
         ASSERT_EQ(currentSerial(), kLinkDongle);
         ASSERT_TRUE(moreAgentFrames(kCamera, 5));
         cameraGap.restart();
         wideGap.restart();
         ASSERT_TRUE(w.sim->unplug("link-dongle"));
         EXPECT_TRUE(listed(3));
         EXPECT_TRUE(moreWideFrames(15));
         EXPECT_LT(wideGap.sinceRestart(), kNoFreezeMs) << "the wide stream's largest pause, in ms";
         EXPECT_TRUE(w.camera->startVideo(kWideCamera, 0, false, 0, 0, 1));
         ASSERT_TRUE(w.sim->plug(deviceEntry("link-dongle")));
         EXPECT_TRUE(listed(4));
       }},
      // A picture mode's stop or end acts on its own camera: the RH64's
      // capture ends, the RH61's stream 0 goes on.
      {"the RH64's keystone correction started and stopped by the web",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/video?action=startksc");
         ASSERT_TRUE(wideCameraCaptured());
         get("/video?action=stopksc");
         expectWideCameraIdle();
       }},
      {"the RH64's smart gallery started and stopped by the web",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/video?action=startsg");
         ASSERT_TRUE(wideCameraCaptured());
         get("/video?action=stopsg");
         expectWideCameraIdle();
       }},
      // The current device leaving ends a running mode.
      {"the RH64's keystone correction ended by the current device leaving",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/video?action=startksc");
         ASSERT_TRUE(wideCameraCaptured());
         choose(kLinkDongle);
         ASSERT_EQ(currentSerial(), kLinkDongle);
         ASSERT_TRUE(w.sim->unplug("link-dongle"));
         EXPECT_TRUE(listed(3));
         EXPECT_EQ(w.camera->zezModeNumber(), 0);
         expectWideCameraIdle();
         ASSERT_TRUE(w.sim->plug(deviceEntry("link-dongle")));
         EXPECT_TRUE(listed(4));
       }},
      {"the RH64's smart gallery ended by the current device leaving",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/video?action=startsg");
         ASSERT_TRUE(wideCameraCaptured());
         choose(kLinkDongle);
         ASSERT_EQ(currentSerial(), kLinkDongle);
         ASSERT_TRUE(w.sim->unplug("link-dongle"));
         EXPECT_TRUE(listed(3));
         EXPECT_EQ(w.camera->galleryModeNumber(), 0);
         expectWideCameraIdle();
         ASSERT_TRUE(w.sim->plug(deviceEntry("link-dongle")));
         EXPECT_TRUE(listed(4));
       }},
      {"a keystone mode whose camera leaves while another device is current",
       [&] { modeCameraLeaves("/video?action=startksc"); }},
      {"a smart gallery whose camera leaves while another device is current",
       [&] { modeCameraLeaves("/video?action=startsg"); }},
      // The composition is stream 0: its stop ends stream 0 as the agent
      // counts it, with its client let go.
      {"a composition started and stopped by the web while the RH64 is the web's camera",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/video?action=startsd");
         get("/video?action=stopsd");
       },
       true},
      {"the dual-camera mode on the RH64, stopped by the web",
       [&] {
         ASSERT_TRUE(w.sim->plug(dualSpeakerphone()));
         ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->isZav2On(); }));
         ASSERT_TRUE(wideCameraCaptured());
         get("/video?action=stopsdm2");
         expectWideCameraIdle();
         ASSERT_TRUE(w.sim->unplug("zivu81"));
         EXPECT_TRUE(listed(4));
       }},
      {"the dual-camera mode on the RH64, ended by the ZIVU81 leaving",
       [&] {
         ASSERT_TRUE(w.sim->plug(dualSpeakerphone()));
         ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->isZav2On(); }));
         ASSERT_TRUE(wideCameraCaptured());
         ASSERT_TRUE(w.sim->unplug("zivu81"));
         EXPECT_TRUE(listed(4));
         expectWideCameraIdle();
       }},
  };
  for (const auto &p : paths) {
    MainStreamClient stream(web);
    ASSERT_TRUE(stream.start()) << p.path;
    ASSERT_TRUE(moreAgentFrames(kCamera, 5)) << p.path;
    const QHash<QString, int> before = agentFrames;
    const int notices = stopNotices;
    cameraGap.restart();
    p.apply();
    if (p.endsStreamZero) {
      EXPECT_TRUE(stream.closed()) << p.path;
      EXPECT_EQ(w.agent->streamState(0), 1) << p.path;
      EXPECT_TRUE(CoreWorld::waitFor([&] { return w.sim->runningCaptureSessions(QStringLiteral("ptz-camera")) == 0; }))
          << p.path << ": the RH61 is captured " << w.sim->runningCaptureSessions(QStringLiteral("ptz-camera"))
          << " times";
      continue;
    }
    // Nothing here needs the stream to end: it goes on, with the camera's
    // own pictures and no stop notice, and never pauses.
    EXPECT_TRUE(stream.more(30)) << p.path;
    EXPECT_TRUE(moreAgentFrames(kCamera, 30)) << p.path;
    EXPECT_LT(cameraGap.sinceRestart(), kNoFreezeMs) << p.path << ": stream 0's largest pause, in ms";
    for (auto it = agentFrames.cbegin(); it != agentFrames.cend(); ++it) {
      if (it.key() != kCamera) {
        EXPECT_EQ(it.value(), before.value(it.key())) << p.path << ": pictures of " << it.key().toStdString();
      }
    }
    EXPECT_EQ(stopNotices, notices) << p.path;
    stream.stop();
  }
  EXPECT_FALSE(w.camera->isCameraViewOn());
}

TEST_F(StreamEvents, StreamZeroEndsWhenItsOwnCameraLeavesNotTheCurrentDevice) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  ASSERT_TRUE(listed(4));
  w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
  MainStreamClient stream(web);
  ASSERT_TRUE(stream.start());
  const int notices = stopNotices;

  // A read makes the RH64 current; that device leaves: the stream goes on.
  w.ask(ZudAgent::CMD_GET_USB_COMMAND_RANGE, kWideCamera + ",UVC,1");
  ASSERT_EQ(currentSerial(), kWideCamera);
  ASSERT_TRUE(w.sim->unplug("rh64"));
  ASSERT_TRUE(listed(3));
  EXPECT_TRUE(stream.more(30)) << "the current device left";
  EXPECT_EQ(stopNotices, notices);
  ASSERT_TRUE(w.sim->plug(deviceEntry("rh64")));
  ASSERT_TRUE(listed(4));
  EXPECT_TRUE(stream.more(30)) << "the current device came back";

  // The streaming camera leaves while another device is current: the
  // stream ends as an unplug ends it, client let go and agent told.
  w.ask(ZudAgent::CMD_GET_USB_COMMAND_RANGE, kWideCamera + ",UVC,1");
  ASSERT_EQ(currentSerial(), kWideCamera);
  ASSERT_TRUE(w.sim->unplug("ptz-camera"));
  ASSERT_TRUE(listed(3));
  EXPECT_TRUE(stream.closed());
  EXPECT_EQ(stopNotices, notices + 1);
  EXPECT_EQ(w.agent->streamState(0), 1);
  ASSERT_TRUE(w.sim->plug(deviceEntry("ptz-camera")));
  ASSERT_TRUE(listed(4));
}

// The list report asks an RH45 itself whether it switches its USB audio,
// whichever device is current.
TEST_F(StreamEvents, TheListReportAsksEachCameraAboutItself) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_TRUE(listed(4));
  QJsonObject rh45 = deviceEntry(QStringLiteral("ptz-camera"));
  rh45["id"] = "rh45";
  rh45["productId"] = 2368;
  rh45["locationId"] = "0x14600000";
  rh45["serialNumber"] = "2311060006";
  rh45["name"] = "Vuri RH45";
  w.camera->setCurrentCamera(w.camera->findCameraBySerial(kCamera));
  w.newTransfers();
  ASSERT_TRUE(w.sim->plug(rh45));
  ASSERT_TRUE(listed(5));
  // The switch's two questions, in the extension unit of either model, asked
  // once after the plug-in; the report tells the answer.
  QStringList asked;
  EXPECT_TRUE(CoreWorld::waitFor([&] {
    asked << w.newTransfers().filter(QRegularExpression(" req=GET_CUR unit=[67] sel=[45] "));
    return asked.size() >= 2;
  }));
  w.camera->getCamsInfo(QString(), false);
  asked << w.newTransfers().filter(QRegularExpression(" req=GET_CUR unit=[67] sel=[45] "));
  for (const QString &line : asked)
    EXPECT_TRUE(line.contains(QLatin1String(" dev=rh45 "))) << qPrintable(line);
  ASSERT_TRUE(w.sim->unplug("rh45"));
  ASSERT_TRUE(listed(4));
}

TEST_F(StreamEvents, AStartForASerialNobodyListsAnswersAtOnce) {
  WebWorld &web = WebWorld::get();
  ASSERT_TRUE(listed(4));
  web.core.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
  MainStreamClient stream(web);
  ASSERT_TRUE(stream.start());
  QElapsedTimer timer;
  timer.start();
  const QJsonObject reply = WebWorld::json(web.get(QByteArray("/video?action=start&pushmode=1&UVCID=2399999999")));
  EXPECT_EQ(reply["Reason"].toString(), "FAIL");
  // The core's state answer for it is empty: nothing else will come, so
  // nothing waits out the 10 s its reply may take.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(currentSerial(), kCamera);
  EXPECT_TRUE(stream.more(10)) << "the running stream goes on";
}

TEST_F(StreamEvents, AWideStreamThatEndsClosesItsPortsClient) {
  CoreWorld &w = WebWorld::get().core;
  ASSERT_TRUE(listed(4));
  QString id = kWideCamera;
  ASSERT_EQ(w.agent->RunVideoStart(id, 1, 30, 1280, 720, 0, true, true), 0);
  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), w.agent->mjpegPort(1));
  ASSERT_TRUE(CoreWorld::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
  client.write("GET / HTTP/1.0\r\n\r\n");
  QByteArray received;
  ASSERT_TRUE(CoreWorld::waitFor([&] {
    received += client.readAll();
    return received.count("--jvframeboundary") >= 2;
  }));

  ASSERT_TRUE(w.sim->unplug("rh64"));
  EXPECT_TRUE(CoreWorld::waitFor([&] {
    client.readAll();
    return client.state() == QAbstractSocket::UnconnectedState;
  })) << "the client is let go";
  EXPECT_EQ(w.agent->streamState(1), 1);
  ASSERT_TRUE(w.sim->plug(deviceEntry("rh64")));
  ASSERT_TRUE(listed(4));
}

// Stream 0 pushed to its port ends by its own stop, or as a wide stream
// started without push mode takes the one push flag: either way the port's
// client is let go (EOF), not left connected and silent. A quality change
// restarts the stream for the same client.
TEST_F(StreamEvents, AStreamZeroThatEndsClosesItsPortsClient) {
  WebWorld &web = WebWorld::get();
  ASSERT_TRUE(listed(4));
  web.core.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
  const struct {
    const char *by;
    QByteArray target;
    bool ends;
  } rows[] = {
      {"its own stop", "/video?action=stop&UVCID=" + kCamera.toLatin1(), true},
      {"a wide stream started without push mode", "/video?action=start&streamindex=1&UVCID=" + kWideCamera.toLatin1(),
       true},
      {"a quality change", "/video?action=setquality&level=medium&pushmode=1&UVCID=" + kCamera.toLatin1(), false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.by);
    MainStreamClient stream(web);
    ASSERT_TRUE(stream.start());
    EXPECT_EQ(WebWorld::json(web.get(r.target))["Reason"].toString(), "OK");
    if (r.ends)
      EXPECT_TRUE(stream.closed());
    else
      EXPECT_TRUE(stream.more(10)) << "the client sees the restarted stream";
    web.get("/video?action=stop&streamindex=1&UVCID=" + kWideCamera.toLatin1());
  }
}

TEST_F(StreamEvents, TheDualCameraStopStopsItsOwnPreviewsOnly) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_NO_FATAL_FAILURE(streamTheCamera());

  ASSERT_TRUE(w.sim->plug(dualSpeakerphone()));
  ASSERT_TRUE(CoreWorld::waitFor([&] { return w.camera->isZav2On(); }));
  // In the one-camera layout only the talker's camera, the RH64, reaches
  // the preview; the other camera still streams to the agent.
  const int wideChannel = channelOf(kWideCamera);
  ASSERT_GE(wideChannel, 0);
  {
    // On a busy GUI thread, here a 70-ms job in every pass of its event
    // loop, both cameras' frames come in lockstep, more than two frame
    // periods apart: each camera's frames still get through.
    QTimer busy;
    busy.setTimerType(Qt::PreciseTimer);
    QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(70); });
    busy.start(33);
    const int shown = shownFrames.value(0);
    EXPECT_TRUE(CoreWorld::waitFor([&] { return shownFrames.value(0) > shown + 10; }))
        << "the RH64's preview runs";
    EXPECT_TRUE(moreAgentFrames(kCamera, 30)) << "the RH61's frames reach the agent";
  }

  ASSERT_EQ(w.ask(ZudAgent::CMD_SET_USB_COMMAND, "2311050008,HIDO,sys_dual_zud_en,0"), "SUCCESS");
  EXPECT_EQ(w.camera->startZAV2(false, 0), 0);
  EXPECT_FALSE(w.camera->isZav2On());
  const auto quiet = [&] {
    return QDateTime::currentMSecsSinceEpoch() - lastShown.value(wideChannel) > 1500;
  };
  EXPECT_TRUE(CoreWorld::waitFor(quiet)) << "the RH64's frames stop";
  EXPECT_TRUE(moreAgentFrames(kCamera, 60)) << "the camera's stream goes on";
  const int cameraChannel = channelOf(kCamera);
  const int cameraShown = shownFrames.value(cameraChannel);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return shownFrames.value(cameraChannel) > cameraShown + 10; }));
}

TEST_F(StreamEvents, TheWideStreamReachesItsPortAndTheShowAction) {
  if (!haveFfmpeg())
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  const auto json = [&](const QByteArray &target) { return WebWorld::json(web.get(target)); };

  // The sample camera has no wide lens: its start fails.
  EXPECT_EQ(json("/video?action=start&streamindex=1&UVCID=" + kCamera.toLatin1())["Reason"].toString(), "FAIL");

  ASSERT_EQ(json("/video?action=start&streamindex=1&pushmode=1&UVCID=" + kWideCamera.toLatin1())["Reason"]
                .toString(),
            "OK");
  // The RH64's script answers the wide-lens request with a grey picture
  // that has a white box in the middle.
  const DecodedPicture picture = decodeOnePicture(w.agent->mjpegPort(1));
  ASSERT_EQ(picture.width, 160);
  ASSERT_EQ(picture.height, 96);
  ASSERT_EQ(picture.grey.size(), 160 * 96);
  EXPECT_GT(picture.mean(QRect(56, 40, 48, 16)), 200.0);
  EXPECT_LT(picture.mean(QRect(0, 0, 160, 24)), 100.0);
  json("/video?action=stop&streamindex=1");

  // Without push mode the latest frame is shown on request.
  ASSERT_EQ(json("/video?action=start&streamindex=1&UVCID=" + kWideCamera.toLatin1())["Reason"].toString(), "OK");
  QImage shown;
  EXPECT_TRUE(CoreWorld::waitFor([&] {
    const vuritest::HttpReply reply = web.get(QByteArray("/video?action=show&streamindex=1"));
    shown = QImage::fromData(reply.body, "JPEG");
    return reply.header("stream-index") == "1" && !shown.isNull();
  }));
  EXPECT_EQ(shown.size(), QSize(160, 96));
  json("/video?action=stop&streamindex=1");
}

// Writes that name the RH64 while stream 0 runs on the sample camera: the
// device journal shows which device each one reached. The dongle's commands
// after it has left reach no device at all.
TEST_F(StreamEvents, AWriteReachesTheDeviceItNamesWhileStreamZeroRunsOnAnother) {
  WebWorld &web = WebWorld::get();
  CoreWorld &w = web.core;
  ASSERT_TRUE(listed(4));
  w.run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
  const QString wide = QStringLiteral("UVCID=") + kWideCamera;
  const auto get = [&](const QString &target) { web.get(target.toLatin1()); };
  const auto setCommand = [&](const QString &rest) { get("/setting?action=setcmd&" + wide + rest); };
  UiSettingDongleForm *donglePage = w.camera->findChild<UiSettingDongleForm *>();
  ASSERT_TRUE(donglePage);
  QComboBox *selector = w.camera->findChild<QComboBox *>(QStringLiteral("comboDevice"));
  ASSERT_TRUE(selector);
  const auto choose = [&](const QString &serial) {
    const int index = w.camera->findCameraBySerial(serial);
    selector->setCurrentIndex(selector->findData(w.camera->devices().value(index).uniqueId));
  };
  // The settings page's flip for the RH64, through the core as the web sets it.
  const auto setFlip = [&](const QString &value) {
    w.run(ZudAgent::CMD_SET_SETTING, kWideCamera + QStringLiteral(",flipCombo,") + value);
  };
  // The dongle current, then unplugged: what its page sends on leaving.
  const auto afterTheDongleLeft = [&](const std::function<void()> &command) {
    return [&, command] {
      choose(kLinkDongle);
      ASSERT_EQ(currentSerial(), kLinkDongle);
      ASSERT_TRUE(w.sim->unplug("link-dongle"));
      ASSERT_TRUE(listed(3));
      command();
      ASSERT_TRUE(w.sim->plug(deviceEntry("link-dongle")));
      ASSERT_TRUE(listed(4));
    };
  };
  const struct {
    const char *write;
    std::function<void()> apply;
    // The transfer, whichever device it reached; "" for none but the dongle.
    const char *transfer;
    const char *device;
  } rows[] = {
      // Taken: the RH64's processing unit is where its model has it.
      {"a standard control (brightness)", [&] { setCommand("&cmdtype=UVC&selector=1&value=7"); },
       "kind=uvc req=SET_CUR unit=2 sel=2 .*result=success data=0700", "rh64"},
      {"an extension-unit control (flip)", [&] { setCommand("&cmdtype=UVCX1&selector=15&value=1"); },
       "kind=uvc req=SET_CUR unit=5 sel=15 .*data=01", "rh64"},
      {"a HID option", [&] { setCommand("&cmdtype=HIDO&selector=preset_trigger_time&value=3"); },
       "kind=hid report=output .*7072657365745f747269676765725f74696d65", "rh64"},
      {"PTZ values",
       [&] { get("/ptz?action=setptzvalue&" + wide + "&PanValue=20&TiltValue=10&ZoomValue=5"); },
       "kind=uvc req=SET_CUR unit=1 sel=13 .*data=14000000", "rh64"},
      {"a preset, the RH64 the web's camera",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         get("/ptz?action=setpreset&index=2");
       },
       "kind=uvc req=SET_CUR unit=5 sel=18 .*data=000200", "rh64"},
      {"a setting of the settings page",
       [&] {
         get("/list?action=set&uvcid=" + kWideCamera);
         setFlip(QStringLiteral("0"));
         w.newTransfers();
         setFlip(QStringLiteral("1"));
       },
       "kind=uvc req=SET_CUR unit=5 sel=15 .*data=01", "rh64"},
      {"an import of settings",
       [&] {
         // The sample RH64 refuses a flip, and the page then shows the value
         // the camera has again: the import asks the other one, a change.
         const auto *flip = w.camera->findChild<QComboBox *>(QStringLiteral("flipCombo"));
         ASSERT_NE(flip, nullptr);
         w.run(ZudAgent::CMD_IMPORT_SETTINGS,
               kWideCamera + QStringLiteral(",flipCombo,") + QString::number(1 - flip->currentIndex()));
       },
       "kind=uvc req=SET_CUR unit=5 sel=15 .*data=0[01]", "rh64"},
      {"a setting of the settings page, the RH64 current, after an audio test of the speakerphone",
       [&] {
         setFlip(QStringLiteral("0"));
         w.run(ZudAgent::CMD_REC_AUDIO_START, kSpeakerphone);
         w.run(ZudAgent::CMD_REC_AUDIO_STOP, QString());
         w.newTransfers();
         setFlip(QStringLiteral("1"));
       },
       "kind=uvc req=SET_CUR unit=5 sel=15 .*data=01", "rh64"},
      {"the dongle's scan-off, its page left after it went",
       afterTheDongleLeft([&] { donglePage->onSwitchToUnScanStatus(); }), "kind=hid report=output .*data=021110",
       ""},
      {"the dongle's pairing state and unpairing, asked after it went",
       afterTheDongleLeft([&] {
         int state = 0;
         donglePage->dongle->getPairingState(&state);
         EXPECT_NE(donglePage->dongle->unpair(), 0);
       }),
       "kind=hid report=output .*data=0211(11|17)", ""},
      {"the USB mode, which restarts the camera",
       [&] {
         setCommand("&cmdtype=UVCX6&selector=2&value=1");
         // The next row writes to the camera once it is back.
         EXPECT_TRUE(listed(3));
         EXPECT_TRUE(listed(4));
       },
       "kind=uvc req=SET_CUR unit=7 sel=2 .*data=01", "rh64"},
      {"the restart after the USB mode", [&] { setCommand("&cmdtype=UVCX6&selector=2&value=0"); },
       "kind=hid report=output .*data=0807", "rh64"},
  };
  for (const auto &r : rows) {
    MainStreamClient stream(web);
    ASSERT_TRUE(stream.start()) << r.write;
    w.newTransfers();
    r.apply();
    const QRegularExpression transfer(QLatin1String(r.transfer));
    QStringList reached;
    // The web answers before the core has written: the transfer is awaited,
    // and whatever follows it a moment later counts too.
    const bool seen = CoreWorld::waitFor(
        [&] {
          for (const QString &line : w.newTransfers())
            if (transfer.match(line).hasMatch())
              reached << line.section(QLatin1String("dev="), 1).section(QLatin1Char(' '), 0, 0);
          return !reached.isEmpty();
        },
        *r.device ? 10000 : 1500);
    CoreWorld::waitFor([] { return false; }, 300);
    for (const QString &line : w.newTransfers())
      if (transfer.match(line).hasMatch())
        reached << line.section(QLatin1String("dev="), 1).section(QLatin1Char(' '), 0, 0);
    if (*r.device) {
      EXPECT_TRUE(seen) << r.write;
      reached.removeDuplicates();
      EXPECT_EQ(reached.join(',').toStdString(), r.device) << r.write;
    } else {
      // Sent nowhere while the dongle is away; a scan-off that goes out from
      // its pool thread once the dongle is back reaches the dongle itself.
      reached.removeAll(QStringLiteral("link-dongle"));
      EXPECT_TRUE(reached.isEmpty()) << r.write << ": reached " << reached.join(',').toStdString();
    }
    stream.stop();
  }
}

// The end of another camera's restart, announced by the update dialog for
// the RH64 while stream 0 runs on the camera and the wide stream on the
// RH64: the RH64's stream is rebuilt while the wide stream's thread reads
// that camera, and stream 0 goes on without a pause or a stop notice,
// whichever device a read made current meanwhile.
TEST_F(StreamEvents, TheEndOfARestartRebuildsOnlyTheCameraThatRestarted) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_NO_FATAL_FAILURE(streamTheCamera());
  ASSERT_TRUE(w.camera->startVideo(kWideCamera, 0, true, 0, 0, 1));
  ASSERT_TRUE(moreWideFrames(5));
  auto *dialog = w.camera->findChild<UiFirmwareUpdateDialog *>();
  ASSERT_TRUE(dialog);
  QObject frames;
  QList<qint64> arrivals;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(w.camera, &UiCamera::sendVideoFrame, &frames,
                   [&](unsigned char *, int, int, int, int stream, const QString &serial) {
                     if (stream == 0 && serial == kCamera)
                       arrivals.append(clock.elapsed());
                   });
  const struct {
    const char *what;
    std::function<void()> meanwhile;
  } rows[] = {
      {"the camera current", [] {}},
      {"a read of the RH64 meanwhile", [&] { w.ask(ZudAgent::CMD_GET_USB_COMMAND_RANGE, kWideCamera + ",UVC,1"); }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    w.camera->setCurrentCamera(w.camera->findCameraBySerial(kCamera));
    const int notices = stopNotices;
    const qint64 from = clock.elapsed();
    // The camera's own stream stays the one it is.
    QObject streamWatch;
    bool rebuilt = false;
    const QString cameraId = w.camera->devices().value(w.camera->findCameraBySerial(kCamera)).uniqueId;
    for (IfStream *stream : w.camera->findChildren<IfStream *>())
      if (stream->previewDevice() == cameraId)
        QObject::connect(stream, &QObject::destroyed, &streamWatch, [&] { rebuilt = true; });
    dialog->deviceIndex = w.camera->findCameraBySerial(kWideCamera);
    emit dialog->ispReboot(true);
    row.meanwhile();
    emit dialog->ispReboot(false);
    EXPECT_TRUE(moreAgentFrames(kCamera, 60));
    EXPECT_TRUE(moreWideFrames(5)) << "the wide stream goes on";
    qint64 last = from, gap = 0;
    for (qint64 at : arrivals)
      if (at > from) {
        gap = std::max(gap, at - last);
        last = at;
      }
    std::printf("%s: largest gap %lld ms\n", row.what, static_cast<long long>(gap));
    EXPECT_LT(gap, kNoFreezeMs);
    EXPECT_FALSE(rebuilt) << "the camera's stream was rebuilt";
    EXPECT_EQ(stopNotices, notices);
  }
  EXPECT_TRUE(w.camera->startVideo(kWideCamera, 0, false, 0, 0, 1));
  EXPECT_TRUE(w.camera->startVideo(kCamera, 0, false, 0, 0, 0));
}

} // namespace
