// The virtual-camera side of the back end over a simulated world and a fake
// virtual-camera service on a local socket: the shared settings store, the
// texts the service receives, modes, the virtual, keystone and multi-stream
// captures, the RTSP assistant's agent, and the helper installation of older
// systems.
#include <gtest/gtest.h>

#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include <MessageChannel.h>
#include <PropertyList.h>
#include <UserAgents.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <map>
#include <functional>

#include "DeviceLayerServices.h"
#include "HelperInstall.h"
#include "MacCamera.h"
#include "MacCameraManager.h"
#include "MacUVCZudOC.h"
#include "RtspAssistantAgent.h"
#include "SharedVirtualSettings.h"

namespace store = sharedvirtualsettings;
using vuri::sys::MessageChannel;
using vuri::sys::MessageServer;
namespace plist = vuri::sys::plist;

namespace {

constexpr char kVcamLabel[] = "com.Vuri.VirtualCamera.VuriXPCService";

// The unique id of the camera at this place in the camera list, which the
// back end of that device index binds; empty past the list.
QString cameraAt(int index) {
  const MacCameraList cameras = MacCameraManager::sharedInstance()->macCameraList();
  return index >= 0 && size_t(index) < cameras.size() ? cameras[size_t(index)]->deviceUniqueID() : QString();
}

bool waitFor(const std::function<bool()> &done, int ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void settle(int ms) {
  waitFor([] { return false; }, ms);
}

// Two cameras of the maker and the system's virtual camera.
const char kWorld[] = R"({"devices": [
  {"id": "cam-a", "kind": "camera", "productId": 2848, "locationId": "0x14200000",
   "serialNumber": "SN-A", "name": "Vuri RH61 Pro3",
   "formats": [{"width": 1280, "height": 720, "subtype": "dmb1", "fps": 30},
               {"width": 1920, "height": 1080, "subtype": "dmb1", "fps": 30}]},
  {"id": "cam-b", "kind": "camera", "productId": 2848, "locationId": "0x14300000",
   "serialNumber": "SN-B", "name": "Vuri RH61 Pro3",
   "formats": [{"width": 1280, "height": 720, "subtype": "dmb1", "fps": 30},
               {"width": 1920, "height": 1080, "subtype": "dmb1", "fps": 30}]},
  {"id": "vcam", "kind": "virtualCamera", "name": "Vuri USB VZud", "modelId": "Vuri Model",
   "uniqueId": "095AB74F-ABAB-44E0-9A98-76095C13F959",
   "formats": [{"width": 1920, "height": 1080, "subtype": "420v", "fps": 30}]}
]})";

// A speakerphone's HID interface, plugged at run time.
const char kSpeakerphone[] = R"({"id": "phone", "kind": "speakerphone", "productId": 2544,
  "locationId": "0x14500000", "serialNumber": "SN-P", "name": "ZIVU63",
  "hid": {"product": "ZIVU63"}})";

struct FrameCount {
  int frames = 0;
  int width = 0;
};
FrameCount liveFrames;
FrameCount pluginFrames;
QStringList connectedIds;

void countLive(unsigned char *data, int width, int, int, int, int, int) {
  if (data) {
    liveFrames.frames++;
    liveFrames.width = width;
  }
}
void countPlugin(unsigned char *data, int width, int, int, int, int, int) {
  if (data) {
    pluginFrames.frames++;
    pluginFrames.width = width;
  }
}
void recordConnected(char *uniqueId) { connectedIds << QString::fromLatin1(uniqueId); }

