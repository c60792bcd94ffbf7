#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "MicrophoneConnectionManager.h"

namespace {

using Trigger = QPair<int, QString>;
using Triggers = QList<Trigger>;

const QString S = QStringLiteral("SoundStart");

const QString E = QStringLiteral("SoundEnd");

bool waitFor(const std::function<bool()> &done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void settle(int ms = 60) { waitFor([] { return false; }, ms); }

Triggers triggers(const QSignalSpy &spy) {
  Triggers out;
  for (const QList<QVariant> &args : spy)
    out << Trigger(args.at(2).toInt(), args.at(3).toString());
  return out;
}

Triggers allEnded() {
  Triggers out;
  for (int c = 1; c <= 8; ++c)
    out << Trigger(c, E);
  return out;
}

// A microphone on loopback: accepts the manager, records what it sends and
// sends what the test tells it to.
class FakeMicrophone {
public:
  FakeMicrophone() { server.listen(QHostAddress::LocalHost, 0); }

  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

  bool accept() {
    if (!waitFor([this] { return server.hasPendingConnections(); }))
      return false;
    peer = server.nextPendingConnection();
    return true;
  }
  // Waits until the manager has sent `text` (in one or more writes).
  bool expect(const QByteArray &text) {
    return waitFor([&] {
      received += peer->readAll();
      return received.contains(text);
    });
  }
  void say(const QByteArray &text) {
    peer->write(text);
    peer->flush();
    settle();
  }
  bool closedByManager() {
    return waitFor([this] { return peer->state() == QAbstractSocket::UnconnectedState; });
  }

  QTcpServer server;
  QPointer<QTcpSocket> peer;
  QByteArray received;
};

struct Session {
  FakeMicrophone mic;
  std::unique_ptr<MicrophoneConnectionManager> manager;
  std::unique_ptr<QSignalSpy> spy;

  explicit Session(const QString &model) {
    manager = std::make_unique<MicrophoneConnectionManager>(mic.address(), model, 0, 1, 0);
    spy = std::make_unique<QSignalSpy>(manager.get(), &MicrophoneConnectionManager::TriggerGoPreset);
  }
};

// ---- one table of peer messages and the triggers they give, per model

struct Script {
  const char *name;
  const char *model;
  QByteArray greeting;          // what the manager sends first
  QList<QByteArray> handshake;  // said before the table, triggers ignored
  QList<QByteArray> messages;
  Triggers expected;
};

const QByteArray kYamahaDir = "NOTIFY mtr RM:BeamDirection raw "; // 32 characters
const QByteArray kYamahaOut = "NOTIFY mtr RM:OutputPort level ";   // 31 characters
const QByteArray kYamahaIn =
    "NOTIFY mtr RM:InputPort level 01234567890123456789012345678 "; // 60 characters

QList<Script> scripts() {
  return {
      {"ShureGatesAndBadChannels", "Shure (MXA310/710/910)", "< GET MODEL >",
       {"< REP MODEL MXA910 >"},
       {"< REP 3 AUTOMXR_GATE ON >", "< REP 9 AUTOMXR_GATE ON >", "< REP 0 AUTOMXR_GATE ON >",
        "< REP 3 AUTOMXR_GATE OFF >< REP 4 AUTOMXR_GATE X >"},
       {{3, S}, {3, E}, {4, QString()}}},
      {"ShureMuteEndsAndSuppresses", "Shure (MXA310/710/910)", "< GET MODEL >",
       {"< REP MODEL MXA910 >"},
       {"< REP DEVICE_AUDIO_MUTE ON >", "< REP 3 AUTOMXR_GATE ON >", "< REP DEVICE_AUDIO_MUTE OFF >",
        "< REP 2 AUTOMXR_GATE ON >"},
       allEnded() + Triggers{{2, S}}},
      {"Tcc2SectorsAndLevels", "Sennheiser (TCC2)", "",
       {},
       {"{\"m\":{\"in1\":{\"peak\":-30}}}\r\n",    // no azimuth yet: nothing
        "{\"m\":{\"beam\":{\"azimuth\":120}}}\r\n", // channel 4
        "{\"m\":{\"in1\":{\"peak\":-30}}}\r\n", "{\"m\":{\"in1\":{\"peak\":-20}}}\r\n",
        "{\"m\":{\"beam\":{\"azimuth\":200}}}\r\n{\"m\":{\"in1\":{\"pe", // cut by the read
        "ak\":-49}}}\r\n", "{\"m\":{\"in1\":{\"peak\":-50}}}\r\n"},
       {{4, S}, {4, E}, {5, S}, {5, E}}},
      {"Tcc2At315TriggersNothing", "Sennheiser (TCC2)", "",
       {},
       {"{\"m\":{\"beam\":{\"azimuth\":315}}}\r\n{\"m\":{\"in1\":{\"peak\":-10}}}\r\n"},
       {}},
      {"YamahaCgDirectionAndLevel", "Yamaha RM-CG", "devstatus runmode\n",
       {"OK devstatus runmode\n", "OK devinfo devicename \"RM-CG\"\n"},
       {kYamahaDir + "3c 00 00\n", // 60 x 2 = 120 degrees: channel 4
        kYamahaOut + "4d 00\n",    // 77 - 126 = -49: start
        kYamahaOut + "00 00\n" + kYamahaOut + "4c 00\n", // a level of 0 ends the read
        kYamahaOut + "4c 00\n"},
       {{4, S}, {4, E}}},
      {"YamahaCrChannels", "Yamaha RM-CR", "devstatus runmode\n",
       {"OK devstatus runmode\n", "OK devinfo devicename \"RM-CR\"\n"},
       {kYamahaIn + "00 00 00\n", kYamahaIn + "4d 00 20 60\n", kYamahaIn + "4d 00 4d 60\n"},
       {{1, S}, {2, E}, {3, S}, {2, S}}},
      {"YamahaWChannels", "Yamaha RM-W Series", "devstatus runmode\n",
       {"OK devstatus runmode\n", "OK devinfo devicename \"RM-WAP-8\"\n"},
       {kYamahaOut + "00 4d 00 00 00 00 00 00 7e\n"},
       {{1, E}, {2, S}, {3, E}, {4, E}, {5, E}, {6, E}, {7, E}, {8, E}}},
      {"Bma360BeamReports", "BMA360", "",
       {"Username:", "Password:", "=> "},
       {"BEAMREPORT a b c d e 000000010011 g h", "BEAMREPORT a b c d e 000000010011 g", "BEAMREPORT x"},
       {{1, S}, {2, S}, {3, E}, {4, E}, {5, S}, {6, E}, {7, E}, {8, E}}},
  };
}

class MicrophoneScript : public ::testing::TestWithParam<Script> {};

TEST_P(MicrophoneScript, PeerMessagesGiveTriggers) {
  const Script &script = GetParam();
  Session session(QString::fromLatin1(script.model));
  ASSERT_TRUE(session.mic.accept());
  if (!script.greeting.isEmpty()) {
    ASSERT_TRUE(session.mic.expect(script.greeting));
  }
  for (const QByteArray &line : script.handshake)
    session.mic.say(line);
  session.spy->clear();
  for (const QByteArray &message : script.messages)
    session.mic.say(message);
  settle();
  EXPECT_EQ(triggers(*session.spy), script.expected);
}

INSTANTIATE_TEST_SUITE_P(Models, MicrophoneScript, ::testing::ValuesIn(scripts()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MicrophoneConnection, ShureTalkerPositionIsPassedOn) {
  Session session(QStringLiteral("Shure (MXA310/710/910)"));
  QSignalSpy ptz(session.manager.get(), &MicrophoneConnectionManager::TriggerGoPTZ);
  ASSERT_TRUE(session.mic.accept());
  session.mic.say("< REP MODEL MXA920 >");
  EXPECT_TRUE(session.mic.expect("< SET TALKER_POSITION_RATE 100 >"));
  EXPECT_TRUE(session.mic.expect("< GET DEVICE_AUDIO_MUTE >"));
  session.mic.say("< REP 1 TALKER_POSITIONS 2 100 -200 300 >< REP 1 TALKER_POSITIONS 2 >");
  ASSERT_EQ(ptz.count(), 1);
  EXPECT_EQ(ptz.first(), (QList<QVariant>{session.mic.address(), 100, -200, 300, 2, 1}));
}

TEST(MicrophoneConnection, YamahaHandshakeAndPeripherals) {
  Session session(QStringLiteral("Yamaha RM-CG"));
  ASSERT_TRUE(session.mic.accept());
  session.mic.say("OK devstatus runmode\n");
  EXPECT_TRUE(session.mic.expect("devinfo devicename\n"));
  EXPECT_TRUE(session.mic.expect("event rm:getperipheralipaddress 16\n"));
  EXPECT_FALSE(session.manager->isConnected());
  session.mic.say("OK devinfo devicename \"RM-CG\"\n");
  EXPECT_TRUE(session.manager->isConnected());
  session.mic.say("OK event rm:getperipheralipaddress 2 \"2:10.0.0.7\"\n"
                  "OK event rm:getperipheralipaddress 17 \"17:10.0.0.8\"\n");
  EXPECT_EQ(session.manager->channelInfo().size(), 16);
  EXPECT_EQ(session.manager->channelInfo().at(1), "10.0.0.7");
}

TEST(MicrophoneConnection, YamahaOfAnotherModelIsDroppedAndChannelsEnd) {
  Session session(QStringLiteral("Yamaha RM-CG"));
  ASSERT_TRUE(session.mic.accept());
  session.mic.say("OK devstatus runmode\n");
  session.mic.say("OK devinfo devicename \"RM-TT\"\n");
  EXPECT_TRUE(session.mic.closedByManager());
  settle();
  EXPECT_EQ(triggers(*session.spy), allEnded());
  EXPECT_FALSE(session.manager->isConnected());
  // Not at once again: the reconnect tick tries later.
  EXPECT_FALSE(session.mic.server.hasPendingConnections());
}

TEST(MicrophoneConnection, BmaLoginSendsTheConsoleAccountAndAsksForLabels) {
  Session session(QStringLiteral("BMA360"));
  ASSERT_TRUE(session.mic.accept());
  session.mic.say("Username:");
  EXPECT_TRUE(session.mic.expect("gsbfbmmx\r\n"));
  session.mic.say("Password:");
  EXPECT_TRUE(session.mic.expect("quintorb\r\n"));
  session.mic.say("=> B");
  EXPECT_FALSE(session.manager->isConnected());
  session.mic.say("=> ");
  EXPECT_TRUE(session.manager->isConnected());
  EXPECT_TRUE(session.mic.expect("BOX * UNIT MODEL \r\n"));
  session.mic.say("=> BOX 128V_1 UNIT MODEL BMA_360_128V\r\n");
  EXPECT_TRUE(session.mic.expect("EP BMA360 101 LEVEL LABEL\r\n"));
  EXPECT_TRUE(session.mic.expect("EP BMA360 110 LEVEL LABEL\r\n"));
  session.mic.say("=> EP BMA360 110 LEVEL LABEL x\r\n");
  EXPECT_TRUE(session.mic.expect("EP BMA_360_128V_1_01 LEVEL MUTE\r\n"));
  session.mic.say("=> EP BMA_360_128V_1_01 LEVEL MUTE 0\r\n");
  EXPECT_TRUE(session.mic.expect("BEAM * 30 1\r\n"));
}

TEST(MicrophoneConnection, LossEndsEveryChannelAndConnectsAgain) {
  Session session(QStringLiteral("Some other microphone"));
  ASSERT_TRUE(session.mic.accept());
  EXPECT_TRUE(waitFor([&] { return session.manager->isConnected(); }));
  session.mic.peer->close();
  EXPECT_TRUE(waitFor([&] { return session.spy->count() == 8; }));
  EXPECT_EQ(triggers(*session.spy), allEnded());
  EXPECT_TRUE(session.mic.accept());
}

TEST(MicrophoneConnection, AtndNetworkReplyStartsTheNoticeListenerOnce) {
  Session session(QStringLiteral("ATND1061"));
  QSignalSpy joined(session.manager.get(), &MicrophoneConnectionManager::connectMulticast);
  ASSERT_TRUE(session.mic.accept());
  ASSERT_TRUE(session.mic.expect("g_firmware_version O 0000 00 NC \r"));
  session.mic.say("g_firmware_version O 0000 00 NC 1.2 \r");
  EXPECT_TRUE(session.mic.expect("g_network O 0000 00 NC \r"));
  // A group that is not multicast is refused.
  session.mic.say("g_network O 0000 00 a,b,c,d,e,f,g,h,i,10.0.0.1,5000 \r");
  EXPECT_EQ(joined.count(), 0);
  session.mic.say("g_network O 0000 00 a,b,c,d,e,f,g,h,i,239.0.0.1,5000 \r");
  session.mic.say("g_network O 0000 00 a,b,c,d,e,f,g,h,i,239.0.0.2,5001 \r");
  EXPECT_EQ(joined.count(), 1);
}

// ---- notices and WebSocket messages, handed to the slots directly

TEST(MicrophoneNotices, AtndCameraControlNotices) {
  MicrophoneConnectionManager m(QStringLiteral("127.0.0.1:1"), QStringLiteral("ATND1061"), 0, 0, 0);
  QSignalSpy spy(&m, &MicrophoneConnectionManager::TriggerGoPreset);
  auto notice = [](int on, int zud) {
    return QStringLiteral("x y z MD camera_control_notice %1,1,30,0,%2").arg(on).arg(zud);
  };
  m.receiveMulticastMessage(notice(1, 2) + " \r" + notice(1, 2) + " \r");
  m.receiveMulticastMessage(notice(1, 5) + " \r \r" + notice(1, 7)); // empty piece ends the text
  m.receiveMulticastMessage(QStringLiteral("x y z MD camera_control_notice 1,1,30,3"));
  for (int i = 0; i < 3; ++i)
    m.receiveMulticastMessage(notice(0, 0));
  EXPECT_EQ(triggers(spy), (Triggers{{2, S}, {2, E}, {5, S}, {5, E}}));
}

TEST(MicrophoneNotices, NurevaAzimuthToChannel) {
  const QList<QPair<int, int>> table = {{-71, 0}, {-70, 1}, {-53, 1}, {-52, 2}, {-1, 4},
                                        {0, 5},   {17, 5},  {35, 7},  {53, 8},  {200, 8}};
  for (const auto &row : table) {
    MicrophoneConnectionManager m(QStringLiteral("127.0.0.1:1"), QStringLiteral("nureva HDL300"), 0, 0, 0);
    QSignalSpy spy(&m, &MicrophoneConnectionManager::TriggerGoPreset);
    m.onTextMessageReceived(QStringLiteral("{\"request\":\"v1/devices/audioLocation\",\"body\":"
                                           "{\"azimuth\":%1,\"powerLevel\":60.5}}")
                                .arg(row.first));
    const Triggers expected = row.second ? Triggers{{row.second, S}} : Triggers{};
    EXPECT_EQ(triggers(spy), expected) << "azimuth " << row.first;
  }
}

TEST(MicrophoneNotices, NurevaPowerAtFiftyEndsTheTalk) {
  MicrophoneConnectionManager m(QStringLiteral("127.0.0.1:1"), QStringLiteral("nureva HDL300"), 0, 0, 0);
  QSignalSpy spy(&m, &MicrophoneConnectionManager::TriggerGoPreset);
  const QString reply = QStringLiteral(
      "{\"request\":\"v1/devices/audioLocation\",\"body\":{\"azimuth\":0,\"powerLevel\":%1}}");
  m.onTextMessageReceived(reply.arg(50.5));
  m.onTextMessageReceived(reply.arg(50.0));
  m.onTextMessageReceived(reply.arg(50.0));
  EXPECT_EQ(triggers(spy), (Triggers{{5, S}, {5, E}}));
}

QString zivuReport(const QList<QList<int>> &mics) {
  QJsonObject report;
  for (int i = 0; i < mics.size(); ++i) {
    const QList<int> &m = mics.at(i);
    const QJsonObject mic{{"x", m[0]}, {"y", m[1]}, {"z", m[2]}, {"vollv", m[3]}, {"zud", m[4]}};
    report.insert(QStringLiteral("spkphone%1").arg(i),
                  QString::fromUtf8(QJsonDocument(mic).toJson(QJsonDocument::Compact)));
  }
  return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

QString zivuMessage(const QString &value) {
  return QString::fromUtf8(
      QJsonDocument(QJsonObject{{"value", value}}).toJson(QJsonDocument::Compact));
}

TEST(MicrophoneNotices, ZivuLoudestMicrophoneWinsAndSwitchSilences) {
  MicrophoneConnectionManager m(QStringLiteral("127.0.0.1:1"), QStringLiteral("ZIVU81"), 0, 1, 0);
  QSignalSpy ptz(&m, &MicrophoneConnectionManager::TriggerGoPTZ);
  QSignalSpy stop(&m, &MicrophoneConnectionManager::VoiceStop);
  QSignalSpy tracking(&m, &MicrophoneConnectionManager::ThreeDAudioTracking);
  // Microphones 2 and 3 share the highest level; the silent one counts -200.
  const QString report =
      zivuReport({{0, 0, 0, 90, 0}, {10, 20, 30, 50, 1}, {40, 50, 60, 50, 0}, {1, 1, 1, -10, 0}});
  m.onTextMessageReceived(zivuMessage(report));
  ASSERT_EQ(ptz.count(), 1);
  EXPECT_EQ(ptz.first(), (QList<QVariant>{"127.0.0.1:1", 10, 20, 30, 1, 2}));

  m.onTextMessageReceived(zivuMessage(QStringLiteral("stop")));
  EXPECT_EQ(stop.count(), 1);

  m.onTextMessageReceived(QStringLiteral("{\"key\":\"ado_3d_tracking_en\",\"value\":\"0\"}"));
  ASSERT_EQ(tracking.count(), 1);
  EXPECT_EQ(tracking.first().first().toInt(), 0);
  m.onTextMessageReceived(zivuMessage(report));
  EXPECT_EQ(ptz.count(), 1);
  m.onTextMessageReceived(QStringLiteral("{\"key\":\"ado_3d_tracking_en\",\"value\":\"1\"}"));
  m.onTextMessageReceived(zivuMessage(report));
  EXPECT_EQ(ptz.count(), 2);
}

TEST(MicrophoneNotices, ZivuOverUsbWithTwoCameras) {
  MicrophoneConnectionManager m(QStringLiteral("127.0.0.1:1"), QStringLiteral("ZIVU81"), 0, 1, 1);
  QSignalSpy multi(&m, &MicrophoneConnectionManager::TriggerGoPTZMultiCamera);
  const QString report = zivuReport({{5, 6, 7, 10, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
  // The worker hands on the device's reply from its first colon on.
  const QString reply = zivuMessage(report);
  m.onUSBSORN81CoordinateReceived(reply.mid(reply.indexOf(QLatin1Char(':')) + 1));
  m.onUSBSORN81CoordinateReceived(QStringLiteral("ado_3d_tracking_en:0"));
  ASSERT_EQ(multi.count(), 1);
  EXPECT_EQ(multi.first(), (QList<QVariant>{"127.0.0.1:1", 5, 6, 7, 1, 1, 2}));
}

} // namespace
