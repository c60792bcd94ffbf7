// The "/setting" actions from a web request to the simulated camera and
// back: the real HTTP server, the agent, the executor and the camera window
// over the test devices.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>

#include "BigData.h"
#include "CoreWorld.h"
#include "FakeHttpSink.h"
#include "HttpServer.h"
#include "PtzThread.h"
#include "WebWorld.h"
#include "SettingHtml.h"
#include "VirtualZudSettings.h"

namespace {

using Reply = vuritest::HttpReply;

class SettingApi : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The program's data folder, made at start by its first log line; the
    // link store lives there and does not create it.
    QDir().mkpath(QDir::home().filePath("Documents/Vuri/Vuri_Voda"));
    WebWorld &web = WebWorld::get();
    CoreWorld &w = web.core;
    ptzThread = web.ptzThread;
    server = web.server;
    // Every command the handlers send, in the order sent.
    QObject::connect(w.agent, &ZudAgent::sendCmdToManager, w.agent,
                     [](int cmd, const QString &text) {
                       QMutexLocker lock(&sentLock);
                       sent << QStringLiteral("%1:%2").arg(cmd).arg(text);
                     },
                     Qt::DirectConnection);
  }

  void SetUp() override { takeSent(); }

  static Reply get(const QByteArray &target) { return vuritest::httpGet(server->port(0), target, "localhost", 25000); }

  static QJsonObject json(const Reply &reply) { return QJsonDocument::fromJson(reply.body).object(); }

  // The commands sent since the last call, without those the agent sends
  // on its own (camera list, information and network checks).
  static QStringList takeSent() {
    QMutexLocker lock(&sentLock);
    QStringList out;
    for (const QString &line : qAsConst(sent)) {
      const int cmd = line.section(QLatin1Char(':'), 0, 0).toInt();
      if (cmd != ZudAgent::CMD_GET_ALLCAM_INFO && cmd != ZudAgent::CMD_GET_ZUD_INFO &&
          cmd != ZudAgent::CMD_GET_NETWORK && cmd != ZudAgent::CMD_GET_APP_INFO &&
          cmd != ZudAgent::CMD_GET_VC_INSTALLED && cmd != ZudAgent::CMD_GET_ZUD_MODE)
        out << line;
    }
    sent.clear();
    return out;
  }

  // Waits until a transfer to the devices whose journal line holds the
  // fragment (as text or, for HID reports, as hex bytes) has been written.
  static bool journalShows(CoreWorld &w, const char *fragment) {
    QString seen;
    return CoreWorld::waitFor(
        [&] {
          for (const QString &line : w.newTransfers())
            if (line.contains(QLatin1String("dir=out")))
              seen += line + QLatin1Char('\n');
          return seen.contains(QLatin1String(fragment)) ||
                 seen.contains(QString::fromLatin1(QByteArray(fragment).toHex()));
        },
        30000);
  }

  static PtzThread *ptzThread;
  static HttpServer *server;
  static QMutex sentLock;
  static QStringList sent;
};
PtzThread *SettingApi::ptzThread = nullptr;
HttpServer *SettingApi::server = nullptr;
QMutex SettingApi::sentLock;
QStringList SettingApi::sent;

const char *const kCamera = CoreWorld::kCameraSerial;