class VirtualCamera : public ::testing::Test {
protected:
  void SetUp() override {
#if !RAZOZA_WITH_MEDIA
    GTEST_SKIP() << "the virtual-camera service client is not part of this build";
#endif
    QString error;
    auto world = vuridev::sim::SimBackend::fromJson(kWorld, &error);
    ASSERT_TRUE(world) << error.toStdString();
    sim = world.get();
    vuridev::setDeviceBackend(std::move(world));

    ASSERT_TRUE(service.listen(kVcamLabel));
    QObject::connect(&service, &MessageServer::clientConnected, [this](MessageChannel *peer) {
      QObject::connect(peer, &MessageChannel::messageReceived,
                       [this](const QJsonObject &message, const QByteArray &) {
                         if (message["op"].toString() == "broadcast")
                           texts << message["text"].toString();
                         registered |= message["op"].toString() == "registerClient";
                       });
    });
    // The process-wide client may still hold the channel of an earlier
    // test's service until it notices that service has gone.
    for (int attempt = 0; attempt < 5 && !registered; ++attempt) {
      devicelayer::vcamRegisterClient("tests");
      waitFor([this] { return registered; }, 300);
    }
    ASSERT_TRUE(registered);
    liveFrames = {};
    pluginFrames = {};
    connectedIds.clear();
  }

  void TearDown() override { vuri::sys::UserAgents::unload(assistantLabel); }

  // The texts other than the shared-settings ones, which carry the whole
  // store.
  QStringList commands() const {
    QStringList result;
    for (const QString &text : texts)
      if (!text.startsWith(store::filePath() + '='))
        result << text;
    return result;
  }

  void installAssistantAgent() {
    const QString path = rtspassistant::agentFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(plist::save(path, {{"Label", assistantLabel},
                                   {"ProgramArguments", QStringList{"/bin/sleep", "30"}}}));
  }

  vuridev::sim::SimBackend *sim = nullptr;
  MessageServer service;
  QStringList texts;
  bool registered = false;
  const QString assistantLabel = "com.Vuri.Razoza.VirtualCamera.Assistant";
};

TEST_F(VirtualCamera, StoreMergesEncryptsAndAnnouncesEveryWrite) {
  store::modify({{"smart_director_setting", QVariantMap{{"smart_director_enable", true}}}});
  // The address's login reaches no log line.
  testing::internal::CaptureStderr();
  store::modify({{"smart_director_setting", QVariantMap{{"smart_director_layout", 2}}},
                 {"rtsp_url", "rtsp://admin:secret@10.0.0.5/live"}});
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("10.0.0.5"), std::string::npos);
  EXPECT_EQ(logged.find("secret"), std::string::npos);
  ASSERT_TRUE(waitFor([&] { return texts.size() == 2; }));

  // Read back by another program, as the assistant and the service do.
  QProcess python;
  python.start("python3", {"-c",
                           "import plistlib,sys;d=plistlib.load(open(sys.argv[1],'rb'));"
                           "s=d['smart_director_setting'];"
                           "print(s['smart_director_enable'],s['smart_director_layout'],"
                           "d['rtsp_url'].startswith('rtsp'))",
                           store::filePath()});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.readAllStandardOutput().trimmed(), "True 2 False");

  const QVariantMap stored = store::load();
  EXPECT_EQ(store::decryptUrl(stored["rtsp_url"].toString()), "rtsp://admin:secret@10.0.0.5/live");
  EXPECT_EQ(QFile(store::filePath()).permissions() & (QFile::ReadOther | QFile::WriteOther |
                                                     QFile::ReadGroup | QFile::WriteGroup),
            0);
  // Each write sends the whole store: path, '=', Base64 of its XML form.
  const QString prefix = store::filePath() + '=';
  ASSERT_TRUE(texts.last().startsWith(prefix));
  EXPECT_EQ(plist::fromData(QByteArray::fromBase64(texts.last().mid(prefix.size()).toLatin1())),
            stored);

  // A value that is not a dictionary is replaced whole; the empty address
  // is stored encrypted too.
  store::modify({{"smart_director_setting", 7}, {"rtsp_url", ""}});
  EXPECT_EQ(store::load()["smart_director_setting"].toInt(), 7);
  EXPECT_FALSE(store::load()["rtsp_url"].toString().isEmpty());
  EXPECT_EQ(store::decryptUrl(store::load()["rtsp_url"].toString()), "");

  // The password is a setting: another one reads its own texts only.
  const QString withDefault = store::encryptUrl("rtsp://h/x");
  QSettings("Vuri", "Razoza").setValue("VirtualCamera/UrlPassword", "other");
  EXPECT_EQ(store::decryptUrl(store::encryptUrl("rtsp://h/x")), "rtsp://h/x");
  EXPECT_NE(store::decryptUrl(withDefault), "rtsp://h/x");
}

