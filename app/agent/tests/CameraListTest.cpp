// The camera list cache, its change signals and the firmware-update
// progress and status.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "AgentConfig.h"
#include "FakeCore.h"
#include "TestSupport.h"
#include "ZudAgent.h"

namespace {

class CameraList : public ::testing::Test {
protected:
  void refresh(const QString &text) { agent.receiveCmdFromManager(ZudAgent::CMD_GET_ALLCAM_INFO, text); }
  ZudAgent agent{AgentPorts{0, 0}};
  FakeCore core{&agent};
};

TEST_F(CameraList, ParsesSixteenFieldsPerCamera) {
  struct Case {
    QString text;
    int cameras;
  };
  const QString two = cameraText("a", "RH61 Pro") + "," + cameraText("b", "TL46+");
  const Case cases[] = {{two, 2}, {two.left(two.lastIndexOf(',')), 1}, {"", 0},
                        {cameraText("c", "") + "," + cameraText("d", "X"), 1}};
  for (const Case &c : cases) {
    refresh(c.text);
    EXPECT_EQ(agent.cameraList().size(), c.cameras) << c.text.toStdString();
  }
  refresh(cameraText("busy", "RH21 Content Camera", "BUSY"));
  ASSERT_EQ(agent.cameraList().size(), 1);
  EXPECT_EQ(agent.cameraList().first().Status, "Used");
  EXPECT_EQ(agent.cameraList().first().IpAddress, "10.0.0.5");
  EXPECT_EQ(agent.toApiCameraName("busy"), "RH21CT");
  refresh(two);
  EXPECT_EQ(agent.toApiCameraName("b"), "TL46PLUS");
  EXPECT_EQ(agent.toApiCameraName("a"), "RH61PRO");
  EXPECT_EQ(agent.toApiCameraName("nope"), "");
}

TEST_F(CameraList, StartUpAndLaterChangesAreAnnounced) {
  const QString two = cameraText("a", "RH61") + "," + cameraText("b", "RH62");
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, two);
  core.answer(ZudAgent::CMD_GET_APP_INFO, "2.0");
  core.answer(ZudAgent::CMD_GET_VC_INSTALLED, "9");
  QSignalSpy first(&agent, &ZudAgent::firstInfoCompleted);
  QSignalSpy changed(&agent, &ZudAgent::deviceChanged);
  agent.onFirstInfo();
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(agent.getCurrentUvcId(), "a");
  EXPECT_EQ(agent.getAppInfo(), "2.0");
  EXPECT_EQ(agent.getVcInstalled(), 9);
  refresh(two);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(agent.takeHttpDeviceChanged());
  refresh(two);
  EXPECT_EQ(changed.count(), 1);
  refresh(cameraText("b", "RH62"));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(agent.getCurrentUvcId(), "b") << "a single camera is always current";
  EXPECT_TRUE(agent.takeHttpDeviceChanged());
  EXPECT_FALSE(agent.takeHttpDeviceChanged());
  EXPECT_EQ(first.count(), 1);
}

TEST_F(CameraList, EmptyListIsNotAnnouncedWhileTheApplicationUpdates) {
  const QString one = cameraText("a", "RH61");
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, one);
  agent.onFirstInfo();
  refresh(one);
  QSignalSpy changed(&agent, &ZudAgent::deviceChanged);
  agent.setAppUpdateRunning(true);
  refresh("");
  EXPECT_EQ(changed.count(), 0) << "cameras closed by the update stay unannounced";
  EXPECT_TRUE(agent.takeHttpDeviceChanged()) << "the local page still learns of it";
  refresh(one);
  EXPECT_EQ(changed.count(), 1) << "a camera that comes back is announced";
  agent.setAppUpdateRunning(false);
  refresh("");
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(CameraList, PlugEventRefreshesAndFlagsTheChange) {
  core.answer(ZudAgent::CMD_GET_ALLCAM_INFO, cameraText("a", "RH61"));
  agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_ZUD_STAT_EVENT, "");
  EXPECT_EQ(agent.cameraList().size(), 1);
  EXPECT_TRUE(agent.takeHttpDeviceChanged());
}

class FirmwareUpdate : public CameraList {
protected:
  void SetUp() override {
    core.answer(ZudAgent::CMD_GET_ZUD_UPDATE_PROPORTION, ",20,40,40");
    refresh(cameraText("cam", "RH61"));
  }
  int progress() { return agent.cameraList().first().Progress; }
  QJsonObject status(bool halm = false) {
    const QString text = halm ? agent.getHalmFwUpdateStatus() : agent.getFwUpdateStatus();
    return QJsonDocument::fromJson(text.toUtf8()).object();
  }
};