TEST_F(SettingApi, OptionsSetReadBackAndReportTheirRange) {
  CoreWorld &w = CoreWorld::get();
  ASSERT_EQ(w.agent->getCurrentUvcId(), kCamera);
  struct Case {
    const char *type; // as the web UI sends it
    const char *selector;
    const char *value;
    const char *journal; // a fragment of the write's journal line
  } cases[] = {
      {"uvc", "3", "40", "unit=4 sel=7 "},     // a standard control: sharpness
      {"UVCX1", "11", "3", "unit=5 sel=11 "}, // an extension-unit control
      {"hido", "ip_mode", "1", "ip_mode"}, // a JSON option of the HID channel
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    w.newTransfers();
    takeSent();
    const QByteArray query = QByteArray("cmdtype=") + c.type + "&selector=" + c.selector;
    Reply set = get("/setting?action=setcmd&" + query + "&value=" + c.value);
    EXPECT_EQ(json(set).value("Result").toBool(), true);
    EXPECT_EQ(set.header("Content-Type"), "application/json");
    EXPECT_TRUE(journalShows(w, c.journal));
    // The type word reaches the core in upper case, the camera first.
    EXPECT_EQ(takeSent().value(0).toStdString(),
              QStringLiteral("104:%1,%2,%3,%4").arg(kCamera, QString::fromLatin1(c.type).toUpper(),
                                                    QLatin1String(c.selector), QLatin1String(c.value)).toStdString());
    const QJsonObject read = json(get("/setting?action=getcmd&" + query));
    EXPECT_EQ(read.value("Reason").toString(), "OK");
    EXPECT_EQ(read.value("Value").toInt(-1), QByteArray(c.value).toInt());
  }
  const QJsonObject range = json(get("/setting?action=getcmdrange&cmdtype=UVC&selector=3"));
  EXPECT_EQ(range.value("min").toInt(-1), 0);
  EXPECT_EQ(range.value("max").toInt(-1), 100);
  // A control the camera lacks has no range rather than a made-up one.
  const QJsonObject none = json(get("/setting?action=getcmdrange&cmdtype=UVC&selector=99"));
  EXPECT_EQ(none.value("Reason").toString(), "ERROR_WITH_NORESULT");
  EXPECT_FALSE(none.value("Result").toBool(true));
  EXPECT_EQ(json(get("/setting?action=getoptionstrcmd&cmdtype=HIDO&selector=device_name")).value("Value").toString(),
            "Meetingroom");
  // "NONE" stands for no option: answered without asking the core.
  takeSent();
  EXPECT_EQ(json(get("/setting?action=getcmd&cmdtype=NONE&selector=1")).value("Reason").toString(),
            "ERROR_WITH_NORESULT");
  EXPECT_TRUE(takeSent().isEmpty());
}

TEST_F(SettingApi, ValuesThatWouldShiftTheCommandFieldsAreRefused) {
  const char *targets[] = {
      "/setting?action=setcmd&cmdtype=UVC&selector=3&value=1,2",
      "/setting?action=getcmd&cmdtype=UVC&selector=3,4",
      "/setting?action=setcmd&cmdtype=UVC&selector=3&value=1&UVCID=2311010001|x",
      "/setting?action=setcgicmd&cgicmd=a,b",
      "/setting?action=setsetting&parameter=flipCombo,1,extra",
      "/setting?action=setsetting&parameter=flipCombo",
      "/setting?action=resetdefault&reserveip=1,1",
      "/setting?action=getip&UVCID=a,b",
      "/setting?action=SetCameraName&UVCID=2311010001&CameraName=a,b",
      "/setting?action=SetPTZRatio&UVCID=2311010001&Pan=1,2",
      "/setting?action=GetCalibrationResult&SN=1,2&Step=GoPTZ",
  };
  for (const char *target : targets) {
    const Reply reply = get(target);
    EXPECT_EQ(json(reply).value("Reason").toString(), "ERROR_PARAM") << target;
    EXPECT_EQ(json(reply).value("Result").toBool(true), false) << target;
  }
  EXPECT_TRUE(takeSent().isEmpty()) << takeSent().join(' ').toStdString();
}

TEST_F(SettingApi, FieldsAreJoinedOnceInTheirOrder) {
  // A marker-like value stays as it is; an empty camera stays empty where
  // the action takes the camera as given.
  get("/setting?action=SetPTZRatio&UVCID=2311010001&Pan=%252&Tilt=5&ZoomRatio=&Framing=1");
  get("/setting?action=setautosetmode&UVCID=&Value=2");
  get("/setting?action=kscmode&mode=1");
  get("/setting?action=ReloadPTZLink&UVCID=2311010001");
  EXPECT_EQ(takeSent(), QStringList({"303:2311010001,%2,5,,1", "625:,2", "813:2311010001,1", "804:2311010001"}));
}

