// The developer window over a simulated camera and the real calibration
// service: its move buttons reach the camera (the device journal shows the
// transfers), its service section shows the registry's state, its controls
// keep their rules, and the calibration debug panel's full check runs
// against the service program.

#include "TestFeaturePages.h"
#include "TestFeatureViewController.h"
#include "VuriACDebugPanel.h"
#include "VuriACDebugRunner.h"

#include "IfStream.h"
#include "ServiceWorld.h"
#include "ServiceRegistry.h"
#include "TestStorage.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "XvfbServer.h"
#include "qtwait.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using vuri::sys::ServiceRegistry;
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

namespace {

using vuritest::waitFor;

QString journalPath() { return QDir::home().filePath(QStringLiteral("devices.journal")); }

QStringList journalLines(const QString &contains) {
  QFile file(journalPath());
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(contains);
}

template <typename T> T *findWithText(QWidget *root, const QString &text, int nth = 0) {
  for (T *widget : root->findChildren<T *>()) {
    if (widget->text() == text && nth-- == 0)
      return widget;
  }
  return nullptr;
}

QLabel *labelStartingWith(QWidget *root, const QString &start) {
  for (QLabel *label : root->findChildren<QLabel *>()) {
    if (label->text().startsWith(start))
      return label;
  }
  return nullptr;
}

class TestWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    qputenv("VURI_DEVICE_JOURNAL", journalPath().toLocal8Bit());
    QString error;
    ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error)) << error.toStdString();
    UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(waitFor([&] { return !master->getDeviceList().isEmpty(); }, 30000));
    stream = new IfStream(nullptr, UVCZudManager::MasterIndex, 0);
    stream->setDevice(master->getDeviceList().first().uniqueId, UVCZudManager::MasterIndex, 0);
  }
  static inline IfStream *stream = nullptr;
  TestFeatureViewController *window = TestFeatureViewController::shared();
};

// The page shows the handed-over session's live picture: it follows the
// camera as it pans.
TEST_F(TestWindow, AStartedCaptureSessionIsShownLiveOnTheUsbStreamPage) {
  UVCZud *master = UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  USBStreamViewController *page = window->usbStreamPage();
  ASSERT_NE(page, nullptr);
  const int before = page->previewCount();
  window->setZudId(-1);
  master->stopVideoStream();
  master->setProperty(UVCZudProperty_Pan, -170, false);
  ASSERT_EQ(master->startVideoStream(0, 1920, 1080), 0);
  ASSERT_TRUE(waitFor([&] { return page->previewCount() == before + 1; }, 30000));
  EXPECT_EQ(window->zudIdValue(), UVCZudManager::MasterIndex);
  CapturePreviewLayer *layer = page->previewLayer();
  EXPECT_EQ(layer->geometry(), page->rect());
  ASSERT_TRUE(waitFor([&] { return !layer->picture().isNull(); }, 30000));
  const QImage left = page->grab().toImage();

  master->setProperty(UVCZudProperty_Pan, 170, false);
  EXPECT_TRUE(waitFor([&] { return page->grab().toImage() != left; }, 30000));
  master->stopVideoStream();
}

// The virtual display page shows the captured display while started, and
// nothing once stopped.
TEST_F(TestWindow, TheVirtualDisplayPageShowsTheCapturedDisplay) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
  VirtualDisplayViewController *page = window->virtualDisplayPage();
  ASSERT_NE(page, nullptr);
  page->resize(480, 300);
  page->start();
  EXPECT_TRUE(page->isCapturing());
  EXPECT_TRUE(waitFor([&] { return !page->shownPicture().isNull(); }, 30000));
  page->stop();
  EXPECT_FALSE(page->isCapturing());
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->shownPicture().isNull());
  qputenv("DISPLAY", display);
}

