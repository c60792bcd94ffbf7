// The RTSP puller against a GStreamer RTSP server on loopback, and the
// assistant watch of the authorisation observer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <PropertyList.h>
#include <VirtualZudSettings.h>

#include <qtwait.h>
#include <testenv.h>

#include <atomic>

#include "CameraExtensionDelegate.h"
#include "IfRemoteStream.h"

using vuritest::waitFor;

namespace {

std::atomic<int> pictures{0};
std::atomic<int> lastWidth{0};
std::atomic<int> lastSize{0};
std::atomic<int> lastTag{0};

void countPicture(unsigned char *data, int width, int, int size, int, int tag, int) {
  if (!data)
    return;
  lastWidth = width;
  lastSize = size;
  lastTag = tag;
  ++pictures;
}

int loads = 0;
int unloads = 0;
bool countLoad() { return ++loads > 0; }
bool countUnload() { return ++unloads > 0; }

} // namespace

TEST(RemoteStream, PullsFullRangePicturesUntilStoppedAndReportsFailedOpens) {
  VURI_REQUIRE_NETNS();
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start("/usr/bin/python3", {RTSP_TEST_SERVER, "320", "240"});
  QString line;
  ASSERT_TRUE(waitFor([&] {
    if (server.canReadLine())
      line = QString::fromUtf8(server.readLine());
    return line.startsWith("PORT ");
  }));
  const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(line.mid(5).trimmed());

  IfRemoteStream stream(&countPicture, 3, 7);
  EXPECT_NE(stream.testStream("rtsp://127.0.0.1:1/live_st1"), 0);
  // Not a network stream: never opened, whatever the text holds.
  EXPECT_NE(stream.openStream("file:///etc/hostname"), 0);
  QSignalSpy ended(&stream, &IfRemoteStream::notifyEOF);
  ASSERT_EQ(stream.openStream(url), 0);
  stream.start();
  ASSERT_TRUE(waitFor([] { return pictures >= 5; }));
  EXPECT_EQ(lastWidth, 320);
  EXPECT_EQ(lastSize, 320 * 240 * 3 / 2); // one contiguous 4:2:0 picture
  EXPECT_EQ(lastTag, 7);
  EXPECT_EQ(stream.openStream(url), 0); // running: nothing is opened again
  stream.stopStream();
  EXPECT_FALSE(stream.isRunning());
  EXPECT_EQ(ended.count(), 0); // a stop is not the end of the stream
  server.kill();
  server.waitForFinished(30000);
}

TEST(AssistantWatch, TheAgentIsUnloadedWhileTheDirectorIsOffAndRestartedWhenItsProgramIsMissing) {
  AuthorizationObserver::setAssistantAgentControl(&countLoad, &countUnload);
  // Other tests run real assistants meanwhile: this one watches a name that
  // no program has.
  const QString absent = QStringLiteral("no-such-assistant-%1").arg(QCoreApplication::applicationPid());
  AuthorizationObserver::setAssistantProcessName(absent);
  AuthorizationObserver *observer = AuthorizationObserver::sharedInstance();
  observer->checkRTSPAssistantOnce();
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(loads, 0);

  const QString path = sharedVirtualZudSettingsPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  ASSERT_TRUE(vuri::sys::plist::save(
      path, {{"smart_director_setting", QVariantMap{{"smart_director_enable", true}}}}));
  EXPECT_TRUE(AuthorizationObserver::isSmartDirectorEnable());
  QStringList filed;
  vcamdiagnostics::setSink([&](int type, const QString &sender, const QString &content) {
    filed.append(QString::number(type) + '|' + sender + '|' + content);
  });
  observer->checkRTSPAssistantOnce();
  vcamdiagnostics::setSink(nullptr);
  EXPECT_EQ(filed, QStringList{"3|RTSP checker|RTSP is not running"});
  EXPECT_EQ(unloads, 2);
  ASSERT_TRUE(waitFor([] { return loads == 1; }));

  // A running process whose path holds the name counts as the assistant.
  EXPECT_FALSE(AuthorizationObserver::isProcessRunningWithName(absent));
  EXPECT_TRUE(AuthorizationObserver::isProcessRunningWithName(
      QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
  AuthorizationObserver::setAssistantAgentControl(nullptr, nullptr);
}
