// The web UI's settings tables read through the core, network settings,
// factory default and the virtual-device switches.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "AgentConfig.h"
#include "FakeCore.h"
#include "TestSupport.h"
#include "ZudAgent.h"
#include "VirtualZudSettings.h"

namespace {

class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    core.answer(ZudAgent::CMD_GET_ALLCAM_INFO,
                cameraText("cam", "RH61 Pro", "READY", 1) + "," + cameraText("usb", "TL46+", "READY", 0));
    agent.sendCmd(ZudAgent::CMD_GET_ALLCAM_INFO, "", 0, 3000);
    agent.setCurrentUvcId("cam");
    agent.setSettingTableFolder(dir.path());
  }
  // The table as readSettingTable() hands it on, once every item is read.
  QJsonObject readTable(const QString &uvcId) {
    QJsonObject table;
    bool done = false;
    agent.readSettingTable(uvcId, [&](const QJsonObject &read) {
      table = read;
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return table;
  }
  void writeTable(const char *name, const QByteArray &items) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"setting_table\": [" + items + "]}");
  }
  QTemporaryDir dir;
  ZudAgent agent{AgentPorts{0, 0}};
  FakeCore core{&agent};
};

TEST_F(Settings, TableItemsAreReadTheWayTheirModelSupportsThem) {
  writeTable("SettingsList.json",
             R"({"Item": "first255", "SupportDevice": {"RH61PRO": 255}, "Cmd": [{"CmdType": "uvc", "CrtlSelector": 2}]},
                {"Item": "second", "SupportDevice": {"RH61PRO": 2},
                 "Cmd": [{"CmdType": "XU", "CrtlSelector": 1}, {"CmdType": "HIDO", "CrtlSelector": "zoom_speed"}]},
                {"Item": "flag", "SupportDevice": {"RH61PRO": true}, "Cmd": [{"CmdType": "UVC", "CrtlSelector": 7}]},
                {"Item": "off", "SupportDevice": {"RH61PRO": false}, "Cmd": [{"CmdType": "UVC", "CrtlSelector": 8}]},
                {"Item": "zero", "SupportDevice": {"RH61PRO": 0}, "Cmd": [{"CmdType": "UVC", "CrtlSelector": 8}]},
                {"Item": "negative", "SupportDevice": {"RH61PRO": -1}, "Cmd": [{"CmdType": "UVC", "CrtlSelector": 8}]},
                {"Item": "other model", "SupportDevice": {"TL46PLUS": 1}, "Cmd": [{"CmdType": "UVC", "CrtlSelector": 8}]},
                {"Item": "none", "SupportDevice": {"RH61PRO": 1}, "Cmd": [{"CmdType": "NONE", "CrtlSelector": 8}]},
                {"Item": "past the end", "SupportDevice": {"RH61PRO": 3}, "Cmd": [{"CmdType": "UVC", "CrtlSelector": 8}]})");
  writeTable("AudioList.json",
             R"({"Item": "text", "SupportDevice": {"RH61PRO": 1}, "Cmd": [{"CmdType": "HIDO", "CrtlSelector": "name"}]})");
  // The core answers each read once the camera's worker has made it.
  core.answer(ZudAgent::CMD_GET_USB_COMMAND, "v:%1", 20);
  const QJsonObject first = readTable("cam");
  EXPECT_EQ(first.value("first255").toString(), "v:cam,UVC,2");
  EXPECT_EQ(first.value("second").toString(), "v:cam,HIDO,zoom_speed");
  EXPECT_EQ(first.value("flag").toString(), "v:cam,UVC,7");
  EXPECT_EQ(first.value("Result").toString(), "Ok");
  EXPECT_EQ(first.value("UvcId").toString(), "cam");
  EXPECT_EQ(first.size(), 6) << QJsonDocument(first).toJson().toStdString();

  // An option the core cannot read as a number is read again as text.
  core.answer(ZudAgent::CMD_GET_USB_COMMAND, "");
  core.answer(ZudAgent::CMD_GET_OPTIONSTR_COMMAND, "ERROR");
  EXPECT_EQ(readTable("cam").value("text").toString(), "ERROR_WITH_NORESULT");
  core.answer(ZudAgent::CMD_GET_OPTIONSTR_COMMAND, "\"Room 1\"");
  EXPECT_EQ(readTable("cam").value("text").toString(), "\"Room 1\"");
}

