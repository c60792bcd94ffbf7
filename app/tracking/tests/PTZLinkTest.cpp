#include <gtest/gtest.h>

#include <QMap>
#include <QSignalSpy>
#include <cmath>

#include "PTZLink.h"
#include "TrackingCameraPort.h"

namespace {

const QString kMic = QStringLiteral("127.0.0.1:1"); // nothing listens there
const QString kShure = QStringLiteral("Shure (MXA310/710/910)");

struct CameraState {
  int level = 0;
  int framing = 0;
  bool video = true;
};

class FakeCameras : public TrackingCameraPort {
public:
  void askTrackingLevel(const QString &c, std::function<void(int)> answer) override {
    reply("level " + c, [=] { answer(cameras.value(c).level); });
  }
  void askFramingState(const QString &c, std::function<void(int)> answer) override {
    reply("framing " + c, [=] { answer(cameras.value(c).framing); });
  }
  void askVideoUsed(const QString &c, std::function<void(bool)> answer) override {
    reply("video " + c, [=] { answer(cameras.value(c).video); });
  }
  // Answers at once, or (deferred) when released, as a camera's worker does.
  void reply(const QString &question, std::function<void()> answer) {
    asked << question;
    if (deferred)
      owed << answer;
    else
      answer();
  }
  // The oldest question still owed is answered.
  void answerOne() {
    if (!owed.isEmpty())
      owed.takeFirst()();
  }
  bool deferred = false;
  QStringList asked;
  QList<std::function<void()>> owed;
  QString apiCameraName(const QString &) override { return QStringLiteral("ZUD81"); }
  QString cameraFwVersion(const QString &) override { return QStringLiteral("1.2.3"); }
  QMap<QString, CameraState> cameras;
};

Link presetLink(const QString &camera, int triggerTime, QList<int> presets, int returnTime = 0) {
  Link link;
  link.ID = camera;
  link.CameraID = camera;
  link.MicrophoneIP = kMic;
  link.MicrophoneModel = kShure;
  link.LinkType = QStringLiteral("USB");
  link.PresetTriggerTime = triggerTime;
  link.ReturnToPreset0Time = returnTime;
  link.Presets = presets;
  link.LinkEnable = 1;
  return link;
}

Link speakerphoneLink() {
  Link link;
  link.ID = QStringLiteral("spk");
  link.MicrophoneIP = kMic;
  link.MicrophoneModel = QStringLiteral("ZIVU81");
  link.LinkType = QStringLiteral("USB");
  link.Presets = {0, 0, 0, 0, 0, 0, 0, 0};
  link.LinkEnable = 1;
  link.MainRefMic = 1;
  link.SelectedCamera = QStringLiteral("CAM1");
  return link;
}

// A fresh engine per test: the singleton goes with its owner.
class PTZLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    owner = std::make_unique<QObject>();
    engine = PTZLink::getInstance(owner.get());
    engine->setClock([this] { return clock; });
    engine->setCameraPort(&cameras);
    cameras.cameras.insert(QStringLiteral("CAM1"), {});
    cameras.cameras.insert(QStringLiteral("CAM2"), {});
    presets = std::make_unique<QSignalSpy>(engine, &PTZLink::PTZLinkTriggerGoPreset);
    moves = std::make_unique<QSignalSpy>(engine, &PTZLink::PTZLinkTriggerGoPTZ);
  }
  void TearDown() override {
    presets.reset();
    moves.reset();
    owner.reset();
  }
  void voice(int channel, const char *event) {
    engine->onTriggerGoPreset(kMic, kShure, channel, QString::fromLatin1(event));
  }
  void checkAt(qint64 at) {
    clock = at;
    engine->onCheckLockGoPreset();
  }

  qint64 clock = 1000000;
  FakeCameras cameras;
  std::unique_ptr<QObject> owner;
  PTZLink *engine = nullptr;
  std::unique_ptr<QSignalSpy> presets;
  std::unique_ptr<QSignalSpy> moves;
};

