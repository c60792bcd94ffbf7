// The audio, Bluetooth, screen-share, speakerphone-calibration and audit
// commands of the executor, and the "/audio", "/misc" and "/diag" handlers
// through the real HTTP server over the test devices.
#include <QDir>
#include <QDateTime>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>

#include "AppLog.h"
#include "AuditManager.h"
#include "CoreWorld.h"
#include "HttpServer.h"
#include "IfVuriShare.h"
#include "MiscController.h"
#include "PtzThread.h"
#include "WebWorld.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiSpeakerphoneDialog.h"
#include "testenv.h"

namespace {

const QString sn = QString::fromLatin1(CoreWorld::kCameraSerial);
const QString phoneSn = QStringLiteral("2311020002");

// ---- the executor's commands ---------------------------------------------------

struct CommandCase {
  int cmd;
  const char *args;
  const char *reply; // nullptr: no reply at all
};

TEST(AudioCommands, EachCommandAnswersWhatItsCallerReads) {
  CoreWorld &w = CoreWorld::get();
  w.camera->setCurrentCamera(0);
  const CommandCase cases[] = {
      // unknown serial numbers
      {ZudAgent::CMD_GET_SPEAKER_VAL, "NOSUCH", ""},
      {ZudAgent::CMD_GET_SPEAKER_MUTE, "NOSUCH", ""},
      {ZudAgent::CMD_GET_MIC_MUTE, "NOSUCH", ""},
      {ZudAgent::CMD_GET_MIC_LEVEL, "NOSUCH", ""},
      {ZudAgent::CMD_REC_AUDIO_START, "NOSUCH", "NODEVICE"},
      {ZudAgent::CMD_GET_DIAGNOSTIC_IMAGE, "NOSUCH", ""},
      {ZudAgent::CMD_GET_DIAGNOSTIC_COUNT, "NOSUCH", "0,0"},
      {ZudAgent::CMD_GET_SPEAKER_DUMP, "NOSUCH", "NODEVICE"},
      {ZudAgent::CMD_GET_PAIRED_BTDEVICE, "NOSUCH", "getbtdevname,NOSUCH,"},
      {ZudAgent::CMD_GET_BT_SUPPORT, "NOSUCH", ""},
      {ZudAgent::CMD_GET_BT_LINK_STATE, "NOSUCH", ""},
      // set commands and stops are never answered
      {ZudAgent::CMD_SET_SPEAKER_VAL, "2311010001", nullptr},
      {ZudAgent::CMD_SET_SPEAKER_MUTE, "NOSUCH,1", nullptr},
      {ZudAgent::CMD_SET_MIC_MUTE, "NOSUCH,1", nullptr},
      {ZudAgent::CMD_SET_MIC_LEVEL, "2311010001,30", nullptr},
      {ZudAgent::CMD_REC_AUDIO_STOP, "", nullptr},
      {ZudAgent::CMD_PLAY_AUDIO_STOP, "", nullptr},
      {ZudAgent::CMD_PAIR_BTDEVICE, "NOSUCH", nullptr},
      {ZudAgent::CMD_UNPAIR_BTDEVICE, "NOSUCH", nullptr},
      {ZudAgent::CMD_SET_BT_LINK_STATE, "NOSUCH,1", nullptr},
      {ZudAgent::CMD_SET_SORNAC_SIDE, "2", nullptr},
      // the camera has no radio
      {ZudAgent::CMD_GET_BT_SUPPORT, "2311010001", "2311010001,0"},
      // speaker source: the flag 0 switches it off, an empty name is refused
      {ZudAgent::CMD_SET_SPEAKER_SOURCES, "0,anything", "SUCCESS"},
      {ZudAgent::CMD_SET_SPEAKER_SOURCES, "1", "FAIL"},
      {ZudAgent::CMD_SET_SPEAKER_SOURCES, "1,No such speaker", "FAIL"},
      // screen share: this test program registers no session maker, so
      // turning sharing on makes no session
      {ZudAgent::CMD_GET_TS_STATE, "", "NOT_STARTED"},
      {ZudAgent::CMD_GET_TS_SERVER_LIST, "", ""},
      {ZudAgent::CMD_START_TS, "", "OK"},
      {ZudAgent::CMD_GET_TS_STATE, "", "NOT_STARTED"},
      {ZudAgent::CMD_CONNECT_TS, "10.0.0.2", "OK"},
      {ZudAgent::CMD_INPUT_TS_CODE, "1234", "FAIL"},
      {ZudAgent::CMD_DISCONNECT_TS, "", "OK"},
      {ZudAgent::CMD_CANCEL_TS, "", "OK"},
      {ZudAgent::CMD_RECONNECT_TS, "", "OK"},
      {ZudAgent::CMD_STOP_TS, "", "OK"},
      // speakerphone auto-calibration before a start
      {ZudAgent::CMD_GET_SORNAC_STATUS, "", "FAIL"},
      {ZudAgent::CMD_GET_SORNAC_ZIVU_EDGE, "", "FAIL"},
      {ZudAgent::CMD_GET_SORNAC_RESULT, "", "FAIL"},
  };
  for (const CommandCase &c : cases) {
    const auto replies = w.run(c.cmd, QString::fromLatin1(c.args));
    if (!c.reply) {
      EXPECT_TRUE(replies.isEmpty()) << c.cmd << " " << c.args;
      continue;
    }
    ASSERT_EQ(replies.size(), 1) << c.cmd << " " << c.args;
    EXPECT_EQ(replies.first().first, c.cmd);
    EXPECT_EQ(replies.first().second.toStdString(), c.reply) << c.cmd << " " << c.args;
  }
  // A value request for another device makes it the current one.
  EXPECT_TRUE(w.ask(ZudAgent::CMD_GET_SPEAKER_VAL, phoneSn).startsWith(phoneSn + ","));
  EXPECT_EQ(w.camera->devices().at(w.camera->currentIndex()).serialNumber, phoneSn);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_DIAGNOSTIC_COUNT, sn).count(','), 1);
  EXPECT_EQ(w.camera->currentIndex(), 0);
  w.camera->setCurrentCamera(0);
}

