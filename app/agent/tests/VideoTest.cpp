// Video streams through the core, the hand-on of frames and images, and the
// composite video wrappers.
#include <QSignalSpy>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>

#include "FakeCore.h"
#include "TestSupport.h"
#include "ZudAgent.h"

namespace {

class Video : public ::testing::Test {
public:
  static void prepare(ZudAgent &agent, FakeCore &core, const char *state = "READY") {
    core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("cam", "RH61") + "," + cameraText("cam2", "RH62"));
    agent.sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, "", 0, 3000);
    core.answer(ZudAgent::CMD_GET_ZUD_INFO, cameraText("%1", "RH61", state));
    core.answer(ZudAgent::CMD_RUN_VIDEO_START, "OK");
    core.clear();
  }

protected:
  void SetUp() override { prepare(agent, core); }

  static ipc_frame frame(int stream, const QByteArray &bytes, const QString &camera = QString()) {
    ipc_frame f;
    f.streamIndex = stream;
    f.length = bytes.size();
    f.data = bytes.constData();
    f.cameraId = camera;
    return f;
  }

  ZudAgent agent{AgentPorts{0, 0}};
  FakeCore core{&agent};
};

// A client of a stream's MJPEG port that has asked for the stream.
class PortClient {
public:
  explicit PortClient(quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write("GET / HTTP/1.0\r\n\r\n");
  }
  // The server took the client: its stream's header has come.
  bool streaming() {
    return waitFor([&] {
      received += socket.readAll();
      return received.contains("boundary=jvframeboundary\r\n\r\n");
    });
  }
  int pictures() {
    received += socket.readAll();
    return received.count("--jvframeboundary\r\n");
  }
  // The server closed the connection (EOF).
  bool closed() {
    return waitFor([&] {
      pictures();
      return socket.state() == QAbstractSocket::UnconnectedState;
    });
  }
  QTcpSocket socket;
  QByteArray received;
};

TEST(VideoStart, ArgumentsAndResults) {
  struct Case {
    const char *name;
    const char *id;
    int stream, fps, width, height, byRemote;
    bool checkState;
    const char *cameraState;
    const char *startReply; // nullptr: keep "OK"
    int result;
    const char *sent; // argument of the start command, nullptr when none is sent
  };
  const Case cases[] = {
      {"web page, first camera", "", 0, 30, 1280, 720, 0, true, "READY", nullptr, 0, "cam,0,30,1280,720"},
      {"second stream ignores rate and size", "cam2", 1, 30, 1920, 1080, 0, false, "READY", nullptr, 0,
       "cam2,1,1,1280,720"},
      {"central manager, small picture", "cam", 0, 5, 640, 360, 1, true, "READY", nullptr, 0, "cam,0,5,320,180"},
      {"central manager without state check", "cam", 0, 5, 1280, 720, 1, false, "READY", nullptr, 0,
       "cam,0,5,320,180"},
      {"busy camera", "cam", 0, 30, 640, 360, 0, true, "BUSY", nullptr, -1, nullptr},
      {"camera in an unknown state", "cam", 0, 30, 640, 360, 0, true, "SLEEPING", nullptr, -2, nullptr},
      {"core refuses", "cam", 0, 30, 640, 360, 0, true, "READY", "FAIL", -2, "cam,0,30,640,360"},
      {"frame rate 0", "cam", 0, 0, 640, 360, 0, false, "READY", nullptr, -2, nullptr},
  };
  for (const Case &c : cases) {
    ZudAgent agent{AgentPorts{0, 0}};
    FakeCore core{&agent};
    Video::prepare(agent, core, c.cameraState);
    if (c.startReply)
      core.answer(ZudAgent::CMD_RUN_VIDEO_START, c.startReply);
    QSignalSpy halmErrors(&agent, &ZudAgent::videoErrorToHalm);
    QString id = QString::fromLatin1(c.id);
    EXPECT_EQ(agent.RunVideoStart(id, c.stream, c.fps, c.width, c.height, c.byRemote, c.checkState, false), c.result)
        << c.name;
    EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_VIDEO_START),
              c.sent ? QStringList{QString::fromLatin1(c.sent)} : QStringList())
        << c.name;
    EXPECT_EQ(halmErrors.count(), c.result == 0 ? 0 : 1) << c.name;
    EXPECT_EQ(agent.streamState(c.stream), c.result == 0 ? 0 : 1) << c.name;
    if (c.result == 0 && c.stream == 0) {
      EXPECT_FALSE(id.isEmpty()) << c.name;
    }
  }
  ZudAgent empty{AgentPorts{0, 0}};
  FakeCore core{&empty};
  QString id = "cam";
  EXPECT_EQ(empty.RunVideoStart(id, 0, 30, 640, 360, 0, true, false), -2) << "no camera listed";
}