TEST_F(VirtualCamera, ModesSendTheirNumberAndKeystoneFlag) {
  struct Case {
    int status;
    const char *text;
    bool keystone;
  };
  const Case cases[] = {{0, "XPC_Plugin_mode=0", false}, {1, "XPC_Plugin_mode=3", false},
                        {2, "XPC_Plugin_mode=1", true},  {3, "XPC_Plugin_mode=2", true},
                        {4, "XPC_Plugin_mode=4", false}, {5, "XPC_Plugin_mode=5", true},
                        {9, "XPC_Plugin_mode=0", false}, {-1, "XPC_Plugin_mode=0", false}};
  MacUVCZudOC backEnd(0, cameraAt(0));
  for (const Case &c : cases) {
    texts.clear();
    backEnd.setMacRazozaStatus(c.status);
    ASSERT_TRUE(waitFor([&] { return texts.size() == 2; })) << c.status;
    EXPECT_EQ(commands(), QStringList{c.text}) << c.status;
    EXPECT_EQ(store::load()["keystone_correction_enable"].toBool(), c.keystone) << c.status;
    EXPECT_EQ(backEnd.getMacRazozaStatus(), c.status);
  }
}

TEST_F(VirtualCamera, VirtualStreamSwitchesCameraAndDeliversThePluginPicture) {
  MacUVCZudOC backEnd(0, cameraAt(0));
  const QString uniqueId = backEnd.deviceInfo().uniqueId;
  ASSERT_FALSE(uniqueId.isEmpty());
  backEnd.setVZudCallback(&countPlugin, 0);

  backEnd.startVirtualStream();
  ASSERT_TRUE(waitFor([&] { return pluginFrames.frames >= 2; }));
  EXPECT_EQ(pluginFrames.width, 1920);
  backEnd.stopVirtualStream();
  ASSERT_TRUE(waitFor([&] { return commands().size() == 3; })) << commands().join("|").toStdString();
  EXPECT_EQ(commands(), (QStringList{"SWITCH_CAMERA=" + uniqueId, "SWITCH_CAMERA=CLEAR",
                                     "VIRTUALSTREAM_ENABLE=NO"}));
  const int framesAtStop = pluginFrames.frames;
  settle(300);
  EXPECT_EQ(pluginFrames.frames, framesAtStop);

  // Keystone correction shows no single camera.
  texts.clear();
  backEnd.setMacRazozaStatus(MacStatus_KeystoneCorrection);
  backEnd.startVirtualStream();
  ASSERT_TRUE(waitFor([&] { return commands().size() == 2; }));
  EXPECT_EQ(commands().last(), "SWITCH_CAMERA=CLEAR");
  backEnd.stopVirtualStream();
}