TEST(AudioCommands, SpeakerDumpAsksForTheFileInTheDumpDialog) {
  CoreWorld &w = CoreWorld::get();
  QStringList asked;
  UiSpeakerphoneDialog::chooseDumpFile = [&](QWidget *, const QString &folder) {
    asked << folder;
    return QString();  // cancelled: nothing is dumped
  };
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SPEAKER_DUMP, "2311010001"), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SPEAKER_DUMP, "2311010001"), "OK") << "the same dialog again";
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(asked.first().endsWith("/Vuri/Vuri_Voda/AudioDump")) << asked.first().toStdString();
  UiSpeakerphoneDialog::chooseDumpFile = [](QWidget *, const QString &) { return QString(); };
  w.camera->setCurrentCamera(0);
}

TEST(AudioCommands, SpeakerSourcesListOutputsAndKeepTheChoice) {
  CoreWorld &w = CoreWorld::get();
  // The outputs of the test world: the machine's speakers and the speakerphone.
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_SPEAKER_SOURCES, "0,ZIVU"), "SUCCESS");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SPEAKER_SOURCES, QString()).toStdString(), ",Built-in Speakers,ZIVU63");
  // The stored text (any case) selects; the device's own name is listed.
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_SPEAKER_SOURCES, "1,ZIVU"), "SUCCESS");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SPEAKER_SOURCES, QString()).toStdString(), "ZIVU,Built-in Speakers,ZIVU63");
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_SPEAKER_SOURCES, "0"), "SUCCESS");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SPEAKER_SOURCES, QString()).toStdString(), ",Built-in Speakers,ZIVU63");
}

