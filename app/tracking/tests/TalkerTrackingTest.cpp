// Talker tracking end to end, inside the private network namespace: the
// main program on simulated devices, a stored link to a microphone peer on
// loopback, and the camera move that the peer's talker causes, read from the
// device journal. Nothing here depends on how fast the program starts or
// how long a step takes: the peers keep their talker active for as long as
// they run, and every wait is on a journal line, with a wide bound.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

#include "DBTool.h"
#include "testenv.h"

#ifdef RAZOZA_PROGRAM

namespace {

constexpr int kWaitMs = 90000;
const QString kCamera = QStringLiteral("2311040004");

QString home() { return QString::fromStdString(vuritest::privateHome()); }

bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QThread::msleep(100);
  }
  return true;
}

// A microphone peer of micpeers.py, ended with the test.
class Peer {
public:
  explicit Peer(const QStringList &arguments) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("python3"), QStringList{QStringLiteral(PEER_SCRIPT)} + arguments);
    process.waitForStarted(30000);
  }
  ~Peer() {
    process.kill();
    process.waitForFinished(10000);
  }
  // The TCP port the peer listens on; 0 when it never said.
  int port() {
    waitUntil([this] {
      process.waitForReadyRead(100);
      output += process.readAllStandardOutput();
      return output.contains("PORT ") && output.indexOf('\n', output.indexOf("PORT ")) > 0;
    }, 30000);
    const int at = output.indexOf("PORT ");
    return at < 0 ? 0 : output.mid(at + 5, output.indexOf('\n', at) - at - 5).trimmed().toInt();
  }
  QByteArray said() {
    output += process.readAllStandardOutput();
    return output;
  }

private:
  QProcess process;
  QByteArray output;
};

// The main program over the devices of talker-devices.json, with its device
// journal in the test's home.
class Program {
public:
  // webPort: the web API's port, 0 for one the system chooses.
  explicit Program(bool withSpeakerphone, const QString &speakerphoneAddress = QString(), int webPort = 0) {
    QFile source(QStringLiteral(TALKER_DEVICES));
    source.open(QIODevice::ReadOnly);
    QByteArray text = source.readAll();
    text.replace("@ZIVU81_ADDRESS@", speakerphoneAddress.toLatin1());
    QJsonObject world = QJsonDocument::fromJson(text).object();
    if (!withSpeakerphone) {
      QJsonArray devices = world.value("devices").toArray();
      devices.removeLast();
      world.insert("devices", devices);
    }
    const QString devicesPath = home() + "/talker-devices.json";
    QFile out(devicesPath);
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(world).toJson());
    out.close();
    journalPath = home() + "/devices.journal";

    const QString settingsPath = QString::fromStdString(vuritest::usePrivateHttpSettings());
    if (webPort > 0) {
      QFile settings(settingsPath);
      settings.open(QIODevice::ReadOnly);
      const QByteArray text = settings.readAll().replace("httpPort=0", "httpPort=" + QByteArray::number(webPort));
      settings.close();
      settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
      settings.write(text);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("VURI_DEVICE_SIM", devicesPath);
    env.insert("VURI_DEVICE_JOURNAL", journalPath);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(RAZOZA_PROGRAM), {QStringLiteral("-noweb")});
    process.waitForStarted(30000);
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(20000)) {
      process.kill();
      process.waitForFinished(10000);
    }
  }
  bool running() const { return process.state() != QProcess::NotRunning; }
  // True once a journal line holds every one of the texts.
  bool journalHas(const QStringList &texts) {
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
      return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
      bool all = !line.isEmpty();
      for (const QString &t : texts)
        all = all && line.contains(t.toLatin1());
      if (all)
        return true;
    }
    return false;
  }

private:
  QProcess process;
  QString journalPath;
};

// A link stored before the program starts, as the web UI's link command
// stores it: the program hands the stored links to its link engine at start.
void storeLink(const QString &model, const QString &microphone, int channel, int preset) {
  ASSERT_TRUE(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                            "/Vuri/Vuri_Voda"));
  QList<int> presets{0, 0, 0, 0, 0, 0, 0, 0};
  presets[channel - 1] = preset;
  ASSERT_TRUE(DBTool::getInstance()->DBInsertLink("Set1", kCamera, "Room", model, "USB", QString(), QString(),
                                                  QString(), microphone, 1, 0, presets, 1));
}