TEST_F(VirtualCamera, NetworkStreamSwitchLoadsTheAssistantAndReportsAnEmptyDevice) {
  installAssistantAgent();
  MacUVCZudOC backEnd(0, cameraAt(0));
  backEnd.setDeviceConnectedCallback(&recordConnected);

  backEnd.enableRtspVirtualCamera(true, "rtsp://user:pw@cam.local/live");
  EXPECT_TRUE(backEnd.rtspEnabled());
  EXPECT_TRUE(rtspassistant::isLoaded());
  EXPECT_TRUE(store::load()["rtsp_enable"].toBool());
  ASSERT_TRUE(waitFor([&] { return commands() == QStringList{"MULTIPLE_STREAM"}; }));

  texts.clear();
  backEnd.enableRtspVirtualCamera(false, "");
  EXPECT_FALSE(backEnd.rtspEnabled());
  EXPECT_FALSE(rtspassistant::isLoaded());
  EXPECT_FALSE(store::load()["rtsp_enable"].toBool());
  ASSERT_TRUE(waitFor([&] { return commands() == QStringList{"MULTIPLE_STREAM"}; }));
  EXPECT_TRUE(connectedIds.isEmpty());
  ASSERT_TRUE(waitFor([&] { return !connectedIds.isEmpty(); }, 30000));
  EXPECT_EQ(connectedIds, QStringList{"empty"});
}

TEST_F(VirtualCamera, SequenceDecidesTheAssistant) {
  installAssistantAgent();
  MacUVCZudOC backEnd(0, cameraAt(0));
  struct Case {
    bool directorOn;
    QStringList sequence;
    bool loadedBefore;
    bool loadedAfter;
  };
  const Case cases[] = {
      {true, {"rtsp://u:p@h/s", "uvc://SN-A"}, false, true},
      {false, {"rtsp://h/s"}, true, false},
      {true, {}, true, false},
      {true, {"uvc://SN-A", "NONE"}, true, true},  // no network source: as it was
      {true, {"uvc://SN-A", "NONE"}, false, false},
  };
  for (const Case &c : cases) {
    if (c.loadedBefore)
      rtspassistant::load();
    else
      rtspassistant::unload();
    backEnd.sendSdEnable(c.directorOn);
    backEnd.sendSdSequence(c.sequence);
    EXPECT_EQ(rtspassistant::isLoaded(), c.loadedAfter) << c.sequence.join(',').toStdString();
    EXPECT_EQ(store::smartDirectorList("smart_director_type_sequence"), c.sequence);
    EXPECT_EQ(backEnd.getSmartDirectorEnable(), c.directorOn);
  }
  backEnd.sendSdUVCEnable(true);
  EXPECT_TRUE(store::smartDirectorList("smart_director_type_sequence").isEmpty());
  EXPECT_FALSE(backEnd.getSmartDirectorUVCEnable());
  backEnd.sendSdLaytout(3);
  backEnd.sendSdRtspUrls({"rtsp://a/1", "rtsp://b/2"});
  const QVariantMap director = store::load()["smart_director_setting"].toMap();
  EXPECT_EQ(director["smart_director_layout"].toInt(), 3);
  EXPECT_EQ(director["smart_director_urls"].toStringList(), (QStringList{"rtsp://a/1", "rtsp://b/2"}));
  EXPECT_TRUE(director["smart_director_enable"].toBool());
}

TEST_F(VirtualCamera, MultiStreamTakesTheListedCamerasOnce) {
  installAssistantAgent();
  MacUVCZudOC backEnd(0, cameraAt(0));
  backEnd.setVideoCallback(&countLive, 0);
  backEnd.sendSdSequence({"uvc://SN-A", "rtsp://u:p@h/s", "uvc", "NONE"});
  rtspassistant::load();
  texts.clear();

  EXPECT_EQ(backEnd.startMultiUVCStream(1920, 1080), 0);
  EXPECT_EQ(backEnd.startMultiUVCStream(1920, 1080), 0);
  ASSERT_TRUE(waitFor([&] { return !commands().isEmpty(); }));
  settle(100);
  EXPECT_EQ(commands(), QStringList{"XPC_Plugin_mode=4"});
  EXPECT_EQ(backEnd.getMacRazozaStatus(), MacStatus_MultiEquipment);
  EXPECT_FALSE(store::load()["keystone_correction_enable"].toBool());

  // Only the listed camera is switched to the requested size.
  std::map<QString, int> widths;
  for (const auto &camera : MacCameraManager::sharedInstance()->macCameraList())
    widths[camera->serialNum()] = camera->captureDevice()->activeFormat().width;
  EXPECT_EQ(widths["SN-A"], 1920);
  EXPECT_EQ(widths["SN-B"], 1280);

  EXPECT_EQ(backEnd.stopMultiUVCStream(), 0);
  EXPECT_FALSE(rtspassistant::isLoaded());
  EXPECT_EQ(backEnd.stopMultiUVCStream(), 0);
  EXPECT_EQ(backEnd.getMacRazozaStatus(), MacStatus_MultiEquipment);
  texts.clear();
  EXPECT_EQ(backEnd.startMultiUVCStream(1920, 1080), 0);
  ASSERT_TRUE(waitFor([&] { return commands() == QStringList{"XPC_Plugin_mode=4"}; }));
  backEnd.stopMultiUVCStream();
}