// A sender that plays the screen-share session.
class FakeShare : public IfVuriShare {
public:
  explicit FakeShare(QObject *parent) : IfVuriShare(parent) { ++alive; }
  ~FakeShare() override { --alive; }
  void stop() override { ++stops; }
  QString getStatus() override { return state; }
  QString getReceiverList() override { return QStringLiteral("Room A,10.0.0.2"); }
  void selectReceiver(const QString &address) override {
    selected = address;
    state = QStringLiteral("WAITING_CODE");
  }
  bool confirmPasscode(const QString &code) override { return code == QLatin1String("4321"); }
  void disconnectClicked() override { state = QStringLiteral("DISCONNECTED"); }
  void cancel() override {}
  void reconnectClicked() override {}
  static int alive;
  static int stops;
  static QString selected;
  QString state = QStringLiteral("DISCOVERING");
};
int FakeShare::alive = 0;
int FakeShare::stops = 0;
QString FakeShare::selected;

TEST(ScreenShareCommands, OneSenderFromStartToStop) {
  CoreWorld &w = CoreWorld::get();
  IfVuriShare::setFactory([](QObject *parent) { return new FakeShare(parent); });
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_TS, QString()), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_TS, QString()), "OK");
  EXPECT_EQ(FakeShare::alive, 1);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_TS_STATE, QString()), "DISCOVERING");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_TS_SERVER_LIST, QString()), "Room A,10.0.0.2");
  EXPECT_EQ(w.ask(ZudAgent::CMD_CONNECT_TS, "10.0.0.2"), "OK");
  EXPECT_EQ(FakeShare::selected, "10.0.0.2");
  EXPECT_EQ(w.ask(ZudAgent::CMD_INPUT_TS_CODE, "1111"), "FAIL");
  EXPECT_EQ(w.ask(ZudAgent::CMD_INPUT_TS_CODE, "4321"), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_DISCONNECT_TS, QString()), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_TS_STATE, QString()), "DISCONNECTED");
  EXPECT_EQ(w.ask(ZudAgent::CMD_STOP_TS, QString()), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_STOP_TS, QString()), "OK");
  EXPECT_EQ(FakeShare::alive, 0);
  EXPECT_EQ(FakeShare::stops, 1);
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_TS_STATE, QString()), "NOT_STARTED");
  IfVuriShare::setFactory(nullptr);
}

TEST(CalibrationCommands, AuditRecordReachesTheCameraWindowSignal) {
  CoreWorld &w = CoreWorld::get();
  QStringList seen;
  const auto connection = QObject::connect(w.camera, &UiCamera::sigAddAudit,
                                           [&](QString a, QString v, QString o) { seen << a << v << o; });
  EXPECT_EQ(w.ask(ZudAgent::CMD_ADD_AUDIT, "Login"), "OK");
  EXPECT_EQ(seen, QStringList({"Login", "", ""}));
  seen.clear();
  EXPECT_EQ(w.ask(ZudAgent::CMD_ADD_AUDIT, "Volume,40,30,extra"), "OK");
  EXPECT_EQ(seen, QStringList({"Volume", "40", "30"}));
  QObject::disconnect(connection);
}

// ---- the web API ------------------------------------------------------------------

using Reply = vuritest::HttpReply;

QJsonObject json(const Reply &reply) { return QJsonDocument::fromJson(reply.body).object(); }

// The ids of this user's processes whose command line holds every text.
QList<qint64> processesWith(const QStringList &texts) {
  QList<qint64> found;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric)
      continue;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!file.open(QIODevice::ReadOnly))
      continue;
    const QString line = QString::fromLocal8Bit(file.readAll().replace('\0', ' '));
    if (std::all_of(texts.begin(), texts.end(), [&](const QString &t) { return line.contains(t); }))
      found << pid;
  }
  return found;
}