TEST_F(PTZLinkTest, PresetFollowsTheMinimumTalkTime) {
  struct Row {
    int triggerTime;
    qint64 elapsed;
    bool recalled;
  };
  const Row rows[] = {{0, 500, false}, {0, 501, true},  {1, 1000, false}, {1, 1001, true},
                      {5, 5001, true}, {5, 4999, false}, {6, 1, true},     {-1, 1, true}};
  for (const Row &row : rows) {
    engine->UpdatePTZLink({presetLink(QStringLiteral("camA"), row.triggerTime, {3, 0, 0, 0, 0, 0, 0, 0})});
    presets->clear();
    clock = 1000000;
    voice(1, "SoundStart");
    checkAt(1000000 + row.elapsed);
    ASSERT_EQ(presets->count(), row.recalled ? 1 : 0) << row.triggerTime << " after " << row.elapsed;
    if (row.recalled) {
      EXPECT_EQ(presets->first(), (QList<QVariant>{2, "camA"}));
    }
  }
}

TEST_F(PTZLinkTest, LongestVoiceWinsAndEveryTickRecallsWithAnEvent) {
  engine->UpdatePTZLink({presetLink(QStringLiteral("camA"), 0, {1, 2, 0, 0, 0, 0, 0, 0}),
                         presetLink(QStringLiteral("camB"), 0, {4, 5, 0, 0, 0, 0, 0, 0})});
  QSignalSpy events(engine, &PTZLink::sendCommand);
  clock = 1000;
  voice(2, "SoundStart"); // both links share the microphone
  clock = 900;
  voice(1, "SoundStart");
  checkAt(2000);
  checkAt(2500);
  ASSERT_EQ(presets->count(), 2);
  EXPECT_EQ(presets->at(0), (QList<QVariant>{0, "camA"})); // channel 1 talked longest
  ASSERT_EQ(events.count(), 2);
  const QList<QVariant> e = events.first();
  EXPECT_EQ(e.at(0).toInt(), 0x11000002);
  EXPECT_EQ(e.at(1).toString(), "audio");
  EXPECT_EQ(e.at(2).toString(), "preset link trigger");
  EXPECT_EQ(e.at(3).toString(), "ZUD81");
  EXPECT_EQ(e.at(4).toString(), "camA");
  EXPECT_EQ(e.at(5).toString(), "1.2.3");
  EXPECT_TRUE(e.at(6).toString().startsWith("set:1, channel:1, preset:0, time:"));
  EXPECT_EQ(e.at(7).toInt(), -1);

  // Channel 1 ends: the other channel of the first link now wins.
  voice(1, "SoundEnd");
  presets->clear();
  checkAt(3000);
  EXPECT_EQ(presets->first(), (QList<QVariant>{1, "camA"}));
}

TEST_F(PTZLinkTest, OtherLinksAndEventsChangeNothing) {
  Link network = presetLink(QStringLiteral("camA"), 0, {1, 0, 0, 0, 0, 0, 0, 0});
  network.LinkType = QStringLiteral("NET");
  Link disabled = presetLink(QStringLiteral("camB"), 0, {1, 0, 0, 0, 0, 0, 0, 0});
  disabled.LinkEnable = 0;
  engine->UpdatePTZLink({network, disabled});
  clock = 1000;
  voice(1, "SoundStart");
  voice(0, "SoundStart");
  voice(9, "SoundStart");
  checkAt(5000);
  EXPECT_EQ(presets->count(), 0);
  EXPECT_EQ(engine->getVoiceDirections(kMic, kShure), std::vector<qint64>(8, 0));
  EXPECT_EQ(engine->getVoiceDirections(QStringLiteral("10.9.9.9"), kShure), std::vector<qint64>(8, 0));
}