TEST_F(Video, FramesReachTheWebAndTheCentralManager) {
  QString id;
  ASSERT_EQ(agent.RunVideoStart(id, 0, 30, 640, 360, 0, true, false), 0);
  QList<QPair<QString, QByteArray>> web;
  QList<bool> halmFirst;
  QObject::connect(&agent, &ZudAgent::receiveVideoToWeb, &agent,
                   [&](QString camera, int stream, char *data, int size, int) {
                     web.append({camera + "/" + QString::number(stream), QByteArray(data, size)});
                   });
  QObject::connect(&agent, &ZudAgent::receiveVideoToHalm, &agent,
                   [&](QString, char *, int, bool first, int) { halmFirst.append(first); });
  const QByteArray jpeg("\xFF\xD8jpeg\xFF\xD9", 8);
  agent.receiveStreamFromManager(frame(0, jpeg));
  agent.receiveStreamFromManager(frame(0, jpeg, "other"));
  agent.receiveStreamFromManager(frame(1, jpeg)); // stream 1 is not running
  ipc_frame wrongMagic = frame(0, jpeg);
  wrongMagic.magic = 0;
  agent.receiveStreamFromManager(wrongMagic);
  const QByteArray huge(1920 * 1080 * 4 + 1, 'x');
  agent.receiveStreamFromManager(frame(0, huge));
  ASSERT_EQ(web.size(), 2);
  EXPECT_EQ(web[0].first, "cam/0");
  EXPECT_EQ(web[0].second, jpeg);
  EXPECT_EQ(web[1].first, "other/0");
  EXPECT_EQ(halmFirst, QList<bool>({true, false, false}));

  // Pausing the second stream leaves the first one running.
  agent.RunVideoPause("cam", 1);
  agent.receiveStreamFromManager(frame(0, jpeg));
  EXPECT_EQ(web.size(), 3);
  agent.RunVideoPause("cam", 0);
  agent.receiveStreamFromManager(frame(0, jpeg));
  EXPECT_EQ(web.size(), 3);
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_VIDEO_STOP), QStringList({"cam,1", "cam,0"}));
}

TEST_F(Video, TheCentralManagerGetsStreamZeroUnderItsOwnCamera) {
  QString id = "cam";
  ASSERT_EQ(agent.RunVideoStart(id, 0, 5, 640, 360, 1, true, false), 0);
  QStringList halmIds;
  QObject::connect(&agent, &ZudAgent::receiveVideoToHalm, &agent,
                   [&](QString camera, char *, int, bool, int) { halmIds << camera; });
  const QByteArray jpeg("\xFF\xD8jpeg\xFF\xD9", 8);
  agent.receiveStreamFromManager(frame(0, jpeg, "cam"));
  // The web makes another camera current (to read about it): the manager's
  // link, which ends its video on another camera's frames, still sees "cam".
  agent.setCurrentUvcId("cam2");
  agent.receiveStreamFromManager(frame(0, jpeg, "cam"));
  EXPECT_EQ(halmIds, QStringList({"cam", "cam"}));
  // A start for the other camera is what changes it.
  id = "cam2";
  ASSERT_EQ(agent.RunVideoStart(id, 0, 5, 640, 360, 1, true, false), 0);
  agent.receiveStreamFromManager(frame(0, jpeg, "cam2"));
  EXPECT_EQ(halmIds.last(), "cam2");
}

TEST_F(Video, AResumedStreamZeroShowsItsOwnCamera) {
  QString id = "cam";
  ASSERT_EQ(agent.RunVideoStart(id, 0, 30, 640, 360, 0, true, false), 0);
  agent.RunVideoPause(id, 0);
  agent.setCurrentUvcId("cam2"); // a read about another camera
  agent.RunVideoResume();
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_VIDEO_START).last(), "cam,0,30,640,360");
}