TEST_F(SettingApi, NetworkSettingsRoundTripOnTheCamera) {
  const Reply set = get("/setting?action=setip&mode=0&ip=192.168.7.50&subnet=255.255.255.0&gateway=192.168.7.1"
                        "&dns=192.168.7.2");
  EXPECT_EQ(json(set).value("Reason").toString(), "OK") << set.body.toStdString();
  const QJsonObject read = json(get("/setting?action=getip"));
  EXPECT_EQ(read.value("Mode").toInt(-1), 0);
  EXPECT_EQ(read.value("IP").toString(), "192.168.7.50");
  EXPECT_EQ(read.value("Subnet").toString(), "255.255.255.0");
  EXPECT_EQ(read.value("Gateway").toString(), "192.168.7.1");
  EXPECT_EQ(read.value("DNS").toString(), "192.168.7.2");
  takeSent();
  // Incomplete or malformed settings never reach the camera.
  for (const char *target : {"/setting?action=setip&mode=0&ip=192.168.7.300&subnet=255.255.255.0"
                             "&gateway=192.168.7.1&dns=192.168.7.2",
                             "/setting?action=setip&ip=192.168.7.51", "/setting?action=setip&mode=2"}) {
    const QJsonObject refused = json(get(target));
    EXPECT_EQ(refused.value("Reason").toString(), "Fail") << target;
    EXPECT_FALSE(refused.value("Result").toBool(true)) << target;
  }
  EXPECT_FALSE(takeSent().join(' ').contains(QLatin1String("111:"))) << "no network write";
  EXPECT_EQ(json(get("/setting?action=getip")).value("IP").toString(), "192.168.7.50");
}

TEST_F(SettingApi, SettingsPageHtmlOneSettingAndFactoryDefaultGoThroughThePage) {
  CoreWorld &w = CoreWorld::get();
  QStringList resets;
  QObject guard;
  QObject::connect(w.camera, &UiCamera::factoryDefault, &guard,
                   [&](int keepIp, int keepPassword, int index) { resets << QStringLiteral("%1,%2,%3").arg(keepIp).arg(keepPassword).arg(index); });

  // The camera window's settings page answers with its shown rows.
  const Reply page = get("/setting?action=getallsetting");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=ISO-8859-1");
  const QString html = QString::fromLatin1(page.body);
  EXPECT_TRUE(html.startsWith("<div id='setting_page'>\r\n")) << html.left(200).toStdString();
  EXPECT_TRUE(html.contains("<select id='flipCombo'>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<div class='SettingTitle'>Hotkey Control</div>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<input type='checkbox' id='autoWhiteBalanceCheck'"));
  for (const char *hidden : {"aspectRatioCombo", "openGLCombo", "rs485Combo", "H264Combo"})
    EXPECT_FALSE(html.contains(QLatin1String(hidden))) << hidden;
  EXPECT_EQ(takeSent().value(0), QStringLiteral("100:%1,EN").arg(kCamera));

  // One setting: the page's control writes the camera.
  auto applied = [&] {
    QString answer;
    CoreWorld::waitFor(
        [&] {
          for (const auto &r : qAsConst(w.replies))
            if (r.first == ZudAgent::CMD_SET_SETTING)
              answer = r.second;
          return !answer.isEmpty();
        },
        30000);
    return answer;
  };
  w.newTransfers();
  for (const char *value : {"0", "1"}) {
    w.replies.clear();
    const QByteArray target = QByteArray("/setting?action=setsetting&parameter=flipCombo,") + value;
    EXPECT_EQ(json(get(target)).value("Reason").toString(), "OK");
    EXPECT_EQ(takeSent(), QStringList({QStringLiteral("101:%1,flipCombo,%2").arg(kCamera, value)}));
    EXPECT_EQ(applied().toStdString(), "SUCCESS") << value;
  }
  EXPECT_FALSE(w.newTransfers().filter(QRegularExpression("req=SET_CUR unit=5 sel=15 .*data=01")).isEmpty());
  // A value the control does not offer changes nothing, and the core says so.
  w.replies.clear();
  EXPECT_EQ(json(get("/setting?action=setsetting&parameter=flipCombo,7")).value("Reason").toString(), "OK");
  takeSent();
  EXPECT_EQ(applied().toStdString(), "FAIL");

  const QJsonObject reset = json(get("/setting?action=resetdefault&reserveip=1&reservepw=0"));
  EXPECT_EQ(reset.value("Reason").toString(), "OK");
  EXPECT_EQ(resets, QStringList({"1,0,0"}));
  // A camera that is not connected is not reset, and the answer says so.
  const QJsonObject gone = json(get("/setting?action=resetdefault&UVCID=2399999999"));
  EXPECT_EQ(gone.value("Reason").toString(), "FAIL");
  EXPECT_EQ(resets.size(), 1);
}