TEST_F(VirtualCamera, KeystoneStreamNeedsACameraAndDeliversFrames) {
  MacUVCZudOC unbound(7, cameraAt(7));  // no seventh camera
  EXPECT_EQ(unbound.startZEZStream(0, 1920, 1080), -1);
  EXPECT_EQ(unbound.stopZEZStream(), 0);

  MacUVCZudOC backEnd(0, cameraAt(0));
  backEnd.setVideoCallback(&countLive, 0);
  EXPECT_EQ(backEnd.startZEZStream(3, 1920, 1080), -1);  // beyond the camera count
  backEnd.setMacRazozaStatus(MacStatus_KeystoneCorrection);
  ASSERT_EQ(backEnd.startZEZStream(0, 1920, 1080), 0);
  ASSERT_TRUE(waitFor([&] { return liveFrames.frames >= 2; }));
  EXPECT_EQ(liveFrames.width, 1920);
  // A second start refills the same stream.
  ASSERT_EQ(backEnd.startZEZStream(0, 1280, 720), 0);
  liveFrames = {};
  ASSERT_TRUE(waitFor([&] { return liveFrames.frames >= 2; }));
  EXPECT_EQ(liveFrames.width, 1280);

  EXPECT_EQ(backEnd.stopZEZStream(), 0);
  settle(100);
  const int framesAtStop = liveFrames.frames;
  settle(300);
  EXPECT_EQ(liveFrames.frames, framesAtStop);
}

TEST_F(VirtualCamera, AddedInterfaceAnnouncesTheDirectorTwoSecondsLater) {
  MacUVCZudOC master(255, QString());
  master.sendSdEnable(true);
  settle(200);
  texts.clear();
  QString error;
  ASSERT_TRUE(sim->plug(QJsonDocument::fromJson(kSpeakerphone).object(), &error))
      << error.toStdString();
  settle(1500);
  EXPECT_TRUE(commands().isEmpty());
  ASSERT_TRUE(waitFor([&] { return commands() == QStringList{"MULTIPLE_STREAM"}; }, 30000));

  // With the director off nothing is announced.
  master.sendSdEnable(false);
  ASSERT_TRUE(sim->unplug("phone"));
  settle(200);
  texts.clear();
  ASSERT_TRUE(sim->plug(QJsonDocument::fromJson(kSpeakerphone).object(), &error));
  settle(2500);
  EXPECT_TRUE(commands().isEmpty());
}

// --- helper installation on systems before macOS 13

class FakeHelperServices : public helperinstall::Services {
public:
  bool userChose = true;
  bool audioInstalled = true;
  bool cameraInstalled = true;
  bool grant = true;
  bool cameraInstallWorks = true;
  bool audioInstallWorks = true;
  QString agentPath = QStringLiteral(FAKE_AGENT);
  QStringList calls;
  QVariantMap settingsAtAuthorization;