TEST_F(PTZLinkTest, EndOfTheActiveTalkReturnsToPresetZero) {
  // Channel 2 has no binding: nothing is recalled, but its end still returns.
  engine->UpdatePTZLink({presetLink(QStringLiteral("camA"), 0, {1, 0, 0, 0, 0, 0, 0, 0}, 1)});
  clock = 1000;
  voice(2, "SoundStart");
  checkAt(2000);
  EXPECT_EQ(presets->count(), 0);
  voice(3, "SoundEnd"); // not the active channel
  voice(2, "SoundEnd");
  ASSERT_TRUE(presets->wait(30000));
  EXPECT_EQ(presets->first(), (QList<QVariant>{0, ""}));
}

TEST_F(PTZLinkTest, EmptyListKeepsTheLinks) {
  engine->UpdatePTZLink({presetLink(QStringLiteral("camA"), 0, {1, 0, 0, 0, 0, 0, 0, 0})});
  clock = 1000;
  voice(1, "SoundStart");
  engine->UpdatePTZLink({});
  EXPECT_EQ(engine->getVoiceDirections(kMic, kShure).at(0), 1000);
  EXPECT_FALSE(engine->isMicrophoneConnected(kMic, kShure));
  checkAt(2000);
  EXPECT_EQ(presets->count(), 1);
}

// ---- talker positions

struct TalkerRow {
  const char *name;
  int x, y, z;
  int micDirection, panAlign, cameraSetting, level;
  int pan, tilt, zoom;
};

class TalkerToMove : public PTZLinkTest, public ::testing::WithParamInterface<TalkerRow> {};

TEST_P(TalkerToMove, GivesPanTiltZoom) {
  const TalkerRow &row = GetParam();
  Link link = speakerphoneLink();
  link.MicDirection = row.micDirection;
  link.PanAlign = row.panAlign;
  link.CameraSetting = row.cameraSetting;
  cameras.cameras[QStringLiteral("CAM1")].level = row.level;
  engine->UpdatePTZLink({link});
  engine->onTriggerGoPTZ(kMic, row.x, row.y, row.z, 1, 1);
  checkAt(clock + 500);
  ASSERT_EQ(moves->count(), 1);
  EXPECT_EQ(moves->first(),
            (QList<QVariant>{row.pan, row.tilt, row.zoom, "CAM1", "CAM1", 0, true, 1, false}));
  checkAt(clock + 1000); // unchanged targets are not sent again
  EXPECT_EQ(moves->count(), 1);
}