TEST_F(SettingApi, BusyApplicationAnswersUpdatingAndUnknownActionsNothing) {
  CoreWorld &w = CoreWorld::get();
  w.agent->receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY"));
  for (const char *target : {"/setting?action=getallsetting", "/setting?action=setcmd&cmdtype=UVC&selector=3&value=1",
                             "/setting?action=getip", "/setting?action=resetdefault"}) {
    const Reply reply = get(target);
    EXPECT_EQ(reply.header("Content-Type"), "application/json") << target;
    EXPECT_EQ(json(reply).value("Reason").toString(), "UPDATING") << target;
  }
  // Without a busy check the action runs and its command is dropped: no
  // answer is no stored value.
  EXPECT_EQ(json(get("/setting?action=gethotkey")).value("Result").toBool(true), false);
  EXPECT_TRUE(takeSent().isEmpty());
  w.agent->receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, QStringLiteral("READY"));

  for (const char *target : {"/setting?action=GETIP", "/setting?action=", "/setting"}) {
    const Reply reply = get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_TRUE(reply.body.isEmpty()) << target;
    EXPECT_TRUE(reply.header("Content-Type").isEmpty()) << target;
  }
}

TEST_F(SettingApi, CalibrationPictureIsServedOnlyFromItsOwnFile) {
  CoreWorld &w = CoreWorld::get();
  QDir().mkpath(QDir::home().filePath("Documents/Vuri/Vuri_Voda"));
  const QString picture = QDir::home().filePath("Documents/Vuri/Vuri_Voda/live.jpg");
  const QString other = QDir::home().filePath("secret.txt");
  for (const QString &path : {picture, other}) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(path == picture ? "\xff\xd8picture\xff\xd9" : "secret");
  }
  // The core's answer of a picture step: the serial and the picture's path
  // (a step word the core itself does not answer).
  QString answer;
  const auto link = QObject::connect(
      w.agent, &ZudAgent::sendCmdToManager, w.agent,
      [&](int cmd, const QString &) {
        if (cmd == ZudAgent::CMD_GET_CALIBRATION_RESULT)
          w.agent->receiveCmdFromManager(cmd, answer);
      },
      Qt::DirectConnection);
  answer = QStringLiteral("SN1,%1").arg(picture);
  Reply reply = get("/setting?action=GetCalibrationResult&SN=SN1&Step=Snapshot");
  EXPECT_EQ(reply.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  EXPECT_EQ(reply.body, QByteArray("\xff\xd8picture\xff\xd9"));
  for (const QString &path : {other, QDir::home().filePath("Documents/Vuri/Vuri_Voda/../../../secret.txt")}) {
    answer = path;
    reply = get("/setting?action=GetCalibrationResult&SN=SN1&Step=Snapshot");
    EXPECT_EQ(reply.status, 404) << path.toStdString();
    EXPECT_EQ(reply.body, "404 File not found");
  }
  answer = QStringLiteral("moved");
  EXPECT_EQ(json(get("/setting?action=GetCalibrationResult&SN=SN1&Step=GoPTZ")).value("Reason").toString(), "OK");
  QObject::disconnect(link);
}

TEST_F(SettingApi, AudioTrackingSettingsAreSavedWhereTheUserChooses) {
  const QString target = QDir::home().filePath("tracking.cfg");
  QString proposed;
  UiCMSManager::saveFileChooser = [&](QWidget *, const QString &, const QString &path, const QString &) {
    proposed = path;
    return target;
  };
  EXPECT_EQ(json(get("/setting?action=exportaudiotrackingsetting&config=" +
                     QUrl::toPercentEncoding("mic=1,2,3\ncamera=4")))
                .value("Reason")
                .toString(),
            "OK");
  CoreWorld::waitFor([&] { return QFile::exists(target); }, 30000);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "mic=1,2,3\ncamera=4");
  EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith(QLatin1String("Settings_"))) << proposed.toStdString();
  EXPECT_TRUE(proposed.endsWith(QLatin1String(".cfg")));
}