  bool isUserEnableVirtualInstall() override { return userChose; }
  bool isAudioHelperInstall() override { return audioInstalled; }
  bool isCameraHelperInstall() override { return cameraInstalled; }
  bool isXPCRestarted() override {
    return plist::load(userSettingsPath()).value("xpc_restarted").toBool();
  }
  void createUserAuth(std::function<void()> granted) override {
    calls << "createUserAuth";
    settingsAtAuthorization = plist::load(userSettingsPath());
    if (grant)
      granted();
  }
  bool installCameraHelper() override {
    calls << "installCameraHelper";
    return cameraInstallWorks;
  }
  bool installAudioHelper() override {
    calls << "installAudioHelper";
    return audioInstallWorks;
  }
  void registerCameraClient(const QString &name) override { calls << "registerCamera " + name; }
  void ensureCameraHelperCurrent(const QString &label, helperinstall::VersionDone done) override {
    calls << "ensureCamera " + label;
    done(false, "1.0");
  }
  void registerAudioClient() override { calls << "registerAudio"; }
  void ensureAudioHelperCurrent(helperinstall::VersionDone done) override {
    calls << "ensureAudio";
    done(false, "1.0");
  }
  // As the application services do: the choice goes into the user's store.
  void setVZudActivate(bool on) override {
    calls << QString("setVZudActivate %1").arg(on);
    storeKey("vcam_activate", on);
  }
  void setVAudioActivate(bool on) override {
    calls << QString("setVAudioActivate %1").arg(on);
    storeKey("vaudio_activate", on);
  }
  void pushCurrentVDeviceState() override { calls << "pushCurrentVDeviceState"; }
  QString playThroughAgentPath() override { return agentPath; }

  static QString userSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           "/Vuri/Vuri_Voda/VirtualZudSettings.plist";
  }
  static void storeKey(const QString &key, bool on) {
    QVariantMap settings = plist::load(userSettingsPath());
    settings.insert(key, on);
    EXPECT_TRUE(plist::save(userSettingsPath(), settings)) << key.toStdString();
  }
};

qint64 agentPid() {
  QFile record(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
               "/vuri/agents/VuriAudioSyncPlayThrough.pid");
  if (!record.open(QIODevice::ReadOnly))
    return 0;
  return record.readLine().trimmed().toLongLong();
}

bool processRuns(qint64 pid) {
  // A stopped child stays a zombie until reaped; its state tells.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return false;
  const QByteArray line = stat.readAll();
  const int close = line.lastIndexOf(')');
  return close > 0 && line.mid(close + 2, 1) != "Z";
}

class HelperInstall : public ::testing::Test {
protected:
  void SetUp() override {
    qputenv("VURI_EMULATED_MACOS", "12.6");
    QFile::remove(FakeHelperServices::userSettingsPath());
  }
  void TearDown() override { vuri::sys::UserAgents::unload("VuriAudioSyncPlayThrough"); }
  FakeHelperServices services;
};

TEST_F(HelperInstall, NothingHappensOnNewerSystemsOrWithoutTheUsersChoice) {
  const std::pair<const char *, bool> cases[] = {{"13.0", true}, {"14.2", true}, {"12.6", false}};
  for (const auto &[version, chose] : cases) {
    qputenv("VURI_EMULATED_MACOS", version);
    services.userChose = chose;
    helperinstall::checkHelperInstallStatus(services);
    EXPECT_TRUE(services.calls.isEmpty()) << version;
    EXPECT_FALSE(QFile::exists(FakeHelperServices::userSettingsPath())) << version;
  }
}