TEST_F(FirmwareUpdate, ProgressFollowsPhasesWithAHighWaterMark) {
  ASSERT_EQ(agent.runZudFwUpdate("cam", "", false), "OK");
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_ZUD_UPDATE), QStringList{"cam,"});
  struct Step {
    const char *report;
    int progress;
    const char *status;
  };
  // However an update ends, the camera is no longer listed as updating.
  const Step steps[] = {{"DOWNLOADING,50", 11, "Updating"}, {"UPLOADING,50", 51, "Updating"},
                        {"UPDATING,50", 51, "Updating"},    {"UPLOADING,10", 51, "Updating"},
                        {"WRITE_FAILED", -6, "Ready"},      {"UPDATING,60", 51, "Updating"},
                        {"DOWNLOAD_FAILED", -5, "Ready"},   {"UPLOADING,20", 51, "Updating"},
                        {"CANT_DOWNGRADE", -4, "Ready"},    {"FAILED", -2, "Ready"}};
  for (const Step &s : steps) {
    agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, s.report);
    EXPECT_EQ(progress(), s.progress) << s.report;
    EXPECT_EQ(agent.cameraList().first().Status, s.status) << s.report;
  }
}

TEST_F(FirmwareUpdate, StatusTablesForTheWebPageAndTheCentralManager) {
  ASSERT_EQ(agent.runZudFwUpdate("cam", "", false), "OK");
  agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "BUSY");
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "UPLOADING,70");
  EXPECT_EQ(status().value("Status").toString(), "Updating");
  EXPECT_EQ(status().value("Progress").toInt(), 57);
  EXPECT_EQ(status(true).value("Status").toString(), "UPDATING");
  // Every phase done is not done yet: the camera still has to come back.
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "DOWNLOADING,100");
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "UPDATING,100");
  EXPECT_EQ(status().value("Status").toString(), "Updating");
  EXPECT_EQ(status().value("Progress").toInt(), 99);
  EXPECT_EQ(status(true).value("Status").toString(), "UPDATING");
  // The core says it is ready just before its final word: still no word.
  agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "READY");
  EXPECT_EQ(status().value("Status").toString(), "Updating");
  EXPECT_EQ(status(true).value("Status").toString(), "UPDATING");
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "SUCCESS");
  EXPECT_EQ(status().value("Status").toString(), "Success");
  EXPECT_EQ(status(true).value("Status").toString(), "ISP_DONE");
  EXPECT_EQ(status(true).value("Progress").toInt(), 100);
  refresh("");
  EXPECT_EQ(status().value("Status").toString(), "Fail") << "the camera left the list";
}

TEST_F(FirmwareUpdate, AFailureReadsFailNeverSuccess) {
  ASSERT_EQ(agent.runZudFwUpdate("cam", "", false), "OK");
  agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "BUSY");
  for (const char *report : {"DOWNLOADING,100", "UPLOADING,100", "UPDATING,100"}) {
    agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, report);
    EXPECT_EQ(status().value("Status").toString(), "Updating") << report;
    EXPECT_EQ(status(true).value("Status").toString(), "UPDATING") << report;
  }
  // While it runs, a camera that restarts leaves the list for a while.
  refresh("");
  EXPECT_EQ(status().value("Status").toString(), "Updating");
  EXPECT_EQ(status().value("Progress").toInt(), 99);
  refresh(cameraText("cam", "RH61"));
  agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "READY");
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "FAILED");
  EXPECT_EQ(status().value("Status").toString(), "Fail");
  EXPECT_EQ(status(true).value("Status").toString(), "ERROR_FAILED");
  // The camera restarts once more and comes back while the core is idle.
  refresh("");
  refresh(cameraText("cam", "RH61"));
  EXPECT_EQ(status().value("Status").toString(), "Fail");
}

