// The Agent's central-management side on the system's fixed ports: the
// links, the pairing scanner and the network device scanner are wired to
// the agent, invitations and pairing requests set the links' targets, the
// pairing file is read, and the update checks wait off the GUI thread.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "Agent.h"
#include "FakeCore.h"
#include "IfIniSettings.h"
#include "IfIpDeviceScanner.h"
#include "Scanner.h"
#include "WebSocketClient.h"
#include "ZudAgent.h"
#include "qtwait.h"
#include "silentserver.h"
#include "testenv.h"

namespace {

const QString kHalmFile = QStringLiteral("voda_halm_info");

// The pairing file beside the program, for as long as the guard lives.
class PairingFile {
public:
  PairingFile(const QString &halmId, const QString &address, int port) {
    QSettings file(Agent::pairingFilePath(), QSettings::IniFormat);
    file.setValue("Razoza/HalmanagerPair4Code", halmId);
    file.setValue("Razoza/HalmanagerPairIP", address);
    file.setValue("Razoza/HalmanagerPairPort", port);
  }
  ~PairingFile() { QFile::remove(Agent::pairingFilePath()); }
};

// The agent's core answers as one RH61 camera.
void answerAsOneCamera(FakeCore &core) {
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("cam", "RH61"));
  core.answer(ZudAgent::CMD_GET_ZUD_INFO, cameraText("%1", "RH61"));
}

} // namespace

TEST(AgentManagementLink, InvitationsAndPairingRequestsSetTheLinksTargets) {
  VURI_REQUIRE_NETNS();
  ZudAgent *zud = ZudAgent::getInstance();
  FakeCore core(zud);
  answerAsOneCamera(core);
  Agent agent;
  WebSocketClient *manager = agent.managerClient();
  WebSocketClient *pairing = agent.pairingClient();

  // Without a setting the factory pairing code holds.
  EXPECT_TRUE(agent.pairingScanner()->acceptsCode("9617"));
  EXPECT_FALSE(agent.pairingScanner()->acceptsCode("0000"));
  EXPECT_EQ(agent.pairingScanner()->installationId().size(), 36);

  emit agent.pairingScanner()->connectWebSocket("127.0.0.1", 9001, "invite", 2);
  EXPECT_EQ(manager->target(), QUrl("ws://127.0.0.1:9001/App2Socket"));
  EXPECT_TRUE(manager->isActive());
  IfIniSettings settings;
  EXPECT_EQ(settings.value(kHalmFile, "SERVER", "ipaddress", "unset").toString(), "");
  EXPECT_EQ(settings.value(kHalmFile, "SERVER", "port").toInt(), -1);

  const QString request = R"({"IP":"127.0.0.1","Port":9002,"HalmID":"h1"})";
  emit zud->ConnectToHalmanager(request);
  EXPECT_EQ(pairing->target(), QUrl("ws://127.0.0.1:9002/AccidentSocket"));
  EXPECT_EQ(pairing->pairInfo(), request);
  // A pairing text without an address leaves the link's target alone.
  emit zud->ConnectToHalmanager("not json");
  emit zud->ConnectToHalmanager(R"({"Port":9009})");
  EXPECT_EQ(pairing->target(), QUrl("ws://127.0.0.1:9002/AccidentSocket"));

  // An invitation carried by the pairing link reaches the manager link too.
  emit pairing->connectWebSocket("127.0.0.1", 9004, "invite", 1);
  EXPECT_EQ(manager->target().path(), "/AgentSocket");
  EXPECT_EQ(manager->socketType(), 1);


  // The agent's notices reach the manager link and the scanners: each
  // connection is there to be taken down.
  const Scanner *scanner = agent.pairingScanner();
  const IfIpDeviceScanner *devices = agent.networkDeviceScanner();
  const bool wired[] = {
      QObject::disconnect(zud, &ZudAgent::deviceChanged, manager, &WebSocketClient::onDeviceChanged),
      QObject::disconnect(zud, &ZudAgent::updateZudFwFinished, manager, &WebSocketClient::onUpdateZudFwFinished),
      QObject::disconnect(zud, &ZudAgent::updateZudFwFailed, manager, &WebSocketClient::onUpdateZudFwFailed),
      QObject::disconnect(zud, &ZudAgent::videoErrorToHalm, manager, &WebSocketClient::onVideoError),
      QObject::disconnect(zud, &ZudAgent::videoStopToHalm, manager, &WebSocketClient::onVideoStop),
      QObject::disconnect(zud, &ZudAgent::receiveVideoToHalm, manager, &WebSocketClient::onReceiveVideo),
      QObject::disconnect(zud, &ZudAgent::getSettingHtml, manager, &WebSocketClient::onGetSettingHtml),
      QObject::disconnect(zud, &ZudAgent::setSettingResult, manager, &WebSocketClient::onSetSettingResult),
      QObject::disconnect(zud, &ZudAgent::firstInfoCompleted, scanner, &Scanner::onFirstInfoCompleted),
      QObject::disconnect(manager, &WebSocketClient::webSocketConnected, scanner, &Scanner::onWebSocketConnected),
      QObject::disconnect(manager, &WebSocketClient::webSocketDisconnected, scanner, &Scanner::onWebSocketDisconnected),
      QObject::disconnect(pairing, &WebSocketClient::sendCmdToAgent, zud, &ZudAgent::receiveCmdFromManager),
      QObject::disconnect(devices, &IfIpDeviceScanner::deviceFound, zud, &ZudAgent::onIpDeviceFound),
      QObject::disconnect(devices, &IfIpDeviceScanner::deviceClear, zud, &ZudAgent::onIpDeviceClear),
  };
  for (size_t i = 0; i < sizeof wired / sizeof *wired; ++i)
    EXPECT_TRUE(wired[i]) << "connection " << i;
}