TEST_F(TestWindow, MoveButtonsDriveTheCameraWhileHeld) {
  window->setZudId(UVCZudManager::MasterIndex);
  QPushButton *left = findWithText<QPushButton>(window, QStringLiteral("Left"));
  ASSERT_NE(left, nullptr);
  // Pressed, the left move goes out; released, the stop.
  QTest::mousePress(left, Qt::LeftButton);
  ASSERT_TRUE(waitFor([] { return !journalLines(QStringLiteral("sel=27")).filter(QStringLiteral("data=ff010001")).isEmpty(); },
                      30000));
  EXPECT_TRUE(journalLines(QStringLiteral("sel=27")).filter(QStringLiteral("data=00010001")).isEmpty());
  QTest::mouseRelease(left, Qt::LeftButton);
  ASSERT_TRUE(waitFor([] { return !journalLines(QStringLiteral("sel=27")).filter(QStringLiteral("data=00010001")).isEmpty(); },
                      30000));
  const QStringList moves = journalLines(QStringLiteral("sel=27"));
  ASSERT_FALSE(moves.isEmpty());
  EXPECT_TRUE(moves.first().contains(QLatin1String("kind=uvc req=SET_CUR"))) << moves.first().toStdString();

  // The direction bytes of each button.
  const char *const bytes[] = {"00010101", "0001ff01", "ff010001", "01010001", "00010001"};
  for (int direction = 0; direction < 5; ++direction)
    EXPECT_EQ(TestFeatureViewController::moveBytes(direction).toHex(), QByteArray(bytes[direction]));
}

TEST_F(TestWindow, ServiceSectionsShowTheRegistrysState) {
  QLabel *helper = labelStartingWith(window, QStringLiteral("status: Empty"));
  ASSERT_NE(helper, nullptr) << "the helper's status before any registration";
  const QString label = QStringLiteral("com.Vuri.VirtualCamera.VuriXPCService");
  ServiceRegistry::setStatus(label, ServiceRegistry::RequiresApproval);
  // Waiting for approval: no new attempt, and the label says so.
  findWithText<QPushButton>(window, QStringLiteral("Register"), 0)->click();
  EXPECT_NE(labelStartingWith(window, QStringLiteral("Status: SMAppServiceStatusRequiresApproval, Error: None")), nullptr);
  EXPECT_EQ(ServiceRegistry::status(label), ServiceRegistry::RequiresApproval);
  ServiceRegistry::setStatus(label, ServiceRegistry::NotRegistered);
  findWithText<QPushButton>(window, QStringLiteral("Register"), 0)->click();
  EXPECT_NE(labelStartingWith(window, QStringLiteral("Status: SMAppServiceStatus")), nullptr);
  EXPECT_EQ(labelStartingWith(window, QStringLiteral("Status: SMAppServiceStatusRequiresApproval")), nullptr);

  // The helper's section shows its own registration.
  findWithText<QPushButton>(window, QStringLiteral("Register"), 1)->click();
  EXPECT_EQ(labelStartingWith(window, QStringLiteral("status: Empty")), nullptr);
  EXPECT_TRUE(helper->text().startsWith(QLatin1String("Status: SMAppServiceStatus"))) << helper->text().toStdString();
}

TEST_F(TestWindow, PermissionTextsAndTheFrameRateField) {
  const struct {
    int status;
    const char *camera, *microphone;
  } rows[] = {{0, "Video: AVAuthorizationStatusNotDetermined", "Audio: AVAuthorizationStatusNotDetermined"},
              {2, "Video: AVAuthorizationStatusDenied", "Audio: AVAuthorizationStatusDenied"},
              {3, "Video: AVAuthorizationStatusAuthorized", "Audio: AVAuthorizationStatusAuthorized"},
              {7, "", ""}};
  for (const auto &row : rows) {
    EXPECT_EQ(TestFeatureViewController::cameraAuthorizationText(row.status), QLatin1String(row.camera));
    EXPECT_EQ(TestFeatureViewController::microphoneAuthorizationText(row.status), QLatin1String(row.microphone));
  }

  QLineEdit *fps = nullptr;
  for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
    if (edit->placeholderText() == QStringLiteral("輸入數字 (1~60)"))
      fps = edit;
  }
  ASSERT_NE(fps, nullptr);
  window->show();
  fps->setFocus();
  fps->clear();
  QTest::keyClicks(fps, QStringLiteral("2a5"));
  EXPECT_EQ(fps->text(), QStringLiteral("25"));
  QTest::keyClick(fps, Qt::Key_Return);
  EXPECT_EQ(TestStorage::shared()->getStreamFps(), 25);
  fps->setText(QStringLiteral("75"));
  QTest::keyClick(fps, Qt::Key_Return);
  EXPECT_EQ(TestStorage::shared()->getStreamFps(), 25) << "an out-of-range rate is refused";
  window->hide();
}