TEST_F(Settings, NetworkSettingsAreCheckedBeforeTheyReachTheCore) {
  core.answer(ZudAgent::CMD_SET_NETWORK, "SUCCESS");
  struct Case {
    int mode;
    const char *ip, *subnet, *gateway, *dns;
    const char *result;
    const char *sent; // nullptr: nothing sent
  };
  const Case cases[] = {
      {1, "x", "y", "z", "w", "SUCCESS", "cam,1"},
      {0, "10.0.0.9", "255.255.255.0", "10.0.0.1", "10.0.0.2", "SUCCESS", "cam,0,10.0.0.9,255.255.255.0,10.0.0.1,10.0.0.2"},
      {0, "10.0.0.9,1", "255.255.255.0", "10.0.0.1", "10.0.0.2", "INVALID_IP", nullptr},
      {0, "10.0.0.9", "255.255.255.0", "gateway", "10.0.0.2", "INVALID_IP", nullptr},
      {2, "10.0.0.9", "255.255.255.0", "10.0.0.1", "10.0.0.2", "", nullptr},
  };
  for (const Case &c : cases) {
    core.clear();
    EXPECT_EQ(agent.setNetwork(c.mode, c.ip, c.subnet, c.gateway, c.dns), c.result) << c.mode << c.ip;
    EXPECT_EQ(core.argsOf(ZudAgent::CMD_SET_NETWORK), c.sent ? QStringList{c.sent} : QStringList()) << c.ip;
  }
}

TEST_F(Settings, FactoryDefaultUsesTheResetCamerasOwnRecord) {
  core.answer(ZudAgent::CMD_RUN_FACTORY_DEFAULT, "SUCCESS");
  core.answer(ZudAgent::CMD_GET_NETWORK, "cam,1,10.0.0.5,m,g,d");
  agent.runFactoryDefault("1", "0", "usb"); // a camera without network: no address watch
  agent.runFactoryDefault("1", "0", "");    // the current camera
  agent.runFactoryDefault("1", "0", "gone");
  agent.runFactoryDefault("1,x", "0", "");
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_FACTORY_DEFAULT), QStringList({"usb,1,0", "cam,1,0"}));
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_GET_NETWORK), QStringList{"cam"});
}

// The address watch after a factory default, and the web's address check,
// read the camera's address through the core, which answers once the
// camera's worker has read it. A read that gives no address (a camera
// restarting after its reset) is no change; an address read is taken.
TEST_F(Settings, TheAddressWatchTakesOnlyAnAddressItRead) {
  core.answer(ZudAgent::CMD_RUN_FACTORY_DEFAULT, "SUCCESS");
  core.answer(ZudAgent::CMD_GET_NETWORK, "cam,1,192.0.2.61,m,g,d");
  agent.runFactoryDefault("0", "0", "cam");
  // The list a change asks for stays out, so the record shows what the
  // watch wrote.
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, "", 600000);
  agent.takeHttpDeviceChanged();
  const auto recordedIp = [&] {
    for (const AgentCameraInfo &camera : agent.cameraList())
      if (camera.UvcId == "cam")
        return camera.IpAddress;
    return QString("<not listed>");
  };
  const auto tickUntil = [&](const std::function<bool()> &done) {
    return waitFor([&] {
      agent.onFpsTimer();
      return done();
    });
  };
  for (const char *noAddress : {"FAIL", ""}) {
    core.answer(ZudAgent::CMD_GET_NETWORK, noAddress, 20);
    core.clear();
    // A tick asks again only once the last read answered: a second read
    // means the first one's answer was taken.
    ASSERT_TRUE(tickUntil([&] { return core.argsOf(ZudAgent::CMD_GET_NETWORK).size() >= 2; })) << noAddress;
    EXPECT_EQ(recordedIp(), "10.0.0.5") << noAddress;
    EXPECT_FALSE(agent.takeHttpDeviceChanged()) << noAddress;
    // The web's check, on a handler thread as the program calls it.
    onHandlerThread<bool>([&] {
      agent.checkIpChanged();
      return true;
    });
    EXPECT_EQ(recordedIp(), "10.0.0.5") << noAddress;
    EXPECT_FALSE(agent.takeHttpDeviceChanged()) << noAddress;
  }
  core.answer(ZudAgent::CMD_GET_NETWORK, "cam,1,192.0.2.7,m,g,d", 20);
  EXPECT_TRUE(tickUntil([&] { return recordedIp() == "192.0.2.7"; }));
  EXPECT_TRUE(agent.takeHttpDeviceChanged());
  EXPECT_FALSE(core.argsOf(ZudAgent::CMD_GET_ALLCAM_INFO).isEmpty()) << "the list is asked again";
  core.answer(ZudAgent::CMD_GET_NETWORK, "cam,1,192.0.2.9,m,g,d", 20);
  onHandlerThread<bool>([&] {
    agent.checkIpChanged();
    return true;
  });
  EXPECT_EQ(recordedIp(), "192.0.2.9");
  EXPECT_TRUE(agent.takeHttpDeviceChanged());
}