// Talker heights come in as depth below the speakerphone, so z is negated.
INSTANTIATE_TEST_SUITE_P(
    Positions, TalkerToMove,
    ::testing::Values(TalkerRow{"AheadNear", 100, 0, 0, 0, 0, 0, 0, 90, 0, 10},
                      TalkerRow{"LeftAndAbove", 0, 1000, -500, 0, 0, 0, 0, 0, 26, 99},
                      TalkerRow{"Behind", -1000, -10, 0, 0, 0, 0, 0, -90, 0, 89},
                      TalkerRow{"PanClampedAfterAlign", 1000, 0, 0, 0, 100, 0, 0, 169, 0, 89},
                      TalkerRow{"LevelThreeFramesWider", 1000, 0, 0, 0, 0, 0, 3, 90, 0, 66},
                      TalkerRow{"LevelOneFramesTighter", 1000, 0, 0, 0, 0, 0, 1, 90, 0, 111},
                      TalkerRow{"CeilingCameraNegates", 0, 1000, -500, 0, 0, 1, 0, 0, -26, 99},
                      TalkerRow{"QuarterTurn", 100, 50, 0, 1, 0, 0, 0, -26, 0, 10}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PTZLinkTest, SuppressedTalkerEvents) {
  engine->UpdatePTZLink({speakerphoneLink()});
  QSignalSpy notices(engine, &PTZLink::updatePTZNotify);
  QSignalSpy coordinates(engine, &PTZLink::updateAudioXYZ);
  engine->onTriggerGoPTZ(kMic, 0, 0, 0, 1, 1);
  engine->setCameraCalibrating(QStringLiteral("true"));
  engine->onTriggerGoPTZ(kMic, 500, 0, 0, 1, 1);
  EXPECT_EQ(coordinates.count(), 0);
  engine->setCameraCalibrating(QStringLiteral("false"));

  cameras.cameras[QStringLiteral("CAM1")].video = false;
  engine->onTriggerGoPTZ(kMic, 500, 0, 0, 1, 2);
  EXPECT_EQ(coordinates.count(), 1);
  EXPECT_EQ(coordinates.first(), (QList<QVariant>{1, 500, 0, 0}));
  ASSERT_EQ(notices.count(), 1);
  checkAt(clock + 500);
  EXPECT_EQ(moves->count(), 0);

  // A move within the thresholds (60 at level 0) is ignored.
  cameras.cameras[QStringLiteral("CAM1")].video = true;
  engine->onTriggerGoPTZ(kMic, 500, 0, 0, 1, 1);
  engine->onTriggerGoPTZ(kMic, 560, 60, 0, 1, 1);
  checkAt(clock + 500);
  ASSERT_EQ(moves->count(), 1);
  EXPECT_EQ(moves->first().at(0).toInt(), 90);
}

// The cameras answer later: each report asks its questions in the order
// they always came and waits for them; a later report waits its turn, a
// reload drops what the old links still wait for, and while a report waits
// for its camera only the newest talker report waits behind it.
TEST_F(PTZLinkTest, TalkerReportsWaitForTheCamerasAnswersInTurn) {
  cameras.deferred = true;
  engine->UpdatePTZLink({speakerphoneLink()});
  engine->onTriggerGoPTZ(kMic, 500, 0, 0, 1, 1);
  engine->onTriggerGoPTZ(kMic, 0, 500, 0, 1, 1);
  EXPECT_EQ(cameras.asked, QStringList{"level CAM1"}) << "the second report waits for the first";
  EXPECT_EQ(engine->pendingReports(), 2);
  for (int i = 0; i < 6; ++i)
    cameras.answerOne();
  EXPECT_EQ(cameras.asked, QStringList({"level CAM1", "video CAM1", "framing CAM1", "level CAM1", "video CAM1",
                                        "framing CAM1"}));
  EXPECT_EQ(engine->pendingReports(), 0);
  checkAt(clock + 500);
  ASSERT_EQ(moves->count(), 1);
  EXPECT_EQ(moves->last().at(0).toInt(), 0) << "the second talker, straight ahead";

  cameras.asked.clear();
  engine->onTriggerGoPTZ(kMic, 500, 0, 0, 1, 1);
  engine->UpdatePTZLink({speakerphoneLink()});
  EXPECT_EQ(engine->pendingReports(), 0);
  cameras.answerOne();
  EXPECT_EQ(cameras.asked, QStringList{"level CAM1"}) << "the old links' answer goes no further";

  // A camera slow to answer: the reports that came meanwhile are stale but
  // the newest, and a voice stop keeps its place.
  cameras.asked.clear();
  cameras.owed.clear();
  for (int i = 0; i < 30; ++i) {
    engine->onTriggerGoPTZ(kMic, 500, 100 * i, 0, 1, 1);
    if (i == 10)
      engine->onVoiceStop();
  }
  EXPECT_EQ(cameras.asked.size(), 1);
  EXPECT_EQ(engine->pendingReports(), 3);
  moves->clear();
  while (!cameras.owed.isEmpty())
    cameras.answerOne();
  EXPECT_EQ(cameras.asked.size(), 6) << "the first report and the newest";
  checkAt(clock + 500);
  ASSERT_FALSE(moves->isEmpty());
  EXPECT_NEAR(moves->last().at(0).toDouble(), 90 - std::atan2(2900.0, 500.0) * 180 / M_PI, 1.0)
      << "the newest talker's bearing";
}

TEST_F(PTZLinkTest, GroupViewFramesTheWholeShortVoiceGroup) {
  Link link = speakerphoneLink();
  link.GroupView = 1;
  engine->UpdatePTZLink({link});
  // Two short voices left and right of the speakerphone.
  clock = 10000;
  engine->onTriggerGoPTZ(kMic, 1000, 1000, 0, 1, 1);
  checkAt(10100);
  ASSERT_EQ(moves->count(), 1); // the first voice alone: the talker itself
  EXPECT_EQ(moves->last().at(0).toInt(), 45);
  clock = 12000;
  engine->onTriggerGoPTZ(kMic, -1000, 1000, 0, 1, 1);
  checkAt(12100);
  ASSERT_EQ(moves->count(), 2);
  // Both framed: straight ahead between them, wide.
  EXPECT_EQ(moves->last().at(0).toInt(), 0);
  EXPECT_EQ(moves->last().at(5).toInt(), 1);
}

// ---- two cameras

class TwoCameras : public PTZLinkTest {
protected:
  Link dualLink(int groupView) {
    Link link = speakerphoneLink();
    link.DualCameraEnable = 1;
    link.GroupView = groupView;
    link.SecondCameraSn = QStringLiteral("CAM2");
    link.SecondCameraX = 1000;
    return link;
  }
};

TEST_F(TwoCameras, TheSpeakerphoneChoosesTheSecondCamera) {
  engine->UpdatePTZLink({dualLink(0)});
  cameras.cameras[QStringLiteral("CAM2")].video = false; // a closed video does not stop it
  engine->onTriggerGoPTZMultiCamera(kMic, 500, 0, 0, 1, 1, 1);
  checkAt(clock + 500);
  ASSERT_EQ(moves->count(), 1);
  // The second camera looks back along x at the talker.
  EXPECT_EQ(moves->first(), (QList<QVariant>{-90, 0, 44, "CAM2", "CAM2", 0, true, 1, true}));
}

TEST_F(TwoCameras, FramingOfTheSpeakingCameraStopsTheMove) {
  engine->UpdatePTZLink({dualLink(0)});
  cameras.cameras[QStringLiteral("CAM1")].framing = 1;
  QSignalSpy notices(engine, &PTZLink::updatePTZNotify);
  engine->onTriggerGoPTZMultiCamera(kMic, 500, 0, 0, 1, 1, 0);
  checkAt(clock + 500);
  EXPECT_EQ(moves->count(), 0);
  EXPECT_EQ(notices.count(), 1);
}

TEST_F(TwoCameras, GroupViewAtEqualDistanceSpeaksOnTheSecondAndMovesBoth) {
  engine->UpdatePTZLink({dualLink(1)});
  engine->onTriggerGoPTZMultiCamera(kMic, 500, 0, 0, 1, 1, 0);
  checkAt(clock + 500);
  ASSERT_EQ(moves->count(), 2);
  EXPECT_EQ(moves->at(0).at(3).toString(), "CAM1");
  EXPECT_EQ(moves->at(1).at(3).toString(), "CAM2");
  EXPECT_EQ(moves->at(0).at(4).toString(), "CAM2");
  // No voice belongs to the first camera: bearing 0, zoom 10.
  EXPECT_EQ(moves->at(0).at(0).toInt(), 90);
  EXPECT_EQ(moves->at(0).at(2).toInt(), 10);
  EXPECT_EQ(moves->at(1).at(0).toInt(), -90);
}

TEST(PTZLinkGeometry, DistanceAndIntersection) {
  EXPECT_FLOAT_EQ(PTZLink::pointToLineDistance(0, 0, 10, 0, 5, 7), 7.0f);
  EXPECT_FLOAT_EQ(PTZLink::pointToLineDistance(0, 0, 0, 0, 5, 7), 0.0f);
  float x = 0, y = 0;
  ASSERT_TRUE(PTZLink::lineIntersection(0, 0, 2, 2, 0, 2, 2, 0, x, y));
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 1.0f);
  EXPECT_FALSE(PTZLink::lineIntersection(1, 0, 1, 5, 0, 2, 2, 0, x, y));
  EXPECT_FALSE(PTZLink::lineIntersection(0, 0, 1, 1, 0, 1, 1, 2, x, y));
}

} // namespace