// A preset recall as the camera's journal shows it: extension unit 5
// (extension 1 of this model), selector 18, mode 1, preset (0-based) LE.
QStringList recallOf(int preset) {
  return {"dev=rh64", "req=SET_CUR", "unit=5", "sel=18",
          QStringLiteral("data=01%1").arg(preset, 2, 16, QLatin1Char('0')) + "00"};
}

// The JSON answer of one web API request; empty when none came.
QJsonObject webGet(int port, const QByteArray &target) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
  if (!socket.waitForConnected(5000))
    return {};
  socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
               "\r\nConnection: close\r\n\r\n");
  QByteArray all;
  while (socket.waitForReadyRead(30000))
    all += socket.readAll();
  const int body = all.indexOf("\r\n\r\n");
  return body < 0 ? QJsonObject() : QJsonDocument::fromJson(all.mid(body + 4)).object();
}

// The links of the camera as the web API lists them (command 803), once the
// listing holds one that passes the check.
QJsonObject listedLinks(int port, const std::function<bool(const QJsonObject &)> &check) {
  QJsonObject links;
  waitUntil([&] {
    const QJsonObject answer = webGet(port, "/setting?action=GetPTZLink&UVCID=" + kCamera.toLatin1());
    if (!answer.contains("LinkList"))
      return false;
    links = QJsonDocument::fromJson(answer.value("LinkList").toString().toUtf8()).object();
    return check(links);
  });
  return links;
}

} // namespace

TEST(TalkerTracking, ShureVoiceLongerThanTheTriggerTimeRecallsTheBoundPreset) {
  VURI_REQUIRE_NETNS();
  Peer shure({"shure"});
  const int port = shure.port();
  ASSERT_GT(port, 0);
  // Channel 3 bound to preset 6 (the camera's preset 5), after one second of voice.
  storeLink("Shure (MXA310/710/910)", QStringLiteral("127.0.0.1:%1").arg(port), 3, 6);
  Program program(false);
  EXPECT_TRUE(waitUntil([&] { return program.journalHas(recallOf(5)); }))
      << "peer: " << shure.said().toStdString();
  EXPECT_TRUE(program.running());
}