TEST(AgentManagementLink, PairingFileAndTheInstallationsOwnAccessCode) {
  VURI_REQUIRE_NETNS();
  ZudAgent *zud = ZudAgent::getInstance();
  FakeCore core(zud);
  answerAsOneCamera(core);
  IfIniSettings().setValue(kHalmFile, "PAIRING", "accessCode", "4711");
  const PairingFile file("halm-7", "127.0.0.1", 9003);
  Agent agent;

  EXPECT_TRUE(agent.pairingScanner()->acceptsCode("4711"));
  EXPECT_FALSE(agent.pairingScanner()->acceptsCode("9617"));

  WebSocketClient *pairing = agent.pairingClient();
  EXPECT_EQ(pairing->target(), QUrl("ws://127.0.0.1:9003/AccidentSocket"));
  const QJsonObject sent = QJsonDocument::fromJson(pairing->pairInfo().toUtf8()).object();
  EXPECT_EQ(sent.value("HalmID").toString(), "halm-7");
  EXPECT_EQ(sent.value("Port").toInt(), 9003);
  EXPECT_EQ(sent.value("Count").toInt(), zud->cameraList().size());
  EXPECT_EQ(sent.value("List").toArray().size(), zud->cameraList().size());
  QSettings stored(QSettings::IniFormat, QSettings::UserScope, "VuriVoda", "voda_halm_info");
  EXPECT_EQ(stored.value("HALMPAIR/ip").toString(), "127.0.0.1");
  EXPECT_EQ(stored.value("HALMPAIR/port").toInt(), 9003);

  // Each check tick renews the pairing link's target from the stored
  // address, except the twelve-hour tick while no manager is connected.
  agent.onWriteHalmPairInfo("127.0.0.1", 9005);
  agent.onCheckTimer();
  EXPECT_EQ(pairing->target(), QUrl("ws://127.0.0.1:9005/AccidentSocket"));
  EXPECT_EQ(pairing->pairInfo(), "CheckConnectToHalm");
  for (int tick = 2; tick < 4320; ++tick)
    agent.onCheckTimer();
  emit zud->ConnectToHalmanager(R"({"IP":"127.0.0.1","Port":9006})");
  agent.onCheckTimer();
  EXPECT_EQ(pairing->target(), QUrl("ws://127.0.0.1:9006/AccidentSocket"));
  agent.onCheckTimer();
  EXPECT_EQ(pairing->target(), QUrl("ws://127.0.0.1:9005/AccidentSocket"));
}

// The stored pairing address is the user's file: a named pipe in its place,
// or in the place of the organization's file read after it, is neither
// waited on nor replaced. A blocking open ends the test by the alarm.
TEST(AgentManagementLink, ANamedPipeAtThePairingStoreNeitherBlocksNorIsReplaced) {
  VURI_REQUIRE_NETNS();
  ZudAgent *zud = ZudAgent::getInstance();
  FakeCore core(zud);
  answerAsOneCamera(core);
  Agent agent;
  WebSocketClient *pairing = agent.pairingClient();
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString own = folder + "/VuriVoda/voda_halm_info.ini";
  const struct {
    QString fifo;
    QUrl target; // after a write of port 9007 and a check tick
  } cases[] = {
      {own, QUrl()},
      {folder + "/VuriVoda.ini", QUrl("ws://127.0.0.1:9007/AccidentSocket")},
  };
  for (const auto &c : cases) {
    QFile::remove(own);
    ASSERT_TRUE(QDir().mkpath(folder + "/VuriVoda"));
    const QByteArray fifo = QFile::encodeName(c.fifo);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    pairing->setActive(false);
    ::alarm(60);
    agent.onWriteHalmPairInfo("127.0.0.1", 9007);
    agent.onCheckTimer();
    ::alarm(0);
    EXPECT_EQ(pairing->isActive() ? pairing->target() : QUrl(), c.target) << c.fifo.toStdString();
    struct stat info {};
    EXPECT_TRUE(::lstat(fifo.constData(), &info) == 0 && S_ISFIFO(info.st_mode)) << c.fifo.toStdString();
    ::unlink(fifo.constData());
  }
}

// The update checks wait for the maker's server on a thread of their own: a
// server that takes the connection and never answers holds up neither the
// agent's start, nor the GUI thread's events, nor the agent's end.
TEST(AgentManagementLink, AnUpdateServerThatNeverAnswersHoldsUpNothing) {
  VURI_REQUIRE_NETNS();
  vuritest::SilentServer server;
  ASSERT_NE(server.port(), 0);
  qputenv("VURI_UPDATE_BASE_URL", QByteArray("https://127.0.0.1:") + QByteArray::number(server.port()) + "/");

  ZudAgent *zud = ZudAgent::getInstance();
  FakeCore core(zud);
  answerAsOneCamera(core);
  QElapsedTimer clock;
  clock.start();
  {
    Agent agent;
    EXPECT_LT(clock.elapsed(), 1000) << "the agent's start, in ms";
    // The checks' connections are made, and wait, while the GUI thread
    // runs no event loop of theirs.
    int deepest = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { deepest = std::max(deepest, QThread::currentThread()->loopLevel()); });
    sampler.start(10);
    EXPECT_TRUE(vuritest::waitFor([&] { return server.takeConnection(); }, 30000)) << "no check reached the server";
    vuritest::waitFor([] { return false; }, 500);
    EXPECT_EQ(deepest, 0) << "an event loop ran on the GUI thread";
    clock.restart();
  }
  EXPECT_LT(clock.elapsed(), 5000) << "the agent's end, in ms";
  qunsetenv("VURI_UPDATE_BASE_URL");
}