namespace {

TEST_F(PTZLinkTest, UnitPositionsAreTakenIntoTheCameraFrame) {
  Link link = speakerphoneLink();
  link.Mic1X = 100;
  link.Mic2Y = 100;
  link.Mic2Z = 50;
  engine->UpdatePTZLink({link});
  // Unit 2 sits at (0, 100, 50) from the reference unit 1 at (100, 0, 0).
  engine->onTriggerGoPTZ(kMic, 900, -100, -550, 1, 2);
  checkAt(clock + 500);
  ASSERT_EQ(moves->count(), 1);
  EXPECT_EQ(moves->last().mid(0, 3), (QList<QVariant>{90, 26, 99}));
  // The reference unit itself: its position, without rotation.
  engine->UpdatePTZLink({link});
  engine->onTriggerGoPTZ(kMic, -1100, 0, -500, 1, 1);
  checkAt(clock + 1000);
  ASSERT_EQ(moves->count(), 2);
  EXPECT_EQ(moves->last().mid(0, 3), (QList<QVariant>{-90, 26, 99}));
}

TEST_F(PTZLinkTest, SpeakerphoneReturnsBothCamerasToPresetZero) {
  Link link = speakerphoneLink();
  link.ReturnToPreset0Time = 1;
  link.SecondCameraSn = QStringLiteral("CAM2");
  engine->UpdatePTZLink({link});
  engine->onTriggerGoPTZ(kMic, 500, 0, 0, 1, 1);
  ASSERT_TRUE(presets->wait(30000));
  ASSERT_EQ(presets->count(), 2);
  EXPECT_EQ(presets->at(0), (QList<QVariant>{0, "CAM1"}));
  EXPECT_EQ(presets->at(1), (QList<QVariant>{0, "CAM2"}));
}

} // namespace

