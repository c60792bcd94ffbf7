// The link commands over the simulated sample devices: link records stored,
// listed, changed and reset through the executor, the checks a record must
// pass, the linked microphones' state, and the calibration request's move.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>

#include "CoreWorld.h"
#include "DBTool.h"
#include "PTZLink.h"

namespace {

const QString sn = QString::fromLatin1(CoreWorld::kCameraSerial);

QJsonObject shureLink(const QString &id) {
  return QJsonObject{{"ID", id},
                     {"CameraID", sn},
                     {"LinkName", "Ceiling"},
                     {"MicrophoneModel", "Shure (MXA310/710/910)"},
                     {"LinkType", "USB"},
                     {"CameraIP", "192.168.1.168"},
                     {"CameraAccount", "admin"},
                     {"CameraPassword", "s3cret"},
                     // A closed port on loopback: the link's connection fails quietly.
                     {"MicrophoneIP", "127.0.0.1:9"},
                     {"PresetTriggerTime", 2},
                     {"ReturnToPreset0Time", 15},
                     {"PresetBindingChannel1", 4},
                     {"PresetBindingChannel2", 6},
                     {"PresetBindingChannel4", 1},
                     {"LinkEnable", 1}};
}

QString json(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QJsonObject listed(CoreWorld &w, const QString &cameraId) {
  return QJsonDocument::fromJson(w.ask(ZudAgent::CMD_GET_PTZLINK, cameraId).toUtf8()).object();
}

class LinkCommands : public ::testing::Test {
protected:
  void SetUp() override {
    // The store lives in a folder the program creates at start.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vuri/Vuri_Voda");
    w.run(ZudAgent::CMD_RESET_PTZLINK, sn);
  }
  void TearDown() override { w.run(ZudAgent::CMD_RESET_PTZLINK, sn); }
  CoreWorld &w = CoreWorld::get();
};

TEST_F(LinkCommands, RecordsRoundTripWithTheirPasswordMasked) {
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_PTZLINK, sn), "{}");
  QJsonObject second = shureLink("B");
  second.remove("PresetBindingChannel2");
  EXPECT_TRUE(w.run(ZudAgent::CMD_SET_ADD_PTZLINK, json(shureLink("A"))).isEmpty()) << "801 answers nothing";
  w.run(ZudAgent::CMD_SET_ADD_PTZLINK, json(second));

  const QJsonObject all = listed(w, sn);
  ASSERT_EQ(all.keys(), QStringList({"A", "B"}));
  const QJsonObject a = all.value("A").toObject();
  QJsonObject expected = shureLink("A");
  expected.insert("CameraPassword", "********");
  for (const char *c : {"PresetBindingChannel3", "PresetBindingChannel5", "PresetBindingChannel6",
                           "PresetBindingChannel7", "PresetBindingChannel8"})
    expected.insert(c, 0);
  expected.insert("MicrophoneConnected", false);
  EXPECT_EQ(a, expected);
  EXPECT_EQ(all.value("B").toObject().value("PresetBindingChannel2").toInt(-1), 0) << "a missing binding is 0";
  EXPECT_EQ(listed(w, QString()).keys(), QStringList({"A", "B"})) << "an empty id lists every link";
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_PTZLINK, "NOSUCH"), "{}");
  EXPECT_EQ(DBTool::getInstance()->DBGetLinks(sn).first().CameraPassword, "s3cret") << "stored whole";

  // A record sent back as listed keeps its password.
  QJsonObject again = a;
  again.insert("ID", "A");
  w.run(ZudAgent::CMD_RESET_PTZLINK, sn);
  w.run(ZudAgent::CMD_SET_ADD_PTZLINK, json(shureLink("A")));
  w.run(ZudAgent::CMD_SET_ADD_PTZLINK, json(again));
  const QList<Link> stored = DBTool::getInstance()->DBGetLinks(sn);
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored.last().CameraPassword, "s3cret");

  // One column: the times change on every link of the camera, the others on one.
  w.run(ZudAgent::CMD_SET_ADD_PTZLINK, json(shureLink("C")));
  w.run(ZudAgent::CMD_SET_UPDATE_PTZLINK, "C," + sn + ",PresetTriggerTime,4");
  w.run(ZudAgent::CMD_SET_UPDATE_PTZLINK, "C," + sn + ",PresetBindingChannel8,9");
  for (const Link &link : DBTool::getInstance()->DBGetLinks(sn)) {
    EXPECT_EQ(link.PresetTriggerTime, 4) << link.ID.toStdString();
    EXPECT_EQ(link.Presets.value(7), link.ID == "C" ? 9 : 0) << link.ID.toStdString();
  }
  EXPECT_EQ(w.ask(ZudAgent::CMD_RESET_PTZLINK, sn), "SUCCESS");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_PTZLINK, sn), "{}");
}