TEST_F(Settings, VirtualDeviceSwitches) {
  core.answer(ZudAgent::CMD_GET_VC_INSTALLED, "15");
  // The store is shared with the application services and the virtual-device
  // services: a switch keeps the keys it does not own.
  ASSERT_TRUE(saveUserVirtualZudSettings({{"virtual_installed", true}}));
  struct Case {
    const char *macos;
    int type;
    bool enable;
    const char *reply;
  };
  const Case cases[] = {{"12.6", 0, true, "REBOOT"}, {"12.6", 0, true, "OK"}, {"12.6", 0, false, "OK"},
                        {"12.6", 1, true, "OK"},     {"13.1", 0, true, "OK"}};
  for (const Case &c : cases) {
    if (c.type == 0 && c.enable && QByteArray(c.macos) == "13.1") {
      QVariantMap settings = loadUserVirtualZudSettings();
      settings.insert("vcam_activate", false);
      ASSERT_TRUE(saveUserVirtualZudSettings(settings));
    }
    qputenv("VURI_EMULATED_MACOS", c.macos);
    QString reply;
    EXPECT_TRUE(agent.setVDeviceDriver(c.type, c.enable, &reply));
    EXPECT_EQ(reply, c.reply) << c.macos << " type " << c.type << " " << c.enable;
  }
  EXPECT_EQ(agent.getVcInstalled(), 15);
  const QVariantMap stored = loadUserVirtualZudSettings();
  EXPECT_TRUE(stored.value("virtual_installed").toBool());
  EXPECT_TRUE(stored.value("vcam_activate").toBool());
  EXPECT_TRUE(stored.value("vaudio_activate").toBool());
  QString untouched = "keep";
  EXPECT_FALSE(agent.setVDeviceDriver(2, true, &untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST_F(Settings, AVirtualDeviceSwitchThatCannotStoreItsChoiceFails) {
  const QString path = userVirtualZudSettingsPath();
  qputenv("VURI_EMULATED_MACOS", "12.6");
  core.answer(ZudAgent::CMD_GET_VC_INSTALLED, "15");
  // The settings file's path taken by a folder; a file that cannot be read,
  // whose keys a write would drop.
  for (const bool folder : {true, false}) {
    QFile::remove(path);
    if (folder) {
      ASSERT_TRUE(QDir().mkpath(path));
    } else {
      QFile damaged(path);
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
      damaged.write("<plist><dict><key>language</key>");
    }
    for (const int type : {0, 1}) {
      QString reply;
      EXPECT_FALSE(agent.setVDeviceDriver(type, true, &reply)) << folder << type;
      EXPECT_EQ(reply, "FAIL") << folder << type;
      EXPECT_FALSE(agent.setVDeviceDriver(type, false, nullptr)) << folder << type;
    }
    if (folder) {
      EXPECT_TRUE(QFileInfo(path).isDir());
      ASSERT_TRUE(QDir(path).removeRecursively());
    } else {
      QFile damaged(path);
      ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
      EXPECT_EQ(damaged.readAll(), "<plist><dict><key>language</key>");
    }
  }
  QFile::remove(path); // the damaged file was this test's own
  // Nothing changed, so the core is not asked for a new state.
  EXPECT_TRUE(core.argsOf(ZudAgent::CMD_GET_VC_INSTALLED).isEmpty());
}

TEST_F(Settings, NetworkDevicesAreKeptOncePerAddress) {
  agent.onIpDeviceFound({"CamA", "PTZ", "10.0.0.20"});
  agent.onIpDeviceFound({"CamB", "PTZ", "10.0.0.20"});
  agent.onIpDeviceFound({"CamC", "Bar", "10.0.0.21"});
  agent.lockIpDeviceList();
  const QList<IpDeviceInfo> devices = agent.ipDeviceList();
  agent.unlockIpDeviceList();
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices.first().modelName, "CamA");
  agent.beginIpDeviceScan("PTZ");
  agent.lockIpDeviceList();
  EXPECT_TRUE(agent.ipDeviceList().isEmpty());
  agent.unlockIpDeviceList();
}

} // namespace
