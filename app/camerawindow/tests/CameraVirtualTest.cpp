// The virtual camera fed from a network camera: the window's stream slots
// hand a tested address to the master camera's virtual-camera path (the
// shared settings the RTSP assistant reads); the network camera's address
// dialog.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "IfIniSettings.h"
#include "PropertyList.h"
#include "UiCamera.h"
#include "UiSettingForm.h"
#include "UiVStreamDialog.h"
#include "VirtualZudSettings.h"
#include "ZudAgent.h"
#include "qtwait.h"
#include "testenv.h"

namespace {

QVariantMap director() {
  return vuri::sys::plist::load(sharedVirtualZudSettingsPath())
      .value("smart_director_setting")
      .toMap();
}

// The simulated cameras and the agent, once per process.
void installWorld() {
  static bool installed = false;
  if (installed)
    return;
  QString error;
  ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error)) << error.toStdString();
  new ZudAgent(AgentPorts{0, 0});
  installed = true;
}

// Starts the RTSP test server; its port, or empty when it did not come up.
QString startRtspServer(QProcess &server) {
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start("/usr/bin/python3", {RTSP_TEST_SERVER, "320", "240"});
  QString line;
  if (!vuritest::waitFor([&] {
        if (server.canReadLine())
          line = QString::fromUtf8(server.readLine());
        return line.startsWith("PORT ");
      }))
    return QString();
  return line.mid(5).trimmed();
}

} // namespace