class AudioMiscDiagApi : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    WebWorld &web = WebWorld::get();
    ptzThread = web.ptzThread;
    server = web.server;
  }

  static Reply get(const QByteArray &target, int timeoutMs = 20000) {
    return vuritest::httpGet(server->port(0), target, "localhost", timeoutMs);
  }

  static PtzThread *ptzThread;
  static HttpServer *server;
};
PtzThread *AudioMiscDiagApi::ptzThread = nullptr;
HttpServer *AudioMiscDiagApi::server = nullptr;

TEST_F(AudioMiscDiagApi, SpeakerAndMicrophoneRoundTrips) {
  CoreWorld &w = CoreWorld::get();
  w.agent->setCurrentUvcId(phoneSn);
  struct Step {
    const char *set;
    const char *get;
    const char *member;
    QJsonValue value;
  } steps[] = {
      {"/audio?action=setspeakerval&val=40", "/audio?action=getspeakerval", "Value", 40},
      {"/audio?action=setspeakerval&val=65", "/audio?action=getspeakerval", "Value", 65},
      {"/audio?action=setspeakermute&mutestat=1", "/audio?action=getspeakermute", "MuteStat", true},
      {"/audio?action=setspeakermute&mutestat=0", "/audio?action=getspeakermute", "MuteStat", false},
      {"/audio?action=setmicmute&mutestat=1", "/audio?action=getmicmute", "MuteStat", true},
      {"/audio?action=setmicmute&mutestat=0", "/audio?action=getmicmute", "MuteStat", false},
  };
  for (const Step &s : steps) {
    const QJsonObject set = json(get(s.set));
    EXPECT_EQ(set.value("Result"), QJsonValue(true)) << s.set;
    // The set is sent without waiting; the next get answers once it is done.
    QJsonObject answer;
    CoreWorld::waitFor(
        [&] {
          answer = json(get(s.get));
          return answer.value(s.member) == s.value;
        },
        30000);
    EXPECT_EQ(answer.value("Reason").toString(), "OK") << s.get;
    EXPECT_EQ(answer.value(s.member), s.value) << s.set;
  }
  // A separator would shift the command's fields; an unknown word is an error.
  EXPECT_EQ(json(get("/audio?action=setspeakerval&val=1,2")).value("Reason").toString(), "ERROR_PARAM");
  EXPECT_EQ(get("/audio?action=GetSpeakerVal").status, 400);
  // No such camera: no value.
  w.agent->setCurrentUvcId("NOSUCH");
  EXPECT_EQ(json(get("/audio?action=getspeakerval")).value("Reason").toString(), "ERROR_WITH_NORESULT");
  w.agent->setCurrentUvcId(sn);
  w.camera->setCurrentCamera(0);
}