TEST_F(SettingApi, LinksAreStoredChangedAndListedWithoutTheirPassword) {
  const QByteArray link = QUrl::toPercentEncoding(
      R"({"ID":"L1","CameraID":"2311010001","LinkName":"Room","MicrophoneModel":"BMA360","LinkType":"IP",)"
      R"("CameraIP":"","CameraAccount":"admin","CameraPassword":"pw-secret","MicrophoneIP":"192.168.7.9",)"
      R"("PresetTriggerTime":1,"ReturnToPreset0Time":10,"LinkEnable":1,"PresetBindingChannel1":2})");
  EXPECT_EQ(json(get("/setting?action=SetPTZLink&LinkInfomation=" + link)).value("Reason").toString(), "OK");
  EXPECT_EQ(json(get("/setting?action=UpdatePTZLink&UpdateID=L1&UpdateCameraID=2311010001&UpdateField=LinkName"
                     "&UpdateValue=Hall"))
                .value("Reason")
                .toString(),
            "OK");
  // The changes are carried out in order, before the listing.
  QString list;
  CoreWorld::waitFor(
      [&] {
        list = json(get("/setting?action=GetPTZLink&UVCID=2311010001")).value("LinkList").toString();
        return list.contains(QLatin1String("Hall"));
      },
      30000);
  const QJsonObject stored = QJsonDocument::fromJson(list.toUtf8()).object().value("L1").toObject();
  EXPECT_EQ(stored.value("LinkName").toString(), "Hall") << list.toStdString();
  EXPECT_EQ(stored.value("PresetBindingChannel1").toInt(), 2) << list.toStdString();
  EXPECT_EQ(stored.value("CameraPassword").toString(), "********") << list.toStdString();
  EXPECT_FALSE(list.contains(QLatin1String("pw-secret"))) << list.toStdString();
}

// The central-management, analytics, browser and language actions: the
// command each sends, and its answer.
TEST_F(SettingApi, ManagementLanguageAndBrowserActionsAnswerWhatTheCoreSaid) {
  CoreWorld &w = CoreWorld::get();
  // The pairing link's part: the manager's answer to command 900, or none.
  const char *managerAnswer = nullptr;
  QStringList pairings;
  const auto link = QObject::connect(
      w.agent, &ZudAgent::ConnectToHalmanager, w.agent,
      [&](const QString &text) {
        pairings << text;
        if (managerAnswer)
          w.agent->receiveCmdFromManager(ZudAgent::CMD_CONNECT_HALMANAGER, QString::fromLatin1(managerAnswer));
      },
      Qt::DirectConnection);
  QSignalSpy stored(w.agent, &ZudAgent::writeHalmPairInfo);
  // The system browser stand-in records the address it was given.
  const QString opened = QDir::home().filePath("opened.txt");
  const QString opener = QDir::home().filePath("opener.sh");
  QFile script(opener);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
  script.close();
  script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  qputenv("RAZOZA_URL_OPENER", opener.toLocal8Bit());

  const QByteArray pairing = QUrl::toPercentEncoding(R"({"IP":"10.1.2.3","Port":4433,"HalmID":"h-1"})");
  const char *none = nullptr;
  struct Case {
    QByteArray query;
    const char *answer900;  // what the manager answers, for the pairing
    QStringList sent;       // the commands that reach the core
    const char *reason;     // nullptr: an empty answer
    bool result;
    const char *value;      // nullptr: no "Value"
    bool coreSilent = false; // the core carries out nothing: the request's wait runs out
  };
  const QByteArray country = QLocale::countryToString(QLocale::system().country()).toUtf8();
  const Case cases[] = {
      {"ConnectToVavuvirav&RequestDeviceList=" + pairing, "SendRequestCompleted", {}, "SendRequestCompleted", true,
       none},
      {"ConnectToVavuvirav&RequestDeviceList=" + pairing, "Halm4CodeError", {}, "Halm4CodeError", false, none},
      {"ConnectToVavuvirav&RequestDeviceList=" + pairing, none, {}, "ConnectFailed", false, none},
      {"setweblanguage&language=fr_fr", none, {"819:fr_fr"}, "OK", true, none},
      {"getweblanguage", none, {"820:"}, "OK", true, "fr_fr"},
      {"setweblanguage&language=FAIL", none, {"819:FAIL"}, "OK", true, none},
      {"getweblanguage", none, {"820:"}, "FAIL", false, none},
      // No answer is no language, not a failure.
      {"getweblanguage", none, {"820:"}, "OK", true, "", true},
      {"checkQW38settingopen", none, {"19:"}, "OK", true, "0"},
      {"OpenWebUI&Device=QW38&URL=http://10.0.0.9/setting", none, {"18:http://10.0.0.9/setting"}, none, false, none},
      {"OpenWebUI&Device=qw38&URL=http://10.0.0.9/other", none, {}, none, false, none},
      {"FullScreenMainWindow", none, {"633:"}, none, false, none},
      {"getbigdatacountry", none, {}, "OK", true, country.constData()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query.constData());
    managerAnswer = c.answer900;
    UiCMSManager *core = CoreWorld::get().camera->executor();
    const auto carryOut = qOverload<int, QString>(&UiCMSManager::onCmdProcedure);
    if (c.coreSilent) {
      ASSERT_TRUE(QObject::disconnect(CoreWorld::get().agent, &ZudAgent::sendCmdToManager, core, carryOut));
    }
    const Reply reply = get("/setting?action=" + c.query);
    if (c.coreSilent)
      QObject::connect(CoreWorld::get().agent, &ZudAgent::sendCmdToManager, core, carryOut);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(takeSent(), c.sent);
    if (!c.reason) {
      EXPECT_TRUE(reply.body.isEmpty()) << reply.body.toStdString();
      continue;
    }
    const QJsonObject answer = json(reply);
    EXPECT_EQ(answer.value("Reason").toString(), c.reason);
    EXPECT_EQ(answer.value("Result").toBool(!c.result), c.result);
    EXPECT_EQ(answer.contains("Value"), c.value != nullptr);
    if (c.value) {
      EXPECT_EQ(answer.value("Value").toString(), c.value);
    }
  }
  // Each pairing handed the request on as it came; only the accepted one
  // stored the manager's address.
  const QString request = QString::fromUtf8(QByteArray::fromPercentEncoding(pairing));
  EXPECT_EQ(pairings, QStringList({request, request, request}));
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.first(), QVariantList({"10.1.2.3", 4433}));
  // A device other than the two network boxes, even in other letter case,
  // opens the system browser.
  QFile record(opened);
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  EXPECT_EQ(record.readAll(), "http://10.0.0.9/other");
  QObject::disconnect(link);
  qunsetenv("RAZOZA_URL_OPENER");
}

