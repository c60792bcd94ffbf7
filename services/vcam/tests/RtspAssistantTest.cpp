// The RTSP assistant as a real process: it reads the shared settings, pulls
// a real RTSP server on loopback and feeds the running virtual-camera
// service, whose plug-in client receives the pictures.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <PropertyList.h>
#include <ServiceRegistry.h>
#include <StringCipher.h>
#include <VirtualZudSettings.h>
#include <XPCServerProtocol.h>

#include <testenv.h>

#include "VcamTestSupport.h"

using vcamtest::ClientProcess;
using vuri::sys::ServiceRegistry;
using vuritest::waitFor;

namespace {

const QString kLabel = QString::fromLatin1(vcamproto::kServiceLabel);

// A GStreamer RTSP server of a test picture on a free loopback port.
class RtspServer {
public:
  RtspServer(int width, int height) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(RTSP_TEST_SERVER), QString::number(width), QString::number(height)});
    waitFor([this] {
      if (process.canReadLine())
        output += QString::fromUtf8(process.readLine());
      return output.startsWith("PORT ") || process.state() == QProcess::NotRunning;
    });
    port = output.mid(5).trimmed().toInt();
  }
  ~RtspServer() {
    process.kill();
    process.waitForFinished(30000);
  }
  QString url() const { return QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(port); }
  QProcess process;
  QString output;
  int port = 0;
};

QString encipher(const QString &url) {
  return StringCipher(QCryptographicHash::hash("Kilo5082", QCryptographicHash::Sha256)).encrypt(url);
}

void writeSharedSettings(const QVariantMap &settings) {
  const QString path = sharedVirtualZudSettingsPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  ASSERT_TRUE(vuri::sys::plist::save(path, settings));
}

class RtspAssistant : public ::testing::Test {
protected:
  void SetUp() override {
    VURI_REQUIRE_NETNS();
    qputenv("VURI_SERVICE_DIR", VCAM_SERVICE_DIR);
    ServiceRegistry::setStatus(kLabel, ServiceRegistry::Enabled);
  }
  void TearDown() override {
    if (assistant.state() != QProcess::NotRunning) {
      assistant.kill();
      assistant.waitForFinished(30000);
    }
    ServiceRegistry::stop(kLabel);
  }
  void startAssistant() {
    assistant.setProcessChannelMode(QProcess::ForwardedChannels);
    assistant.start(QStringLiteral(VCAM_SERVICE_DIR "/com.Vuri.VirtualCameraRtsp"), QStringList());
    ASSERT_TRUE(assistant.waitForStarted(30000));
  }
  QProcess assistant;
};

} // namespace

TEST_F(RtspAssistant, TheSingleStreamReachesThePluginAsPaddedPlanarPictures) {
  RtspServer server(320, 240);
  ASSERT_GT(server.port, 0) << server.output.toStdString();
  writeSharedSettings({{"rtsp_enable", true}, {"rtsp_url", encipher(server.url())}});
  ClientProcess plugin(QStringLiteral("VuriVirtualZud"));
  ASSERT_TRUE(plugin.waitLine(QStringLiteral("message HIDE_VCAM=")));
  startAssistant();

  EXPECT_TRUE(plugin.waitLine(QStringLiteral("message RTSP_ON")));
  // Rows of 320 and 160 bytes become 320 and 192 (multiples of 64): Y of
  // 320 x 240, then U and V of 192 x 120 each.
  ASSERT_TRUE(plugin.waitLine(QStringLiteral("frame rtsp 122880 320 240 320 192")))
      << plugin.lines.mid(0, 20).join('\n').toStdString();
}

TEST_F(RtspAssistant, MultiStreamSourcesArriveAtFullHdAndMissingOnesAreReported) {
  RtspServer server(640, 360);
  ASSERT_GT(server.port, 0) << server.output.toStdString();
  const QString unreachable = QStringLiteral("rtsp://127.0.0.1:1/live_st1");
  // Not a network address, whatever it contains: never opened.
  const QString file = QStringLiteral("file:///etc/hostname?rtsp://x");
  writeSharedSettings(
      {{"rtsp_enable", true},
       {"smart_director_setting",
        QVariantMap{{"smart_director_enable", true},
                    {"smart_director_type_sequence",
                     QStringList{server.url(), "NONE", "uvc://SN-A", unreachable, file}}}}});
  ClientProcess plugin(QStringLiteral("VuriVirtualZud"));
  ASSERT_TRUE(plugin.waitLine(QStringLiteral("message HIDE_VCAM=")));
  startAssistant();

  ASSERT_TRUE(plugin.waitLine(
      QStringLiteral("frame multirtsp 3110400 1920 1080 1920 960 ") + server.url()));
  EXPECT_TRUE(plugin.waitLine(QStringLiteral("message DISCONNECT_STREAM=") + unreachable));
  EXPECT_TRUE(plugin.waitLine(QStringLiteral("message DISCONNECT_STREAM=") + file));
  EXPECT_EQ(plugin.indexOf(QStringLiteral("message DISCONNECT_STREAM=NONE")), -1);
  EXPECT_EQ(plugin.indexOf(QStringLiteral("message DISCONNECT_STREAM=uvc")), -1);
}