TEST_F(AudioMiscDiagApi, BluetoothPairStateNameUnpairOnTheSpeakerphone) {
  CoreWorld &w = CoreWorld::get();
  w.agent->setCurrentUvcId(sn);
  EXPECT_EQ(json(get("/diag?action=getbtstate")).value("State").toString(), "NoSupport");

  w.agent->setCurrentUvcId(phoneSn);
  const int index = w.camera->findCameraBySerial(phoneSn);
  ASSERT_GE(index, 0);
  UVCZud *phone = UVCZudManager::getInstance()->getUVCZudInstance(index);
  ASSERT_NE(phone, nullptr);
  unsigned char state[4] = {0, 0, 0, 0};
  ASSERT_EQ(phone->setUACHidProperty(22, state, 4), 0);
  EXPECT_EQ(json(get("/diag?action=getbtstate")).value("State").toString(), "Unlinked");
  EXPECT_EQ(json(get("/diag?action=getbtdevname")).value("Reason").toString(), "NO_PAIRED_DEVICE");

  w.newTransfers();
  EXPECT_EQ(json(get("/diag?action=pairbtdev")).value("Result"), QJsonValue(true));
  // Pairing switches pairing on (item 21) and starts a manual pairing (item 38).
  QString journal;
  CoreWorld::waitFor(
      [&] {
        journal += w.newTransfers().join('\n');
        return journal.contains("081115") && journal.contains("081126");
      },
      30000);
  EXPECT_TRUE(journal.contains("0811150101")) << journal.toStdString();
  EXPECT_TRUE(journal.contains("0811260101")) << journal.toStdString();

  // The phone pairs: the device reports state 3 and remembers its name.
  state[0] = 3;
  ASSERT_EQ(phone->setUACHidProperty(22, state, 4), 0);
  unsigned char record[61] = {};
  memcpy(record + 31, "Phone A", 7);
  ASSERT_EQ(phone->setUACHidProperty(24, record, sizeof record), 0);
  EXPECT_EQ(json(get("/diag?action=getbtstate")).value("State").toString(), "Linked");
  const Reply name = get("/diag?action=getbtdevname");
  EXPECT_EQ(name.header("Content-Type"), "application/json;charset=UTF-8");
  EXPECT_EQ(json(name).value("BTDevice").toString(), "Phone A");

  w.newTransfers();
  EXPECT_EQ(json(get("/diag?action=unpairbtdev")).value("Result"), QJsonValue(true));
  journal.clear();
  CoreWorld::waitFor(
      [&] {
        journal += w.newTransfers().join('\n');
        return journal.contains("081120");
      },
      30000);
  EXPECT_TRUE(journal.contains("08112001")) << journal.toStdString();

  // Only 0 and 1 switch the link.
  EXPECT_EQ(json(get("/diag?action=setbtstate&linked=2")).value("Reason").toString(), "ERROR_PARAMETERS");
  EXPECT_EQ(json(get("/diag?action=setbtstate&linked=0")).value("Result"), QJsonValue(true));
  w.agent->setCurrentUvcId(sn);
  w.camera->setCurrentCamera(0);
}

TEST_F(AudioMiscDiagApi, DiagnosticPictureAndCounts) {
  CoreWorld &w = CoreWorld::get();
  w.agent->setCurrentUvcId(sn);
  const Reply picture = get("/diag?action=getdiagimage");
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.header("Content-Type"), "image/svg+xml");
  EXPECT_TRUE(picture.body.contains("<svg")) << picture.body.left(200).toStdString();
  const QJsonObject count = json(get("/diag?action=getdiagcount"));
  EXPECT_EQ(count.value("Result"), QJsonValue(true));
  EXPECT_EQ(count.value("DiagnosticCount").toString().count(','), 1);
  // No camera: no picture.
  w.agent->setCurrentUvcId("NOSUCH");
  const Reply missing = get("/diag?action=getdiagimage");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 File not found");
  w.agent->setCurrentUvcId(sn);
  w.camera->setCurrentCamera(0);
}

TEST_F(AudioMiscDiagApi, AddAuditIsRecordedAndTheFolderVerifies) {
  CoreWorld &w = CoreWorld::get();
  const QString folder = QDir::home().filePath("AuditTest");
  const AuditPaths paths{folder + "/Data", folder + "/VerifyLog", folder + "/Export", folder + "/Backup"};
  for (const QString &f : {paths.auditDir, paths.verifyLogDir, paths.outputDir, paths.backupDir})
    QDir().mkpath(f);
  auto audit = std::make_unique<AuditManager>("Vuri Jorvane", QByteArray("AuditTestSession"), paths);
  audit->createAuditFile("JV", "APP_VERSION");
  int records = 0;
  const auto connection = QObject::connect(w.camera, &UiCamera::sigAddAudit, [&](QString a, QString v, QString o) {
    audit->addAudit(a, v, o);
    ++records;
  });
  EXPECT_EQ(json(get("/misc?action=addaudit&name=Login&value=on")).value("Result"), QJsonValue(true));
  EXPECT_EQ(json(get("/misc?action=addaudit&name=Volume&value=40&oldvalue=30")).value("Result"), QJsonValue(true));
  // A comma would forge the record's other fields.
  EXPECT_EQ(json(get("/misc?action=addaudit&name=A,B&value=1")).value("Reason").toString(), "ERROR_PARAM");
  EXPECT_TRUE(CoreWorld::waitFor([&] { return records == 2; }, 30000));
  QObject::disconnect(connection);
  ASSERT_TRUE(audit->finalizeAudit());
  EXPECT_EQ(audit->verifyAuditFile(), int(Succeeded));
  ASSERT_TRUE(audit->searchAuditFile(QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime().addDays(1),
                                     {}, {}, {}, {}));
  QStringList actions;
  for (const LogEntry &entry : audit->searchResults())
    actions << entry.action + "=" + entry.value + "/" + entry.oldValue;
  EXPECT_TRUE(actions.contains("Login=on/")) << actions.join(' ').toStdString();
  EXPECT_TRUE(actions.contains("Volume=40/30")) << actions.join(' ').toStdString();
}