// A language the executor could not store reaches the web UI as a failure.
TEST_F(SettingApi, ALanguageThatCannotBeStoredIsAFailure) {
  const QString path = userVirtualZudSettingsPath();
  QFile damaged(path);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  damaged.write("<plist><dict>");
  damaged.close();
  const QJsonObject answer = json(get("/setting?action=setweblanguage&language=de"));
  EXPECT_EQ(takeSent(), QStringList{"819:de"});
  EXPECT_EQ(answer.value("Reason").toString(), "FAIL");
  EXPECT_EQ(answer.value("Result"), QJsonValue(false));
  ASSERT_TRUE(QFile::remove(path));
}

TEST_F(SettingApi, AnalyticsEventCarriesTheCurrentCamera) {
  CoreWorld &w = CoreWorld::get();
  FakeHttpSink sink;
  QSettings settings(BigData::settingsPath(), QSettings::IniFormat);
  settings.setValue("Collect/ServerUrl", QString::fromLatin1(sink.url()));
  settings.sync();
  BigData::getInstance()->setCollectEnable(1);
  const QJsonObject answer =
      json(get("/setting?action=googleanalyticsevent&eventcategory=system&eventaction=Start&eventlabel=web"));
  EXPECT_EQ(answer.value("Reason").toString(), "OK");
  EXPECT_TRUE(answer.value("Result").toBool());
  EXPECT_TRUE(takeSent().isEmpty());
  ASSERT_TRUE(CoreWorld::waitFor([&] { return !sink.requests.isEmpty(); }));
  const QJsonObject params = QJsonDocument::fromJson(sink.requests.first().body)
                                 .object()["events"].toArray().first().toObject()["params"].toObject();
  const QString camera = w.agent->getCurrentUvcId();
  EXPECT_EQ(params["EC"].toString(), "system");
  EXPECT_EQ(params["EA"].toString(), "Start");
  EXPECT_EQ(params["EL"].toString(), "web");
  EXPECT_EQ(params["DevType"].toString(), w.agent->toApiCameraName(camera));
  EXPECT_EQ(params["SN"].toString(), camera);
  EXPECT_EQ(params["FWVer"].toString(), w.agent->getCameraFwVersion(camera));
  BigData::getInstance()->setCollectEnable(0);
}

} // namespace