TEST_F(LinkCommands, RecordsAndColumnsThatFailTheChecksAreNotStored) {
  struct Bad {
    const char *key;
    QJsonValue value;
  };
  const Bad bad[] = {{"ID", ""},
                     {"ID", "A,B"},
                     {"CameraID", ""},
                     {"MicrophoneModel", "Shure'; DROP TABLE Link;--"},
                     {"LinkType", "TCP"},
                     {"MicrophoneIP", ""},
                     {"MicrophoneIP", "10.0.0.1; reboot"},
                     {"MicrophoneIP", "10.0.0.1:70000"},
                     {"CameraIP", "http://10.0.0.1/"},
                     {"PresetTriggerTime", 6},
                     {"PresetTriggerTime", 1.5},
                     {"ReturnToPreset0Time", -1},
                     {"PresetBindingChannel3", 256},
                     {"LinkEnable", 2},
                     {"LinkName", QString(300, 'n')}};
  for (const Bad &b : bad) {
    QJsonObject record = shureLink("X");
    record.insert(b.key, b.value);
    w.run(ZudAgent::CMD_SET_ADD_PTZLINK, json(record));
    EXPECT_EQ(w.ask(ZudAgent::CMD_GET_PTZLINK, QString()), "{}") << b.key << " " << json(record).toStdString();
  }
  w.run(ZudAgent::CMD_SET_ADD_PTZLINK, "[1,2]");
  w.run(ZudAgent::CMD_SET_ADD_PTZLINK, "not json");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_PTZLINK, QString()), "{}");

  w.run(ZudAgent::CMD_SET_ADD_PTZLINK, json(shureLink("A")));
  for (const char *change : {",PresetTriggerTime,9", ",LinkEnable,yes", ",MicrophoneModel,Other",
                                ",NoSuchColumn,1", ",CameraPassword,********", ",ID,"})
    w.run(ZudAgent::CMD_SET_UPDATE_PTZLINK, "A," + sn + QString::fromLatin1(change));
  const Link kept = DBTool::getInstance()->DBGetLinks(sn).value(0);
  EXPECT_EQ(kept.ID, "A");
  EXPECT_EQ(kept.PresetTriggerTime, 2);
  EXPECT_EQ(kept.LinkEnable, 1);
  EXPECT_EQ(kept.MicrophoneModel, "Shure (MXA310/710/910)");
  EXPECT_EQ(kept.CameraPassword, "s3cret");
}

TEST_F(LinkCommands, NamesReloadsAndTheEngineSettings) {
  w.run(ZudAgent::CMD_SET_ZUD_NAME, sn + ",Front, left");
  EXPECT_EQ(DBTool::getInstance()->DBGetCameraName(sn), "Front") << "a name ends at its first comma";

  QSignalSpy reloads(w.camera->executor(), &UiCMSManager::ReloadPTZLink);
  const struct {
    QString args;
    QString id;
    bool changeDual;
  } cases[] = {{sn + ",1", sn, true}, {sn + ",0", sn + ",0", false}, {sn, sn, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(w.ask(ZudAgent::CMD_RELOAD_PTZLINK, c.args), "SUCCESS");
    ASSERT_FALSE(reloads.isEmpty());
    const QList<QVariant> got = reloads.takeLast();
    EXPECT_EQ(got[0].toString(), c.id);
    EXPECT_EQ(got[1].toBool(), c.changeDual);
  }

  PTZLink *engine = PTZLink::getInstance();
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_CAMERACALIBRATING, "True"), "SUCCESS");
  EXPECT_EQ(engine->cameraCalibratingText(), "True");
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_CAMERACALIBRATING, "false"), "SUCCESS");
  EXPECT_EQ(w.ask(ZudAgent::CMD_SET_DIFFTALKERTHRESHOLD, "30,40,50"), "SUCCESS");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_MICROPHONE_VOICEPOSITION, QString()), " 0 0 0");
}