TEST_F(AudioMiscDiagApi, MiscQueriesSettingsAndShareState) {
  // Calibration queries before a start are failures.
  EXPECT_EQ(json(get("/misc?action=getaccodestatus")).value("Result"), QJsonValue(false));
  EXPECT_EQ(json(get("/misc?action=getacsornresult")).value("Reason").toString(), "FAIL");
  // The outside-system control setting, fresh and after a write.
  QJsonObject control = json(get("/misc?action=get3rdpartysystemcontrol"));
  EXPECT_EQ(control.value("Allow"), QJsonValue(false));
  EXPECT_EQ(control.value("URL").toString(), "");
  get("/misc?action=set3rdpartysystemcontrol&allow=2&url=%20http://ctl.example/%20");
  control = json(get("/misc?action=get3rdpartysystemcontrol"));
  EXPECT_EQ(control.value("Allow"), QJsonValue(true));
  EXPECT_EQ(control.value("URL").toString(), "http://ctl.example/");
  get("/misc?action=set3rdpartysystemcontrol&allow=yes");
  EXPECT_EQ(json(get("/misc?action=get3rdpartysystemcontrol")).value("Allow"), QJsonValue(false));
  // Screen share without a session.
  EXPECT_EQ(json(get("/misc?action=startts")).value("Result"), QJsonValue(true));
  EXPECT_EQ(json(get("/misc?action=gettsstate")).value("State").toString(), "NOT_STARTED");
  EXPECT_EQ(json(get("/misc?action=inputcode&code=1234")).value("Reason").toString(), "Failed");
  EXPECT_EQ(json(get("/misc?action=stopts")).value("Result"), QJsonValue(true));
  // Driver status of an unknown kind asks nobody.
  EXPECT_EQ(json(get("/misc?action=vdevicedriverstatus&type=Enabled")).value("VDeviceStatus"), QJsonValue(0));
  EXPECT_EQ(get("/misc?action=StartAC").status, 400);
}

TEST_F(AudioMiscDiagApi, CalibrationServiceStartsAnswersAndCloses) {
  const int port = vuritest::reservePort();
  ASSERT_GT(port, 0);
  qputenv("VURI_ACAPP_PORT", QByteArray::number(port));
  qputenv("VURI_DEVICE_SIM", TEST_DEVICES);
  // A serial number that is not of the maker's form never reaches the command line.
  EXPECT_EQ(json(get("/misc?action=startacapp&sn1=--debug")).value("Reason").toString(), "ERROR_PARAM");

  const Reply started = get("/misc?action=startacapp&qrnum=3&sn1=2311010001", 120000);
  EXPECT_EQ(json(started).value("Reason").toString(), "OK") << started.body.toStdString();
  const QStringList marks = {"VuriACApp", "--http-port", QString::number(port)};
  EXPECT_EQ(processesWith(marks).size(), 1);

  QByteArray body;
  EXPECT_TRUE(MiscController::waitReply(QStringLiteral("http://localhost:%1/misc?action=getappstatus").arg(port), &body));
  EXPECT_EQ(QJsonDocument::fromJson(body).object().value("QrTargetCount"), QJsonValue(3));

  EXPECT_EQ(json(get("/misc?action=stopacapp")).value("Result"), QJsonValue(true));
  EXPECT_TRUE(CoreWorld::waitFor([&] { return processesWith(marks).isEmpty(); }, 30000));
  for (qint64 pid : processesWith(marks))
    ::kill(pid_t(pid), SIGKILL);
  // Nothing running: nothing to close, and no failure.
  EXPECT_EQ(json(get("/misc?action=stopacapp")).value("Result"), QJsonValue(true));
  qunsetenv("VURI_ACAPP_PORT");
}