TEST(CameraVirtual, StreamHostIsALiteralAddressRightAfterTheSlashes) {
  const struct {
    const char *url;
    const char *host;
  } cases[] = {{"rtsp://192.168.1.20/live_st1", "192.168.1.20"},
               {"rtsp://fe80::1/live_st1", "fe80::1"},
               {"rtsp://admin:pw@192.168.1.20/live_st1", ""},
               {"rtsp://192.168.1.20:554/live_st1", ""},
               {"rtsp://camera.local/live_st1", ""},
               {"", ""},
               {"/live_st1", ""},
               {"rtsp:", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(UiCamera::parseStreamHost(c.url), c.host) << c.url;
}

TEST(CameraVirtual, ATestedNetworkStreamBecomesTheVirtualCamerasSourceUntilStopped) {
  VURI_REQUIRE_NETNS();
  installWorld();
  UiCamera window(nullptr, true);
  vuritest::waitFor([&] { return window.devices().size() == 2; }, 30000);

  QProcess server;
  const QString port = startRtspServer(server);
  ASSERT_FALSE(port.isEmpty());
  const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(port);

  // Nothing listens there: the test's error comes back and nothing starts.
  EXPECT_NE(window.startVirtualCamera("rtsp://127.0.0.1:1/live_st1", true), 0);
  EXPECT_FALSE(director().value("smart_director_enable").toBool());
  window.startVirtualCamera("", false);

  EXPECT_EQ(window.startVirtualCamera(url, true), 0);
  EXPECT_TRUE(window.isVirtualCameraOn());
  EXPECT_TRUE(director().value("smart_director_enable").toBool());
  EXPECT_EQ(director().value("smart_director_type_sequence").toStringList(), QStringList{url});

  // Only the speakerphone's virtual speaker stops: the stream stays.
  EXPECT_EQ(window.startVirtualCamera("ZIVU81", false), 0);
  EXPECT_TRUE(director().value("smart_director_enable").toBool());

  EXPECT_EQ(window.startVirtualCamera("", false), 0);
  EXPECT_FALSE(window.isVirtualCameraOn());
  EXPECT_FALSE(director().value("smart_director_enable").toBool());
  EXPECT_TRUE(director().value("smart_director_type_sequence").toStringList().isEmpty());
  server.kill();
  server.waitForFinished(30000);
}

TEST(CameraVirtual, TheAddressDialogBuildsStoresAndReadsBackTheCameraAddress) {
  {
    UiVStreamDialog dialog;
    QSignalSpy chosen(&dialog, &UiVStreamDialog::setStreamURL);
    dialog.ipLineEdit->setText("192.168.1.20");
    dialog.accountLineEdit->setText("admin");
    dialog.on_okButton_clicked();
    ASSERT_EQ(chosen.count(), 1);
    // An empty password leaves the colon right before the "@".
    EXPECT_EQ(chosen.at(0).at(0).toString(), "rtsp://admin:@192.168.1.20/live_st1");
    EXPECT_FALSE(chosen.at(0).at(1).toBool());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.passwdLineEdit->echoMode(), QLineEdit::Password);
  }
  {
    UiVStreamDialog dialog;
    EXPECT_EQ(dialog.ipLineEdit->text(), "192.168.1.20");
    EXPECT_EQ(dialog.accountLineEdit->text(), "admin");
    dialog.passwdLineEdit->setText("s3cret");
    dialog.on_okButton_clicked();
  }
  // The password never lies in the settings file in clear.
  IfIniSettings settings;
  EXPECT_FALSE(settings.value("voda_setting_info", "SETTING", "vStreamPath").toString().contains("s3cret"));
  {
    UiVStreamDialog dialog;
    EXPECT_EQ(dialog.passwdLineEdit->text(), "s3cret");
    dialog.accountLineEdit->clear();
    QSignalSpy chosen(&dialog, &UiVStreamDialog::setStreamURL);
    dialog.on_okButton_clicked();
    EXPECT_EQ(chosen.at(0).at(0).toString(), "rtsp://192.168.1.20/live_st1");
    dialog.ipLineEdit->setText("10.0.0.1");
    dialog.on_cancelButton_clicked();
  }
  UiVStreamDialog dialog;
  EXPECT_EQ(dialog.ipLineEdit->text(), "192.168.1.20");
  EXPECT_TRUE(dialog.accountLineEdit->text().isEmpty());
}

TEST(CameraVirtual, TheSettingsPagesVirtualStreamRowSwitchesThePreviewSourceThroughTheAddressDialog) {
  VURI_REQUIRE_NETNS();
  installWorld();
  UiCamera window(nullptr, true);
  ASSERT_TRUE(vuritest::waitFor([&] { return window.devices().size() == 2; }, 30000));
  QProcess server;
  const QString port = startRtspServer(server);
  ASSERT_FALSE(port.isEmpty());

  auto *page = window.findChild<UiSettingForm *>();
  ASSERT_NE(page, nullptr);
  auto *row = page->findChild<QComboBox *>("vStreamCombo");
  UiVStreamDialog *dialog = page->streamDialog();
  ASSERT_NE(row, nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isVisible());

  const auto choose = [&](const QString &address) {
    row->setCurrentIndex(1);
    EXPECT_TRUE(dialog->isVisible()) << "\"On\" asks for the network camera";
    dialog->ipLineEdit->setText(address);
    dialog->accountLineEdit->clear();
    dialog->okButton->click();
    EXPECT_FALSE(dialog->isVisible());
  };

  // Nobody serves there: the USB preview stays the source.
  choose("127.0.0.1:1");
  EXPECT_FALSE(window.isVirtualCameraOn());
  EXPECT_FALSE(director().value("smart_director_enable").toBool());
  row->setCurrentIndex(0);

  choose("127.0.0.1:" + port);
  EXPECT_TRUE(window.isVirtualCameraOn());
  EXPECT_TRUE(director().value("smart_director_enable").toBool());
  EXPECT_EQ(director().value("smart_director_type_sequence").toStringList(),
            QStringList{QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(port)});

  // "Off" gives the preview back to the USB camera.
  row->setCurrentIndex(0);
  EXPECT_FALSE(window.isVirtualCameraOn());
  EXPECT_FALSE(director().value("smart_director_enable").toBool());
  EXPECT_FALSE(dialog->isVisible());
  server.kill();
  server.waitForFinished(30000);
}

// Stream 0 of the camera ran before the network stream became the picture
// source: its stop, answered OK, ends the camera's capture.
TEST(CameraVirtual, AStopOfStreamZeroEndsItsCaptureWhileTheNetworkStreamRuns) {
  VURI_REQUIRE_NETNS();
  installWorld();
  auto *sim = dynamic_cast<vuridev::sim::SimBackend *>(&vuridev::deviceBackend());
  ASSERT_TRUE(sim);
  UiCamera window(nullptr, true);
  ASSERT_TRUE(vuritest::waitFor([&] { return window.devices().size() == 2; }, 30000));
  QProcess server;
  const QString port = startRtspServer(server);
  ASSERT_FALSE(port.isEmpty());

  const QString camera = QStringLiteral("2311010001");
  ASSERT_TRUE(window.startVideo(camera, 30, true, 1280, 720, 0));
  ASSERT_TRUE(vuritest::waitFor([&] { return sim->runningCaptureSessions("ptz-camera") == 1; }, 30000));
  ASSERT_EQ(window.startVirtualCamera(QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(port), true), 0);
  EXPECT_TRUE(window.startVideo(camera, 0, false, 0, 0, 0));
  EXPECT_TRUE(vuritest::waitFor([&] { return sim->runningCaptureSessions("ptz-camera") == 0; }, 30000))
      << "still captured " << sim->runningCaptureSessions("ptz-camera") << " times";
  EXPECT_TRUE(window.isVirtualCameraOn()) << "the network stream goes on";

  EXPECT_EQ(window.startVirtualCamera("", false), 0);
  server.kill();
  server.waitForFinished(30000);
}
