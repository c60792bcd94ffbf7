#include "FakeHttpSink.h"
#include "LocalProbes.h"
#include "TestStorage.h"
#include "VirtualZudSettings.h"

#include "qtwait.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using vuritest::waitFor;

QByteArray httpAnswer(const QByteArray &status, const QByteArray &headers, const QByteArray &body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class Probes : public ::testing::Test {
protected:
  void SetUp() override {
    QVariantMap settings;
    settings.insert("debug_enable", true);
    ASSERT_TRUE(saveUserVirtualZudSettings(settings));
    TestStorage::shared()->clearMessagesForType(TestStorageHid);
  }
  // Runs a probe and returns the lines it stored.
  QStringList run(const std::function<void(LocalProbes &)> &probe) {
    LocalProbes probes(sink.port());
    bool done = false;
    QObject::connect(&probes, &LocalProbes::finished, [&] { done = true; });
    probe(probes);
    EXPECT_TRUE(waitFor([&] { return done; }, 30000));
    QStringList lines;
    for (const MessageObject &message : TestStorage::shared()->getMessagesForType(TestStorageHid)) {
      EXPECT_EQ(message.sender, "HM GetLog");
      lines.append(message.content);
    }
    TestStorage::shared()->clearMessagesForType(TestStorageHid);
    return lines;
  }
  FakeHttpSink sink;
};

TEST_F(Probes, DeviceLogsAreSavedInDownloadsUnderTheirLastNameWithoutOverwriting) {
  const QByteArray gzip("\x1f\x8b\x08\x00rest", 8);
  sink.replies["/diag"] =
      httpAnswer("200 OK", "Content-Type: application/gzip\r\nContent-Disposition: attachment; filename=\"../../x/fwLog.tar.gz\"\r\n", gzip);
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  QDir(downloads).removeRecursively();

  QStringList lines = run([](LocalProbes &p) { p.getHMDeviceLog("  HM1 \n"); });
  ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
  EXPECT_TRUE(lines[0].startsWith("Request: http://127.0.0.1:")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("/diag?action=hmgetlog&devid=HM1"));
  EXPECT_EQ(lines[1], "HTTP 200 filename=fwLog.tar.gz bytes=8");
  EXPECT_EQ(lines[2], "Success: received a gzip device-log archive.");
  lines = run([](LocalProbes &p) { p.getHMDeviceLog("HM1"); });
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[3], "Saved: " + downloads + "/fwLog.tar-1.gz");
  EXPECT_EQ(QDir(downloads).entryList(QDir::Files), QStringList({"fwLog.tar-1.gz", "fwLog.tar.gz"}));

  sink.replies["/diag"] = httpAnswer("200 OK", "Content-Type: application/json\r\n", "{\"Result\":false}");
  lines = run([](LocalProbes &p) { p.getHMDeviceLog("HM1"); });
  EXPECT_EQ(lines.last(), "Failure: HTTP 200 content-type=application/json bytes=16 body={\"Result\":false}");
  EXPECT_EQ(run([](LocalProbes &p) { p.getHMDeviceLog("   "); }),
            QStringList({"Request not sent: enter an HM Device ID first."}));
}

TEST_F(Probes, SupportAndRebootAnswersBecomeOneLineEach) {
  sink.replies["/list"] = httpAnswer(
      "200 OK", "Content-Type: application/json\r\n",
      R"({"List":[{"DevId":"A","DevModel":"QN7","Capability":{"SupportIsp":1,"SupportReboot":0,"SupportGetLog":1}},
                  {"DevId":"A","DevModel":"other","Capability":{}}]})");
  EXPECT_EQ(run([](LocalProbes &p) { p.getHMDeviceSupport("A"); }).last(),
            "Support DevId=A Model=QN7 SupportIsp=1 SupportReboot=0 SupportGetLog=1");
  EXPECT_EQ(run([](LocalProbes &p) { p.getHMDeviceSupport("B"); }).last(),
            "Support failure: no HM device matches DevId B.");

  sink.replies["/update"] = httpAnswer("200 OK", "Content-Type: application/json\r\n", R"({"Result":false,"Reason":"busy"})");
  EXPECT_EQ(run([](LocalProbes &p) { p.rebootHMDevice("A"); }).last(), "Reboot failure: Result=0 Reason=busy");
  sink.replies["/update"] = httpAnswer("500 Internal Server Error", "Content-Type: text/plain\r\n", "down");
  EXPECT_EQ(run([](LocalProbes &p) { p.rebootHMDevice("A"); }).last(), "Reboot failure: HTTP 500 body=down");
}

TEST_F(Probes, CameraZoomRunsItsThreeProbesInOrder) {
  sink.replies["/setting"] =
      httpAnswer("200 OK", "Content-Type: application/json\r\n", R"({"Result":true,"Reason":"","Value":7})");
  const QStringList lines = run([](LocalProbes &p) { p.getCameraZoom("SN9"); });
  EXPECT_EQ(lines, QStringList({"Camera Zoom request: SN=SN9 (local JV read-only probes).",
                                "Camera Zoom ptz_z_ratio_s = 7", "Camera Zoom ptz_z_ratio = 7",
                                "Camera Zoom GetPTZPosition failure: PTZPosition is missing."}));
  ASSERT_EQ(sink.requests.size(), 3);
  EXPECT_TRUE(sink.requests[0].requestLine.contains("/setting?action=getcmd&cmdtype=HIDVO&selector=ptz_z_ratio_s&UVCID=SN9"));
  EXPECT_TRUE(sink.requests[2].requestLine.contains("/setting?action=GetPTZPosition&UVCID=SN9"));
}

TEST_F(Probes, ADownServerGivesThreeTransportFailures) {
  // Nobody listens there.
  const int port = vuritest::reservePort();
  ASSERT_GT(port, 0);
  LocalProbes probes{quint16(port)};
  int finished = 0;
  QObject::connect(&probes, &LocalProbes::finished, [&] { ++finished; });
  probes.getCameraZoom("SN9");
  ASSERT_TRUE(waitFor([&] { return finished == 1; }, 30000));
  int failures = 0;
  for (const MessageObject &message : TestStorage::shared()->getMessagesForType(TestStorageHid))
    failures += message.content.contains("failure: transport error: ");
  EXPECT_EQ(failures, 3);
}

TEST(ProbeTexts, BodyPreviewsAndLogNames) {
  EXPECT_EQ(LocalProbes::bodyPreview("", "text/plain"), "empty body");
  EXPECT_EQ(LocalProbes::bodyPreview("abc", "application/octet-stream"), "non-text body");
  EXPECT_EQ(LocalProbes::bodyPreview("\xff\xfe", "text/plain"), "unreadable text body");
  EXPECT_EQ(LocalProbes::bodyPreview(QByteArray(300, 'a'), "Application/JSON"), QString(240, 'a') + "...");
  EXPECT_EQ(LocalProbes::logFileName("attachment; filename=.."), "fwLog.tar.gz");
  EXPECT_EQ(LocalProbes::logFileName(""), "fwLog.tar.gz");
  EXPECT_EQ(LocalProbes::logFileName("attachment; FILENAME='dev.log.gz'; size=3"), "dev.log.gz");
}

} // namespace