TEST(CalibrationDebugPanel, FieldsKeepSignedPositionsAndDefaultCounts) {
  const struct {
    const char *text;
    long count, position;
  } rows[] = {{"3", 3, 3}, {"0", 5, 0}, {"-20", 5, -20}, {"abc", 5, 10}, {"", 5, 10}};
  for (const auto &row : rows) {
    EXPECT_EQ(VuriACDebugPanel::tovoacDebugIntegerFromField(row.text, 5), row.count) << row.text;
    EXPECT_EQ(VuriACDebugPanel::tovoacDebugSignedFromField(row.text, 10), row.position) << row.text;
  }
  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-13T10:10:00.000"), Qt::ISODateWithMs);
  const QString log = QStringLiteral("2026-12-13T10:00:00.000 old [VuriACApp] error\n"
                                     "2026-12-13T10:06:00.000 new [VuriACApp] error\n"
                                     "  continued\n"
                                     "2026-12-13T10:09:59.000 newest");
  EXPECT_EQ(VuriACDebugRunner::recentLogText(log, 5, now),
            QStringLiteral("2026-12-13T10:06:00.000 new [VuriACApp] error\n  continued\n2026-12-13T10:09:59.000 newest"));
}

// The service colours some of its log lines for a terminal; the panel shows
// their text.
TEST(CalibrationDebugPanel, ShowsTheServiceLogWithoutTerminalColours) {
  QWidget content;
  auto *column = new QVBoxLayout(&content);
  VuriACDebugPanel panel(0, 0);
  panel.addSection(column, &content);
  const QString log = QDir::home().filePath(QStringLiteral("VuriACAppLog_0.txt"));
  {
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() +
               " \x1b[91m[UiZivuACAutoManager] prepare PTZ reset command failed: camera=ZUD1\x1b[0m\n");
  }
  panel.runner()->serviceLogPath = log;
  panel.tovoacCollectLogs();
  ASSERT_TRUE(waitFor([&] { return panel.outputText().contains(QLatin1String("LOG_OK matchedLines=1")); }))
      << panel.outputText().toStdString();
  EXPECT_TRUE(panel.outputText().contains(QLatin1String(" [UiZivuACAutoManager] prepare PTZ reset command failed: "
                                                        "camera=ZUD1\n")))
      << panel.outputText().toStdString();
  EXPECT_FALSE(panel.outputText().contains(QChar(0x1b)));
}