// The core's final word can come while the restarting camera is out of the
// list: the camera's record tells that word once it is back.
TEST_F(FirmwareUpdate, AFinalWordWhileTheCameraIsAwayHolds) {
  const struct {
    const char *report, *status;
  } cases[] = {{"SUCCESS", "Success"}, {"FAILED", "Fail"}, {"WRITE_FAILED", "WriteFailed"}};
  for (const auto &c : cases) {
    refresh(cameraText("cam", "RH61"));
    ASSERT_EQ(agent.runZudFwUpdate("cam", "", false), "OK");
    agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "BUSY");
    agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "UPDATING,60");
    refresh("");
    agent.receiveCmdFromManager(ZudAgent::CMD_NOTE_APP_STAT, "READY");
    agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, c.report);
    refresh(cameraText("cam", "RH61"));
    EXPECT_EQ(status().value("Status").toString(), c.status) << c.report;
    refresh("");
  }
}

TEST_F(FirmwareUpdate, RefusedStarts) {
  EXPECT_EQ(agent.runZudFwUpdate("other", "", false), "ERROR_DEVID");
  EXPECT_EQ(agent.runZudFwUpdate("cam", "FILE:/etc/passwd", false), "FAILED") << "only uploaded files";
  EXPECT_EQ(agent.runZudFwUpdate("cam", "fw/cam.bin", false), "FAILED") << "no download host known";
  agent.setFwDownloadHost("dl.example");
  EXPECT_EQ(agent.runZudFwUpdate("cam", "fw/cam.bin", false), "OK");
  EXPECT_EQ(core.argsOf(ZudAgent::CMD_RUN_ZUD_UPDATE), QStringList{"cam,https://dl.example/fw/cam.bin"});
  core.answer(ZudAgent::CMD_GET_ZUD_UPDATE_PROPORTION, "FAIL");
  QSignalSpy failed(&agent, &ZudAgent::updateZudFwFailed);
  EXPECT_EQ(agent.runZudFwUpdate("cam", "", false), "FAILED");
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(progress(), -2);
}

TEST_F(FirmwareUpdate, AnUploadedFileIsAccepted) {
  QDir().mkpath(ZudAgent::firmwareUploadFolder());
  QFile file(ZudAgent::firmwareUploadFolder() + "fw.bin");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(agent.runZudFwUpdate("cam", "FILE:" + file.fileName(), false), "OK");
  const QString sent = core.argsOf(ZudAgent::CMD_RUN_ZUD_UPDATE).value(0);
  EXPECT_TRUE(sent.startsWith("cam,/") && sent.endsWith("/upload/fw.bin")) << sent.toStdString();
  // A local file has no download phase: the phase percent is reported.
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "UPLOADING,80");
  EXPECT_EQ(agent.getZudFwUpdateState(1, nullptr, nullptr, nullptr), 80);
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_ZUD_UPDATE, "UPDATING,10");
  EXPECT_EQ(agent.getZudFwUpdateState(1, nullptr, nullptr, nullptr), 10);
}

TEST_F(FirmwareUpdate, ACameraOfTheUpdaterLibraryThatLeftCountsAsWriteFailure) {
  refresh(cameraText("ravik", "QN7", "READY", 1, 1, "Ravik"));
  ASSERT_EQ(agent.runZudFwUpdate("ravik", "", false), "OK");
  EXPECT_EQ(agent.getZudFwUpdateState(0, nullptr, nullptr, nullptr), 0);
  refresh("");
  EXPECT_EQ(agent.getZudFwUpdateState(0, nullptr, nullptr, nullptr), -6);
  EXPECT_EQ(status().value("Status").toString(), "WriteFailed");
}

TEST(AppUpdate, MarkerAndProgress) {
  ZudAgent agent{AgentPorts{0, 0}};
  EXPECT_EQ(agent.runAppUpdate(), -1);
  agent.setAppUpdateCheckResult("2.0", "https://dl.example/app.tbz");
  EXPECT_EQ(agent.runAppUpdate(), 0);
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_APP_UPDATE, "DOWNLOADING,42");
  agent.receiveCmdFromManager(ZudAgent::CMD_REPT_APP_UPDATE, "UPDATING,10");
  EXPECT_EQ(QJsonDocument::fromJson(agent.getAppUpdateStatus().toUtf8()).object().value("Progress").toInt(), 42);
  // Starting the update is no update yet: only the installed package leaves
  // the marker that the next start reports.
  EXPECT_EQ(ZudAgent(AgentPorts{0, 0}).getListChangeState(), 0);
  QFile marker(appUpdatedMarkerPath());
  QDir().mkpath(QFileInfo(marker).path());
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  ZudAgent restarted{AgentPorts{0, 0}};
  EXPECT_EQ(restarted.getListChangeState(), 1);
  EXPECT_EQ(restarted.getListChangeState(), 0);
}

} // namespace