TEST_F(LinkCommands, MicrophoneStatusAndChannelInformation) {
  // A microphone on the device itself: its options say connected, voice from 3.
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_MICROPHONE_STATUS, sn + ",0,,1,"), "1 0 0 1 0 0 0 0 0");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_MICROPHONE_STATUS, "NOSUCH,0,,1,"), "0 0 0 0 0 0 0 0 0")
      << "a device that cannot be asked is no connected microphone";
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_MICROPHONE_STATUS, sn + ",0,10.9.9.9,0,BMA360"), "0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_MICROPHONE_CHANNELINFO, sn + ",0,10.9.9.9,1"), "");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_MICROPHONE_CHANNELINFO, sn + ",0,10.9.9.9,0"), QString(15, ' '))
      << "sixteen empty entries for a microphone the engine does not know";
}

TEST_F(LinkCommands, CalibrationRequestPointsTheCamera) {
  const struct {
    QString position; // x, y, z, pan origin, upside down
    QString ptz;      // pan, tilt as read back
  } cases[] = {
      {"1000,0,0,0,0", "90,0"},   {"866,-500,0,0,0", "120,0"}, {"0,1000,0,0,0", "0,0"},
      {"-1000,0,0,0,0", "-90,0"}, {"0,0,1000,0,0", "90,90"},   {"0,0,1000,0,1", "-90,-29"},
      {"1000,0,-1000,0,1", "-90,45"}, {"0,1000,0,90,0", "90,0"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(w.ask(ZudAgent::CMD_GET_CALIBRATION_RESULT, sn + "," + c.position + ",GoPTZ"), "");
    const QString read = w.ask(ZudAgent::CMD_GET_ZUD_PTZ_VALUE, sn);
    EXPECT_EQ(read.section(',', 1, 2), c.ptz) << c.position.toStdString();
  }
  EXPECT_TRUE(w.run(ZudAgent::CMD_GET_CALIBRATION_RESULT, sn + ",1,0,0,0,0,goptz").isEmpty());
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_CALIBRATION_RESULT, "NOSUCH,1000,0,0,0,0,GoPTZ"), "");
  const QString picture = w.ask(ZudAgent::CMD_GET_CALIBRATION_RESULT, sn + ",0,0,0,0,0,CaptureImage");
  EXPECT_EQ(picture, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                         "/Vuri/Vuri_Voda/live.jpg");
}

TEST_F(LinkCommands, SpeakerphoneCalibrationStartsOnceAndStops) {
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SORNAC_RESULT, QString()), "FAIL");
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_SORNAC, QString()), "OK");
  EXPECT_EQ(w.ask(ZudAgent::CMD_START_SORNAC, QString()), "OK");
  EXPECT_TRUE(w.camera->isZivuACRunning());
  EXPECT_TRUE(w.run(ZudAgent::CMD_SET_SORNAC_SIDE, "2").isEmpty());
  EXPECT_EQ(w.ask(ZudAgent::CMD_STOP_SORNAC, QString()), "OK");
  EXPECT_FALSE(w.camera->isZivuACRunning());
#endif
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SORNAC_STATUS, QString()), "FAIL");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SORNAC_ZIVU_EDGE, QString()), "FAIL");
  EXPECT_EQ(w.ask(ZudAgent::CMD_GET_SORNAC_RESULT, QString()), "FAIL");
}

} // namespace