TEST(TalkerTracking, LinkMadeThroughTheWebApiIsListedChangedAndReset) {
  VURI_REQUIRE_NETNS();
  Peer shure({"shure"});
  const int port = shure.port();
  ASSERT_GT(port, 0);
  // The link store's folder is the user's to make.
  ASSERT_TRUE(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                            "/Vuri/Vuri_Voda"));
  const int webPort = vuritest::reservePort();
  ASSERT_GT(webPort, 0);
  Program program(false, QString(), webPort);
  // The executor answers once the program is up: an empty listing.
  EXPECT_TRUE(listedLinks(webPort, [](const QJsonObject &links) { return links.isEmpty(); }).isEmpty());

  // The camera keeps a preset 5 (saved through the web API), which the
  // recall puts back: the camera takes the recall.
  webGet(webPort, "/ptz?action=setpreset&index=5");
  EXPECT_TRUE(waitUntil([&] {
    return program.journalHas({"dev=rh64", "unit=5", "sel=18", "result=success", "data=000500"});
  }));

  // Channel 3 bound to preset 6 (the camera's preset 5), after one second of voice.
  const QJsonObject record{{"ID", "Web1"},
                           {"CameraID", kCamera},
                           {"LinkName", "Hall"},
                           {"MicrophoneModel", "Shure (MXA310/710/910)"},
                           {"LinkType", "USB"},
                           {"CameraIP", ""},
                           {"CameraAccount", "admin"},
                           {"CameraPassword", "pw-secret"},
                           {"MicrophoneIP", QStringLiteral("127.0.0.1:%1").arg(port)},
                           {"PresetTriggerTime", 1},
                           {"ReturnToPreset0Time", 0},
                           {"PresetBindingChannel3", 6},
                           {"LinkEnable", 1}};
  const QByteArray text = QJsonDocument(record).toJson(QJsonDocument::Compact);
  EXPECT_EQ(webGet(webPort, "/setting?action=SetPTZLink&LinkInfomation=" + QUrl::toPercentEncoding(text))
                .value("Reason")
                .toString(),
            "OK");
  QJsonObject listed =
      listedLinks(webPort, [](const QJsonObject &links) { return links.contains("Web1"); }).value("Web1").toObject();
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it.key() == "CameraPassword")
      continue;
    EXPECT_EQ(listed.value(it.key()), it.value()) << it.key().toStdString();
  }
  EXPECT_EQ(listed.value("CameraPassword").toString(), "********") << "the password never leaves in the clear";
  EXPECT_EQ(listed.value("PresetBindingChannel1").toInt(), 0);
  EXPECT_TRUE(waitUntil([&] { return program.journalHas(recallOf(5) << "result=success"); }))
      << "peer: " << shure.said().toStdString();
  EXPECT_TRUE(listedLinks(webPort, [](const QJsonObject &links) {
                return links.value("Web1").toObject().value("MicrophoneConnected").toBool();
              }).contains("Web1"));

  // Channel 3 now bound to preset 8: the engine takes the changed link and
  // the ongoing voice recalls the camera's preset 7.
  EXPECT_EQ(webGet(webPort, "/setting?action=UpdatePTZLink&UpdateID=Web1&UpdateCameraID=" + kCamera.toLatin1() +
                                "&UpdateField=PresetBindingChannel3&UpdateValue=8")
                .value("Reason")
                .toString(),
            "OK");
  EXPECT_TRUE(waitUntil([&] { return program.journalHas(recallOf(7)); })) << "peer: " << shure.said().toStdString();
  listed = listedLinks(webPort, [](const QJsonObject &links) {
             return links.value("Web1").toObject().value("PresetBindingChannel3").toInt() == 8;
           }).value("Web1").toObject();
  EXPECT_EQ(listed.value("LinkName").toString(), "Hall");

  EXPECT_EQ(webGet(webPort, "/setting?action=ResetPTZLink&UVCID=" + kCamera.toLatin1()).value("Reason").toString(),
            "OK");
  EXPECT_TRUE(listedLinks(webPort, [](const QJsonObject &links) { return links.isEmpty(); }).isEmpty());
  EXPECT_TRUE(program.running());
}

TEST(TalkerTracking, AtndNoticeToTheGroupRecallsTheBoundPreset) {
  VURI_REQUIRE_NETNS();
  // A group and port of this test alone: tests of the run share the namespace.
  const QString group = QStringLiteral("239.255.%1.%2")
                            .arg(QRandomGenerator::global()->bounded(1, 255))
                            .arg(QRandomGenerator::global()->bounded(1, 255));
  QUdpSocket probe;
  ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
  const int udpPort = probe.localPort();
  probe.close();
  Peer atnd({"atnd", group, QString::number(udpPort)});
  const int port = atnd.port();
  ASSERT_GT(port, 0);
  // The notices name camera 2: channel 2 bound to preset 3.
  storeLink("ATND1061", QStringLiteral("127.0.0.1:%1").arg(port), 2, 3);
  Program program(false);
  EXPECT_TRUE(waitUntil([&] { return program.journalHas(recallOf(2)); }))
      << "peer: " << atnd.said().toStdString();
}

TEST(TalkerTracking, SpeakerphoneTalkerMovesTheLinkedCamera) {
  VURI_REQUIRE_NETNS();
  // A talker 1 m away at a bearing of 60 degrees, 0.2 m above the
  // speakerphone's plane (its z counts downwards): pan 30, tilt 11.
  // The speakerphone names a plain address; its WebSocket port is the
  // model's, so the peer takes a loopback address of this test alone.
  const QString address = QStringLiteral("127.0.%1.%2")
                              .arg(QRandomGenerator::global()->bounded(1, 255))
                              .arg(QRandomGenerator::global()->bounded(2, 255));
  Peer zivu({"zivu81", "500", "866", "-200", address});
  ASSERT_EQ(zivu.port(), 9189);
  Program program(true, address);
  // The camera's ratio move (extension 8, selector 5): pan 30, tilt 11.
  const QStringList move{"dev=rh64", "req=SET_CUR", "unit=9", "sel=5", "result=success",
                         "data=1e0000000b000000"};
  EXPECT_TRUE(waitUntil([&] { return program.journalHas(move); })) << "peer: " << zivu.said().toStdString();
}

#endif
