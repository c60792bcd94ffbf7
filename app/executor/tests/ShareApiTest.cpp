// A screen share driven through the web API's "/misc" actions, from the
// program's camera window to the project's fake receiver in the test's
// network namespace, with an Xvfb display as the shared desktop and a tone
// playing into the virtual speaker.
#include "AudioTestSupport.h"
#include "VuriShareSession.h"
#include "WebWorld.h"
#include "XvfbServer.h"
#include "fake_receiver.h"
#include "qtwait.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const char kLocalAddress[] = "10.77.0.1";
// The receiver's code: what the web UI shows and the user types, never logged.
const char kCode[] = "739146";

QMutex loggedMutex;
QStringList logged;

void keepLine(QtMsgType, const QMessageLogContext &, const QString &line) {
  QMutexLocker locker(&loggedMutex);
  logged.append(line);
}

// Every log line the program writes while it exists, from any thread.
class LogLines {
public:
  LogLines() : previous(qInstallMessageHandler(keepLine)) {}
  ~LogLines() { qInstallMessageHandler(previous); }
  QStringList holding(const QString &text) const {
    QMutexLocker locker(&loggedMutex);
    return logged.filter(text);
  }

private:
  const QtMessageHandler previous;
};

// Discovery runs on non-loopback addresses only: loopback gets one more
// while the test runs, and later tests of the namespace see it alone again.
struct ShareAddress {
  const bool added =
      QProcess::execute("ip", {"addr", "replace", QString(kLocalAddress) + "/32", "dev", "lo"}) == 0;
  ~ShareAddress() {
    if (added)
      QProcess::execute("ip", {"addr", "del", QString(kLocalAddress) + "/32", "dev", "lo"});
  }
};

TEST(ShareApi, AShareRunsFromDiscoveryToStop) {
  VURI_REQUIRE_NETNS();
  const ShareAddress address;
  if (!address.added)
    GTEST_SKIP() << "cannot add an address in the namespace";
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
  QTemporaryDir shm;
  qputenv("VURI_SHM_DIR", shm.path().toLocal8Bit());
  pttest::SpeakerBlockWriter speaker(48000);
  ASSERT_TRUE(speaker.ok());
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, [&] { speaker.writeSine(1000.0, vspkshm::kCapacityFrames); });
  feed.start(50);
  FakeReceiver fake({"--bind", "0.0.0.0", "--control-port", "5860", "--video-port", "5862", "--audio-port", "5864",
                     "--hid-port", "5866", "--discovery-port", "5858", "--uid", "room-uid", "--name", "Room A",
                     "--send-passcode", kCode});
  const LogLines log;
  VuriShareSession::registerFactory();
  WebWorld &web = WebWorld::get();
  auto ask = [&](const QByteArray &target) { return WebWorld::json(web.get(target)); };
  auto stateIs = [&](const QString &want) {
    QString last;
    const bool ok = vuritest::waitFor([&] {
      last = ask("/misc?action=gettsstate").value("State").toString();
      return last == want;
    });
    if (!ok)
      ADD_FAILURE() << "state " << last.toStdString() << ", wanted " << want.toStdString();
    return ok;
  };

  EXPECT_EQ(ask("/misc?action=startts").value("Result"), QJsonValue(true));
  QJsonObject listing;
  ASSERT_TRUE(vuritest::waitFor([&] {
    listing = ask("/misc?action=gettsstate");
    return listing.value("Count").toInt() == 1;
  })) << QJsonDocument(listing).toJson().toStdString();
  EXPECT_EQ(listing.value("State").toString(), "DISCOVERING");
  const QJsonObject receiver = listing.value("DiscoverList").toArray().at(0).toObject();
  EXPECT_EQ(receiver.value("ServerName").toString(), "Room A");
  EXPECT_EQ(receiver.value("IpAddress").toString(), kLocalAddress);

  EXPECT_EQ(ask(QByteArray("/misc?action=connectts&ipaddr=") + kLocalAddress).value("Result"), QJsonValue(true));
  ASSERT_TRUE(stateIs(QStringLiteral("CONNECTING_CODE,") + kCode)) << "the web UI shows the receiver's code";
  EXPECT_EQ(ask(QByteArray("/misc?action=inputcode&code=") + kCode).value("Result"), QJsonValue(true));
  ASSERT_TRUE(stateIs("WAITING"));
  EXPECT_TRUE(log.holding(kCode).isEmpty()) << "no log line holds the code:\n"
                                            << log.holding(kCode).join('\n').toStdString();
  // The receiver's user allows the share once its start request came.
  ASSERT_TRUE(vuritest::waitFor([&] {
    for (const JsonPtr &e : fake.all("control"))
      if (jsonNumber(e.get(), "type") == 2 && jsonNumber(e.get(), "reply") == 0)
        return true;
    return false;
  }));
  fake.command(R"({"cmd":"send_control","type":3,"json":{"ack":"allow","reason":"none","split_screen":1,)"
               R"("video":{"width":1280,"height":720,"fps":30}}})");
  ASSERT_TRUE(stateIs("CONNECTED"));
  EXPECT_TRUE(vuritest::waitFor([&] { return fake.all("video").size() >= 8 && fake.all("audio").size() >= 10; },
                                60000))
      << "video " << fake.all("video").size() << ", audio " << fake.all("audio").size();

  EXPECT_EQ(ask("/misc?action=disconnectts").value("Result"), QJsonValue(true));
  EXPECT_TRUE(stateIs("DISCOVERING"));
  EXPECT_EQ(ask("/misc?action=stopts").value("Result"), QJsonValue(true));
  EXPECT_TRUE(stateIs("NOT_STARTED"));
  qunsetenv("VURI_SHM_DIR");
}

} // namespace