// The program's web server as far as the runner needs it: "startacapp"
// starts the real calibration service over a simulated camera.
class ServiceLauncher : public QObject {
public:
  ServiceLauncher(const QString &worldPath, quint16 servicePort, quint16 mjpegPort)
      : worldPath(worldPath), servicePort(servicePort), mjpegPort(mjpegPort) {
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      QTcpSocket *socket = server.nextPendingConnection();
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        const QByteArray request = socket->readAll();
        bool ok = false;
        if (request.contains("action=startacapp") && service.state() == QProcess::NotRunning) {
          QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
          env.insert(QStringLiteral("VURI_DEVICE_SIM"), this->worldPath);
          service.setProcessEnvironment(env);
          service.setProcessChannelMode(QProcess::ForwardedChannels);
          const QString port = QString::number(this->servicePort);
          service.start(QStringLiteral(VURIACAPP_PATH),
                        {"--no-browser", "--qrnum", "5", "--http-port", port, "--mjpeg-base-port",
                         QString::number(this->mjpegPort)});
          // Answered once the service takes requests and has opened the
          // camera, so that a slow start on a loaded machine is no failure.
          ok = service.waitForStarted() && waitFor([port = this->servicePort] {
                 QTcpSocket probe;
                 probe.connectToHost(QHostAddress::LocalHost, port);
                 if (!probe.waitForConnected(500))
                   return false;
                 probe.write("GET /misc?action=getcameralist HTTP/1.1\r\n\r\n");
                 QByteArray reply;
                 while (probe.waitForReadyRead(3000))
                   reply += probe.readAll();
                 return reply.contains("\"CameraCount\":1");
               }, 120000);
        }
        const QByteArray body = ok ? R"({"Result":true,"Reason":"OK"})" : R"({"Result":false,"Reason":"FAIL"})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
      });
    });
  }
  ~ServiceLauncher() override {
    if (service.state() != QProcess::NotRunning) {
      service.kill();
      service.waitForFinished(30000);
    }
  }
  quint16 port() const { return server.serverPort(); }
  QProcess service;

private:
  QTcpServer server;
  QString worldPath;
  quint16 servicePort;
  quint16 mjpegPort;
};

TEST(CalibrationDebugPanel, FullCheckAgainstTheRealServiceEndsOk) {
  const QString worldPath = QDir::home().filePath(QStringLiteral("panel-world.json"));
  {
    QJsonObject camera = servicetest::cameraDevice(1, QStringLiteral("SN1"));
    camera.insert(QStringLiteral("formats"),
                  QJsonArray{QJsonObject{{"width", 1920}, {"height", 1080}, {"subtype", "dmb1"}, {"fps", 60}}});
    QFile file(worldPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson());
  }
  const quint16 servicePort = quint16(vuritest::reservePort());
  const quint16 mjpegPort = quint16(vuritest::reservePort());
  ASSERT_GT(servicePort, 0);
  ASSERT_GT(mjpegPort, 0);
  ServiceLauncher launcher(worldPath, servicePort, mjpegPort);

  QWidget content;
  auto *column = new QVBoxLayout(&content);
  VuriACDebugPanel panel(launcher.port(), servicePort);
  panel.addSection(column, &content);
  EXPECT_TRUE(panel.outputText().startsWith(QLatin1String("VuriACApp debug output")));
  QPushButton *run = findWithText<QPushButton>(&content, QStringLiteral("Run Full Check"));
  ASSERT_NE(run, nullptr);
  run->click();
  ASSERT_TRUE(waitFor([&] { return panel.outputText().contains(QLatin1String("END full VuriACApp check")); }, 240000))
      << panel.outputText().toStdString();
  const QString output = panel.outputText();
  EXPECT_TRUE(output.contains(QLatin1String("Run Full Check qr=5 zud=1")));
  EXPECT_TRUE(output.contains(QLatin1String("END full VuriACApp check OK"))) << output.toStdString();
  EXPECT_TRUE(output.contains(QLatin1String("STREAM_OK"))) << output.toStdString();
  // The service's own log file was read.
  EXPECT_TRUE(output.contains(QLatin1String("LOG_OK matchedLines="))) << output.toStdString();
  EXPECT_FALSE(output.contains(QLatin1String("LOG_OK matchedLines=0"))) << output.toStdString();

  findWithText<QPushButton>(&content, QStringLiteral("Close VuriACApp"))->click();
  EXPECT_TRUE(waitFor([&] { return launcher.service.state() == QProcess::NotRunning; }, 60000));
  findWithText<QPushButton>(&content, QStringLiteral("Clear"))->click();
  EXPECT_TRUE(panel.outputText().isEmpty());
}

} // namespace