// A missing helper, or the first start after the installer ("xpc_restarted"
// absent), installs both helpers and shows both devices, the mark written
// before the user is asked; a later start with both in place registers only
// and leaves the user's choice as it is.
TEST_F(HelperInstall, AMissingHelperOrTheFirstStartInstallsLaterStartsRegister) {
  const QStringList installs{"createUserAuth", "installCameraHelper", "installAudioHelper",
                             "registerCamera Vuri_Jorvane",
                             "ensureCamera com.Vuri.VirtualCamera.VuriXPCService",
                             "setVZudActivate 1", "registerAudio", "ensureAudio",
                             "setVAudioActivate 1"};
  const QStringList registers{"registerCamera Vuri_Jorvane",
                              "ensureCamera com.Vuri.VirtualCamera.VuriXPCService",
                              "registerAudio", "ensureAudio"};
  const struct {
    const char *name;
    bool audioInstalled, cameraInstalled;
    QVariant restarted;  // "xpc_restarted" in the store; invalid: absent
    bool installs;
  } rows[] = {
      {"camera helper missing, first start", true, false, {}, true},
      {"audio helper missing, marked", false, true, true, true},
      {"both installed, first start", true, true, {}, true},
      {"both installed, marked", true, true, true, false},
  };
  const QString path = FakeHelperServices::userSettingsPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  for (const auto &row : rows) {
    QVariantMap before{{"virtual_installed", true}, {"vcam_activate", false}, {"vaudio_activate", false}};
    if (row.restarted.isValid())
      before.insert("xpc_restarted", row.restarted);
    ASSERT_TRUE(plist::save(path, before)) << row.name;
    services.calls.clear();
    services.settingsAtAuthorization.clear();
    services.audioInstalled = row.audioInstalled;
    services.cameraInstalled = row.cameraInstalled;

    helperinstall::checkHelperInstallStatus(services);

    const QVariantMap after = plist::load(path);
    if (row.installs) {
      EXPECT_EQ(services.calls, installs) << row.name;
      EXPECT_TRUE(services.settingsAtAuthorization.value("xpc_restarted").toBool()) << row.name;
      for (const char *key : {"xpc_restarted", "virtual_enable", "vcam_activate", "vaudio_activate"})
        EXPECT_TRUE(after.value(key).toBool()) << row.name << " " << key;
      EXPECT_GT(agentPid(), 0) << row.name;
    } else {
      EXPECT_EQ(services.calls, registers) << row.name;
      EXPECT_EQ(after, before) << row.name;
      // The user's choice reaches the helpers a second later.
      EXPECT_TRUE(waitFor([&] { return services.calls.contains("pushCurrentVDeviceState"); }, 30000))
          << row.name;
    }
  }
}

// A failed camera install skips its branch only; a refusal installs nothing.
TEST_F(HelperInstall, AFailedInstallSkipsItsBranchARefusalInstallsNothing) {
  services.cameraInstalled = false;
  services.cameraInstallWorks = false;
  helperinstall::checkHelperInstallStatus(services);
  EXPECT_FALSE(services.calls.contains("setVZudActivate 1"));
  EXPECT_TRUE(services.calls.contains("setVAudioActivate 1"));
  EXPECT_FALSE(plist::load(FakeHelperServices::userSettingsPath()).contains("virtual_enable"));
  services.calls.clear();
  services.grant = false;
  helperinstall::checkHelperInstallStatus(services);
  EXPECT_EQ(services.calls, QStringList{"createUserAuth"});
}

TEST_F(HelperInstall, ThePlayThroughAgentIsRestartedByItsOwnProcessId) {
  services.agentPath = QDir::home().filePath("missing/VuriAudioSyncPlayThrough");
  helperinstall::handlePlayThroughHelperConfigure(services);
  EXPECT_EQ(services.calls, (QStringList{"registerAudio", "ensureAudio"}));
  EXPECT_EQ(agentPid(), 0);

  services.agentPath = FAKE_AGENT;
  helperinstall::handlePlayThroughHelperConfigure(services);
  const qint64 first = agentPid();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(processRuns(first));
  helperinstall::handlePlayThroughHelperConfigure(services);
  const qint64 second = agentPid();
  EXPECT_NE(second, first);
  EXPECT_TRUE(processRuns(second));
  EXPECT_FALSE(processRuns(first));
}

}  // namespace