namespace {

TEST_F(PTZLinkTest, GroupViewJoinsAConversationOfFourVoices) {
  Link link = speakerphoneLink();
  link.GroupView = 1;
  engine->UpdatePTZLink({link});
  const qint64 t0 = 1000000;
  auto talk = [&](qint64 at, int x, int y) {
    clock = t0 + at;
    engine->onTriggerGoPTZ(kMic, x, y, 0, 1, 1);
  };
  // Three voices of six seconds each, half a second apart.
  talk(0, 1000, 0);
  talk(6000, 1000, 0);
  talk(6500, 0, 1000);
  talk(12500, 0, 1000);
  talk(13000, 1000, 200);
  checkAt(t0 + 13100);
  // Two earlier long voices are no conversation yet: the newest is framed.
  EXPECT_EQ(moves->last().at(0).toInt(), 78);
  talk(19000, 1000, 200);
  talk(19500, 200, 1000);
  checkAt(t0 + 19600);
  // Four: the widest pair (straight ahead and to the left) framed as one.
  EXPECT_EQ(moves->last().mid(0, 3), (QList<QVariant>{45, 0, 10}));
}

} // namespace

namespace {

TEST_F(TwoCameras, AlternatingShortVoicesShowBothCameras) {
  engine->UpdatePTZLink({dualLink(1)});
  clock = 1000;
  engine->onTriggerGoPTZMultiCamera(kMic, 100, 500, 0, 1, 1, 0); // nearer the first: the second shows it
  checkAt(1100);
  ASSERT_EQ(moves->count(), 2);
  EXPECT_EQ(moves->last().at(7).toInt(), 1);
  clock = 2000;
  engine->onTriggerGoPTZMultiCamera(kMic, 900, 500, 0, 1, 1, 0);
  checkAt(2100);
  ASSERT_EQ(moves->count(), 4);
  EXPECT_EQ(moves->last().at(4).toString(), "CAM1");
  EXPECT_EQ(moves->last().at(7).toInt(), 2);  // layout mode
  EXPECT_TRUE(moves->last().at(8).toBool()); // camera changed
}

} // namespace