TEST_F(Video, StreamStopsWhenTheWebPageStopsPolling) {
  core.answer(ZudAgent::CMD_SET_CAMERACALIBRATING, "SUCCESS");
  QObject::connect(&agent, &ZudAgent::stopVideo, &agent, &ZudAgent::onStopVideo, Qt::QueuedConnection);
  QString id = "cam";
  ASSERT_EQ(agent.RunVideoStart(id, 0, 30, 640, 360, 0, true, false), 0);
  PortClient client(agent.mjpegPort(0));
  ASSERT_TRUE(client.streaming());
  int handedOn = 0;
  QObject::connect(&agent, &ZudAgent::receiveVideoToWeb, &agent, [&] { ++handedOn; });
  const QByteArray jpeg("\xFF\xD8\xFF\xD9", 4);
  waitFor([] { return false; }, 10200); // ten whole seconds do not stop it
  agent.receiveStreamFromManager(frame(0, jpeg));
  EXPECT_EQ(handedOn, 1);
  waitFor([] { return false; }, 1000);
  agent.receiveStreamFromManager(frame(0, jpeg));
  EXPECT_EQ(handedOn, 1) << "the frame after the idle time is not handed on";
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_SET_CAMERACALIBRATING), QStringList{"false"});
  EXPECT_TRUE(waitFor([&] { return core.argsOf(ZudAgent::CMD_RUN_VIDEO_STOP).size() == 2; }));
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_VIDEO_STOP), QStringList({"cam,0", "cam,1"}));
  EXPECT_EQ(agent.streamState(0), 1);
  EXPECT_TRUE(client.closed()) << "the stream's port client is let go";
}

// A pushed stream that ends, for whatever reason, closes its MJPEG port's
// client (EOF) rather than leave it connected and silent; one flag pushes
// both streams, so a start that switches it off ends both ports' streams.
// A quality change restarts stream 0 for its client.
TEST(PushedStreams, EveryEndClosesThePortsClient) {
  using Step = std::function<void(ZudAgent &, FakeCore &)>;
  const auto start = [](int stream, bool push) -> Step {
    return [stream, push](ZudAgent &agent, FakeCore &) {
      QString id = "cam";
      agent.RunVideoStart(id, stream, 30, 640, 360, 0, true, push);
    };
  };
  const auto restart = [](const char *answer, int result) -> Step {
    return [answer, result](ZudAgent &agent, FakeCore &core) {
      core.answer(ZudAgent::CMD_RUN_VIDEO_START, answer);
      QString id = "cam";
      EXPECT_EQ(agent.RunVideoRestart(id, 30, 1280, 720, true), result);
    };
  };
  const struct {
    const char *by;
    int stream; // whose port the client watches
    Step start, end;
    bool closes;
  } cases[] = {
      {"its own stop", 0, start(0, true), [](ZudAgent &a, FakeCore &) { a.RunVideoStop("cam", 0, 0, true); }, true},
      {"the wide stream's start without push mode", 0, start(0, true), start(1, false), true},
      {"its camera's leaving (the core's stop notice)", 0, start(0, true),
       [](ZudAgent &a, FakeCore &) { a.receiveCmdFromManager(ZudAgent::CMD_RUN_VIDEO_STOP, ""); }, true},
      {"the keystone video's stop", 0,
       [](ZudAgent &a, FakeCore &) {
         a.setPushMode(true);
         a.startZezVideo("auto");
       },
       [](ZudAgent &a, FakeCore &) { a.stopZezVideo(); }, true},
      {"the gallery video's stop", 0, [](ZudAgent &a, FakeCore &) { a.startSgVideo(true); },
       [](ZudAgent &a, FakeCore &) { a.stopSgVideo(); }, true},
      {"the virtual camera video's stop", 0, [](ZudAgent &a, FakeCore &) { a.startVcVideo(true); },
       [](ZudAgent &a, FakeCore &) { a.stopVcVideo(); }, true},
      {"the composition's stop", 0,
       [](ZudAgent &a, FakeCore &) {
         a.setPushMode(true);
         a.startSd(1, "cam", "", "", "");
       },
       [](ZudAgent &a, FakeCore &) { a.stopSd(); }, true},
      {"the wide stream's own stop", 1, start(1, true),
       [](ZudAgent &a, FakeCore &) { a.RunVideoStop("cam", 1, 0, true); }, true},
      {"a start of stream 0 without push mode", 1, start(1, true), start(0, false), true},
      {"a quality change", 0, start(0, true), restart("OK", 0), false},
      {"a quality change the core refuses", 0, start(0, true), restart("FAIL", -2), true},
  };
  const QByteArray jpeg("\xFF\xD8jpeg\xFF\xD9", 8);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.by);
    ZudAgent agent{AgentPorts{0, 0}};
    FakeCore core{&agent};
    Video::prepare(agent, core);
    c.start(agent, core);
    PortClient client(agent.mjpegPort(c.stream));
    ASSERT_TRUE(client.streaming());
    c.end(agent, core);
    if (c.closes) {
      EXPECT_TRUE(client.closed());
      continue;
    }
    ipc_frame frame;
    frame.streamIndex = c.stream;
    frame.length = jpeg.size();
    frame.data = jpeg.constData();
    agent.receiveStreamFromManager(frame);
    EXPECT_TRUE(waitFor([&] { return client.pictures() == 1; }));
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
  }
}