TEST_F(AudioMiscDiagApi, AuditViewerStartsWithTheUsersAuditConfiguration) {
  const QString config = QDir::cleanPath(appDataFolder() + "/audit.ini");
  QDir().mkpath(QFileInfo(config).path());
  {
    QSettings ini(config, QSettings::IniFormat);
    ini.setValue("Product/Session", "JorvaneAudit");
    ini.setValue("Paths/AuditDir", QDir::home().filePath("ViewerAudit/Data"));
  }
  const QStringList marks = {"Scrivel", "--audit-config", config};
  // Quitting another program of this user ends every viewer; a viewer ended
  // that way before it was seen is simply asked for again.
  bool seen = false;
  for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
    const QJsonObject reply = json(get("/misc?action=startauditmanager"));
    ASSERT_EQ(reply.value("Reason").toString(), "OK");
    ASSERT_EQ(reply.value("Result"), QJsonValue(true));
    seen = CoreWorld::waitFor([&] { return !processesWith(marks).isEmpty(); }, 10000);
  }
  EXPECT_TRUE(seen);
  for (qint64 pid : processesWith(marks))
    ::kill(pid_t(pid), SIGTERM);
  EXPECT_TRUE(CoreWorld::waitFor([&] { return processesWith(marks).isEmpty(); }, 30000));
}

TEST_F(AudioMiscDiagApi, LogArchiveListsTheLogsWithTheirSecretsMasked) {
  // A password that lands in the application log before the request.
  const QByteArray secret = "Hunter2-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
  const QByteArray marker = "getlog probe " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
  writeMainLogLine((marker + " password=" + secret + "\n").constData());

  const Reply reply = get("/diag?action=getlog", 120000);
  ASSERT_EQ(reply.status, 200) << reply.body.left(200).toStdString();
  EXPECT_EQ(reply.header("Content-Type"), "application/zip");
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString archive = work.filePath("TroubleShooting.zip");
  {
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reply.body);
  }

  QProcess unzip;
  unzip.start("unzip", {"-l", archive});
  ASSERT_TRUE(unzip.waitForFinished(60000));
  const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
  EXPECT_EQ(unzip.exitCode(), 0) << listing.toStdString();
  EXPECT_TRUE(listing.contains("VodaLog_")) << listing.toStdString();
  EXPECT_TRUE(listing.contains("result.txt")) << listing.toStdString();
  EXPECT_TRUE(listing.contains("settings.txt")) << "the settings page's export: " << listing.toStdString();

  // Every file's text, as it leaves the machine.
  unzip.start("unzip", {"-p", archive});
  ASSERT_TRUE(unzip.waitForFinished(60000));
  EXPECT_EQ(unzip.exitCode(), 0);
  const QByteArray text = unzip.readAllStandardOutput();
  EXPECT_TRUE(text.contains(marker + " password=***")) << "the probe line is in the archive, masked";
  unzip.start("unzip", {"-p", archive, "settings.txt"});
  ASSERT_TRUE(unzip.waitForFinished(60000));
  EXPECT_TRUE(unzip.readAllStandardOutput().contains("numericKeyControlCombo=")) << "the hot-key row is exported";
  EXPECT_FALSE(text.contains(secret));
}

} // namespace