TEST_F(Video, StillImagesKeepOnePerSlot) {
  QList<int> delivered;
  QObject::connect(&agent, &ZudAgent::receiveImageToWeb, &agent,
                   [&](QString, int slot, int presetId, char *, int size) { delivered << slot * 1000 + presetId + size; });
  const QByteArray image(10, 'i');
  for (int slot : {3, 9, 10, -1}) {
    ipc_frame f = frame(slot, image);
    f.value1 = 7;
    agent.receiveImageFromManager(f);
  }
  EXPECT_EQ(delivered, QList<int>({3017, 9017}));
}

TEST_F(Video, StopsAndTheCoresStopNotice) {
  QString id = "cam";
  ASSERT_EQ(agent.RunVideoStart(id, 0, 5, 640, 360, 1, true, false), 0); // central manager
  ASSERT_EQ(agent.RunVideoStart(id, 0, 30, 640, 360, 0, true, false), 0); // and the web page
  core.clear();
  agent.RunVideoStop("cam", 0, 1, false);
  EXPECT_TRUE(core.argsOf(ZudAgent::CMD_RUN_VIDEO_STOP).isEmpty()) << "the web page still watches";
  QSignalSpy halmStop(&agent, &ZudAgent::videoStopToHalm);
  ASSERT_EQ(agent.RunVideoStart(id, 0, 5, 640, 360, 1, true, false), 0);
  agent.receiveCmdFromManager(ZudAgent::CMD_RUN_VIDEO_STOP, "");
  EXPECT_EQ(agent.streamState(0), 1);
  EXPECT_EQ(halmStop.count(), 1);

  // The wide stream's end stops stream 1 only.
  ASSERT_EQ(agent.RunVideoStart(id, 0, 5, 640, 360, 1, true, false), 0);
  ASSERT_EQ(agent.RunVideoStart(id, 1, 1, 1280, 720, 0, false, false), 0);
  agent.receiveCmdFromManager(ZudAgent::CMD_RUN_VIDEO_STOP, "cam,1");
  EXPECT_EQ(agent.streamState(1), 1);
  EXPECT_EQ(agent.streamState(0), 0);
  EXPECT_EQ(halmStop.count(), 1);
}

TEST_F(Video, CompositeWrappersSendOneCommandAndMoveTheState) {
  agent.startSd(2, "a,b", "", "c", "");
  agent.startSd(1, "", "", "", "");
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_START_SD), QStringList({"2,a:b,c", "1,"}));
  EXPECT_EQ(agent.getVideoMode(), 4);
  agent.startVcVideo(true);
  agent.stopVcVideo();
  EXPECT_EQ(agent.getVideoMode(), 1);
  EXPECT_TRUE(agent.isPushMode());
  EXPECT_EQ(agent.streamState(0), 1);
  agent.stopZav2();
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_STOP_ZAV2), QStringList{"0"});
  agent.RunPanAction("cam", -1);
  agent.RunZoomValue("cam", 50); // no zoom range known: nothing sent
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_ZUD_PAN_ACTION), QStringList{"cam,-1"});
  EXPECT_TRUE(core.argsOf(ZudAgent::CMD_SET_ZUD_PTZ_VALUE).isEmpty());
}

TEST_F(Video, PeopleCountNeedsAnAiCamera) {
  core.answer(ZudAgent::CMD_GET_PEOPLE_COUNT, "cam,4,30");
  int count = 0, interval = 0;
  agent.getPeopleCount(&count, &interval);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(interval, 30);
  core.answer(ZudAgent::CMD_GET_PEOPLE_COUNT, "cam,4");
  agent.getPeopleCount(&count, &interval);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(interval, -1);
}

} // namespace
