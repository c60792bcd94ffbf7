// A screen share from the session to the project's fake receiver inside the
// test network namespace, with an Xvfb display as the shared desktop.
#include "AudioTestSupport.h"
#include "NetworkEventHandler.h"
#include "ShareThreads.h"
#include "VirtualDisplayManagerBridge.h"
#include "ScreenShareManagers.h"
#include "XvfbServer.h"
#include "VuriShareSession.h"
#include "fake_receiver.h"
#include "qtwait.h"
#include "testenv.h"

#include <vuridevices/audio.h>
#include <vuridevices/sim.h>
#include <vuriscreen/screen.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

namespace {

const char kLocalAddress[] = "10.77.0.1";

std::string fromHex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// ffprobe's "key=value" lines for the first stream of a file.
QString probe(const QString &path, const QString &entries) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "0", "-show_entries",
                                      "stream=" + entries, "-of", "default=nw=1", path});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A 7-byte ADTS header in front of a raw AAC-LC frame at 44.1 kHz, stereo.
std::string adts(const std::string &au) {
  const size_t len = au.size() + 7;
  std::string h(7, '\0');
  h[0] = char(0xFF);
  h[1] = char(0xF1);
  h[2] = char((1 << 6) | (4 << 2) | (2 >> 2)); // LC, 44100, channel bits
  h[3] = char(((2 & 3) << 6) | ((len >> 11) & 3));
  h[4] = char((len >> 3) & 0xFF);
  h[5] = char(((len & 7) << 5) | 0x1F);
  h[6] = char(0xFC);
  return h + au;
}

class ScreenShare : public ::testing::Test {
protected:
  void SetUp() override {
    VURI_REQUIRE_NETNS();
    // The virtual audio driver's speaker ring lives in this test's own folder.
    ASSERT_TRUE(shmDir_.isValid());
    qputenv("VURI_SHM_DIR", shmDir_.path().toLocal8Bit());
    // Discovery runs on non-loopback addresses only: give loopback one more.
    if (QProcess::execute("ip", {"addr", "replace", QString(kLocalAddress) + "/32", "dev", "lo"}) != 0)
      GTEST_SKIP() << "cannot add an address in the namespace";
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb_->display()));
    QString error;
    auto sim = vuridev::sim::SimBackend::fromJson(R"({"devices": [], "audio": {"devices": [
        {"uid": "BuiltInSpeakerDevice", "name": "Built-in Speakers", "output": {"channels": 2}},
        {"uid": "VuriVSpk", "name": "Vuri VSpk Device", "output": {"channels": 2}}],
        "defaultOutput": "BuiltInSpeakerDevice"}})",
                                             &error);
    ASSERT_TRUE(sim) << error.toStdString();
    vuridev::setDeviceBackend(std::move(sim));
    fake_ = std::make_unique<FakeReceiver>(std::vector<std::string>{
        "--bind", "0.0.0.0", "--control-port", "5860", "--video-port", "5862", "--audio-port", "5864",
        "--hid-port", "5866", "--discovery-port", "5858", "--uid", "room-uid", "--name", "Room A",
        "--send-passcode", "4321"});
  }
  void TearDown() override {
    session_.reset();
    fake_.reset();
    xvfb_.reset();
    qunsetenv("VURI_SHM_DIR");
    // Later tests of the namespace see loopback alone again.
    QProcess::execute("ip", {"addr", "del", QString(kLocalAddress) + "/32", "dev", "lo"});
  }

  bool statusIs(const QString &want, int timeoutMs = 30000) {
    const bool ok = vuritest::waitFor([&] { return session_->getStatus() == want; }, timeoutMs);
    if (!ok)
      ADD_FAILURE() << "status " << session_->getStatus().toStdString() << ", wanted " << want.toStdString();
    return ok;
  }
  bool listed() {
    return vuritest::waitFor(
        [&] { return session_->getReceiverList() == QStringLiteral("Room A,%1").arg(kLocalAddress); });
  }
  void allow() { answer("allow"); }
  void answer(const char *ack) {
    // Waits with the event loop running: the session works on this thread.
    const size_t seen = startRequests_;
    ASSERT_TRUE(vuritest::waitFor([&] {
      size_t n = 0;
      for (const JsonPtr &e : fake_->all("control"))
        n += jsonNumber(e.get(), "type") == 2 && jsonNumber(e.get(), "reply") == 0;
      startRequests_ = n;
      return n > seen;
    }));
    fake_->command(std::string(R"({"cmd":"send_control","type":3,"json":{"ack":")") + ack +
                   R"(","reason":"none","split_screen":1,"video":{"width":1280,"height":720,"fps":30}}})");
  }

  QTemporaryDir shmDir_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<FakeReceiver> fake_;
  std::unique_ptr<VuriShareSession> session_;
  size_t startRequests_ = 0;
};

// One share through every state: discovery, pairing, mirroring, losing and
// regaining video, a remote stop with its filter, and a control channel that
// cannot come back.
TEST_F(ScreenShare, RunsThroughTheStates) {
  session_ = std::make_unique<VuriShareSession>();
  QElapsedTimer sinceStop;
  struct Step {
    const char *what;
    std::function<void()> act;
    QString status;
  };
  const QString ip = kLocalAddress;
  const std::vector<Step> steps = {
      {"discover", [&] { ASSERT_TRUE(listed()); }, "DISCOVERING"},
      {"select", [&] { session_->selectReceiver(ip); }, "CONNECTING_CODE,4321"},
      {"wrong code", [&] { EXPECT_FALSE(session_->confirmPasscode("0000")); }, "DISCOVERING"},
      {"select again", [&] { session_->selectReceiver(ip); }, "CONNECTING_CODE,4321"},
      {"right code", [&] { EXPECT_TRUE(session_->confirmPasscode("4321")); }, "WAITING"},
      {"allowed", [&] { allow(); }, "CONNECTED"},
      {"video lost", [&] { fake_->command(R"({"cmd":"close","channel":"video"})"); }, "RECONNECTING"},
      {"video back", [] {}, "CONNECTED"},
      {"remote stop",
       [&] {
         fake_->command(R"({"cmd":"send_control","type":5,"json":{"reason":"user stop"}})");
         sinceStop.start();
       },
       "FAILED"},
      {"cancel while filtered",
       [&] {
         EXPECT_EQ(session_->getReceiverList(), QString());
         session_->cancel();
         // The receiver answers, but is not listed until the filter ran out.
         ASSERT_TRUE(vuritest::waitFor([&] { return session_->filteredReplies() > 0; }));
         EXPECT_EQ(session_->getReceiverList(), QString());
       },
       "DISCOVERING"},
      {"filter ran out",
       [&] {
         ASSERT_TRUE(listed());
         EXPECT_GE(sinceStop.elapsed(), 9500);
       },
       "DISCOVERING"},
      {"denied",
       [&] {
         session_->selectReceiver(ip);
         ASSERT_TRUE(statusIs("CONNECTING_CODE,4321"));
         ASSERT_TRUE(session_->confirmPasscode("4321"));
         ASSERT_TRUE(statusIs("WAITING"));
         answer("deny");
       },
       "FAILED"},
      {"cancel after the denial", [&] { session_->cancel(); }, "DISCOVERING"},
      {"share again",
       [&] {
         session_->selectReceiver(ip);
         ASSERT_TRUE(statusIs("CONNECTING_CODE,4321"));
         ASSERT_TRUE(session_->confirmPasscode("4321"));
         allow();
       },
       "CONNECTED"},
      {"control lost for good",
       [&] {
         fake_->command(R"({"cmd":"refuse","channel":"control"})");
         fake_->command(R"({"cmd":"close","channel":"control"})");
         ASSERT_TRUE(statusIs("RECONNECTING"));
       },
       "FAILED"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(statusIs(s.status));
  }
  EXPECT_EQ(session_->getReceiverList(), QString()) << "given up: the list starts afresh";
}

// While connected, the receiver gets H.264 it can decode at the size it
// asked for, AAC at 44.1 kHz carrying what the computer plays into the
// virtual speaker, and its pointer moves this desktop's pointer.
TEST_F(ScreenShare, SendsDecodableMediaAndTakesPointerRecords) {
  // The driver's side: a 1 kHz tone at 48 kHz played into the speaker ring,
  // topped up while the test waits.
  pttest::SpeakerBlockWriter speaker(48000);
  ASSERT_TRUE(speaker.ok());
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, [&] { speaker.writeSine(1000.0, vspkshm::kCapacityFrames); });
  feed.start(50);
  session_ = std::make_unique<VuriShareSession>();
  ASSERT_TRUE(listed());
  session_->selectReceiver(kLocalAddress);
  ASSERT_TRUE(statusIs("CONNECTING_CODE,4321"));
  ASSERT_TRUE(session_->confirmPasscode("4321"));
  allow();
  ASSERT_TRUE(statusIs("CONNECTED"));

  ASSERT_TRUE(vuritest::waitFor([&] { return fake_->all("video").size() >= 8 && fake_->all("audio").size() >= 40; },
                                60000));
  QTemporaryDir dir;
  const QString h264 = dir.filePath("share.h264"), aac = dir.filePath("share.aac");
  {
    QFile v(h264), a(aac);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly) && a.open(QIODevice::WriteOnly));
    for (const JsonPtr &e : fake_->all("video"))
      v.write(QByteArray::fromStdString(fromHex(jsonText(e.get(), "payload"))));
    for (const JsonPtr &e : fake_->all("audio"))
      a.write(QByteArray::fromStdString(adts(fromHex(jsonText(e.get(), "payload")))));
  }
  const JsonPtr first = fake_->all("video").front();
  const cJSON *sub = cJSON_GetObjectItem(first.get(), "sub");
  EXPECT_EQ(cJSON_GetArrayItem(sub, 1)->valueint, 2) << "the stream starts with a key frame";
  EXPECT_TRUE(fromHex(jsonText(first.get(), "payload")).rfind(std::string("\0\0\0\1\x67", 5), 0) == 0)
      << "SPS first";
  const QString video = probe(h264, "codec_name,profile,width,height");
  EXPECT_TRUE(video.contains("codec_name=h264")) << video.toStdString();
  EXPECT_TRUE(video.contains("profile=Constrained Baseline")) << video.toStdString();
  EXPECT_TRUE(video.contains("width=1280") && video.contains("height=720")) << video.toStdString();
  const QString audio = probe(aac, "codec_name,profile,sample_rate");
  EXPECT_TRUE(audio.contains("codec_name=aac")) << audio.toStdString();
  EXPECT_TRUE(audio.contains("profile=LC")) << audio.toStdString();
  EXPECT_TRUE(audio.contains("sample_rate=44100")) << audio.toStdString();
  {
    // The decoded sound carries the speaker's tone (its last half second,
    // past the encoder's start-up).
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", aac, "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    ASSERT_TRUE(decode.waitForFinished(60000));
    const QByteArray pcm = decode.readAllStandardOutput();
    ASSERT_GE(pcm.size(), 2 * 22050) << "half a second of sound at least";
    const int peak = pttest::peakFrequency(pcm.right(2 * 22050), 44100, 22050);
    EXPECT_NEAR(peak, 1000, 30);
  }

  // A mouse on the receiver: the HID channel opens, and a move record at
  // the middle of the 1280x720 picture lands in the middle of the shared
  // display, the right half of the 3840x1080 screen.
  fake_->command(R"({"cmd":"send_control","type":6,"json":{"type":"mouse"}})");
  // Waits with the event loop running: the session works on this thread.
  ASSERT_TRUE(vuritest::waitFor([&] {
    for (const JsonPtr &e : fake_->all("accepted"))
      if (jsonText(e.get(), "channel") == "hid")
        return true;
    return false;
  }));
  // x 640, y 360, state 2 (move)
  const char record[] = "000000000280000001680200";
  int x = -1, y = -1;
  ASSERT_TRUE(vuritest::waitFor([&] {
    fake_->command(std::string(R"({"cmd":"send_hid","kind":2,"hid_type":1,"count":1,"data":")") + record + "\"}");
    vuritest::waitFor([] { return false; }, 200);
    return vuriscreen::queryPointer(x, y) && x == 2880 && y == 540;
  })) << x << "," << y;

  // The share's sound went to the virtual speaker; the user's output is back after.
  vuridev::AudioSystem &system = vuridev::deviceBackend().audio();
  EXPECT_EQ(system.name(system.defaultDevice(vuridev::AudioScope::Output)).value_or(""), "Vuri VSpk Device");
  session_->disconnectClicked();
  EXPECT_TRUE(statusIs("DISCOVERING"));
  EXPECT_TRUE(vuritest::waitFor([&] {
    return system.name(system.defaultDevice(vuridev::AudioScope::Output)).value_or("") == "Built-in Speakers";
  }));
}

// The network watch: discovery follows the computer's addresses, and with
// none left the session reports no network until one comes back.
TEST_F(ScreenShare, DiscoveryFollowsAddressChanges) {
  const QString second = QStringLiteral("10.77.0.2");
  struct Restore {
    ~Restore() {
      QProcess::execute("ip", {"addr", "del", "10.77.0.2/32", "dev", "lo"});
      QProcess::execute("ip", {"addr", "replace", QString(kLocalAddress) + "/32", "dev", "lo"});
    }
  } restore;
  session_ = std::make_unique<VuriShareSession>();
  ASSERT_TRUE(listed());
  EXPECT_EQ(session_->joinedInterfaces(), QStringList{kLocalAddress});

  ASSERT_EQ(QProcess::execute("ip", {"addr", "add", second + "/32", "dev", "lo"}), 0);
  ASSERT_TRUE(vuritest::waitFor([&] { return session_->joinedInterfaces().size() == 2; }))
      << session_->joinedInterfaces().join(',').toStdString();
  EXPECT_TRUE(session_->joinedInterfaces().contains(second));
  EXPECT_TRUE(statusIs("DISCOVERING"));

  ASSERT_EQ(QProcess::execute("ip", {"addr", "del", QString(kLocalAddress) + "/32", "dev", "lo"}), 0);
  ASSERT_TRUE(vuritest::waitFor([&] { return session_->joinedInterfaces() == QStringList{second}; }))
      << session_->joinedInterfaces().join(',').toStdString();

  ASSERT_EQ(QProcess::execute("ip", {"addr", "del", second + "/32", "dev", "lo"}), 0);
  ASSERT_TRUE(statusIs("NO_NETWORK"));
  EXPECT_TRUE(session_->joinedInterfaces().isEmpty());

  ASSERT_EQ(QProcess::execute("ip", {"addr", "add", QString(kLocalAddress) + "/32", "dev", "lo"}), 0);
  ASSERT_TRUE(statusIs("DISCOVERING"));
  EXPECT_EQ(session_->joinedInterfaces(), QStringList{kLocalAddress});
  EXPECT_TRUE(listed()) << session_->getReceiverList().toStdString();
}

// The share's display area on a screen wide enough for the main screen and
// the area side by side extends the desktop; created once, its bounds are
// reported with the main screen's size.
// An address added after the watch's first look and before its thread's
// first poll is signalled: the session's join then follows it.
TEST(NetworkWatch, AChangeBeforeTheFirstPollIsSignalled) {
  VURI_REQUIRE_NETNS();
  const QString added = QStringLiteral("10.77.0.3/32");
  struct Restore {
    QString address;
    ~Restore() { QProcess::execute("ip", {"addr", "del", address, "dev", "lo"}); }
  } restore{added};
  NetworkEventHandler watch;
  std::atomic<int> changes{0};
  QObject::connect(&watch, &NetworkEventHandler::ipAddressChanged, [&] { ++changes; });
  watch.lookNow();
  ASSERT_EQ(QProcess::execute("ip", {"addr", "add", added, "dev", "lo"}), 0);
  watch.start();
  EXPECT_TRUE(vuritest::waitFor([&] { return changes > 0; }));
  watch.stop();
  watch.wait();
}

TEST(VirtualDisplay, ExtendsAWideDesktop) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
  VirtualDisplayManagerBridge *bridge = VirtualDisplayManagerBridge::instance();
  std::vector<std::pair<QRect, QSize>> reports;
  QObject::connect(bridge, &VirtualDisplayManagerBridge::screenConfigurationChanged,
                   [&](QRect bounds, int w, int h) { reports.emplace_back(bounds, QSize(w, h)); });

  bridge->createVirtualDisplay();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().first, QRect(QPoint(1920, 0), QPoint(3839, 1079)));
  EXPECT_EQ(reports.back().second, QSize(1920, 1080));
  EXPECT_EQ(bridge->getVirtualDisplayBounds(), QRect(QPoint(1920, 0), QPoint(3839, 1079)));
  EXPECT_EQ(bridge->displayRole(), VirtualDisplayManagerBridge::DisplayRole::Extended);
  EXPECT_FALSE(bridge->needRefreshDisplay());
  const size_t created = reports.size();
  bridge->createVirtualDisplay();
  EXPECT_EQ(reports.size(), created) << "a second create keeps the one display";

  bridge->removeVirtualDisplay();
  ASSERT_GT(reports.size(), created);
  EXPECT_EQ(reports.back().first, QRect(0, 0, 1920, 1080)) << "without the area the share shows the main screen";
}

// On a screen with no room beside the main screen the area shows the main
// screen's own pixels: a mirror, whose picture must be refreshed.
TEST(VirtualDisplay, MirrorsTheMainScreenWithoutRoomBesideIt) {
  Xvfb xvfb("1920x1080x24");
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
  VirtualDisplayManagerBridge *bridge = VirtualDisplayManagerBridge::instance();
  bridge->createVirtualDisplay();
  EXPECT_EQ(bridge->getVirtualDisplayBounds(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(bridge->displayRole(), VirtualDisplayManagerBridge::DisplayRole::Mirror);
  EXPECT_TRUE(bridge->needRefreshDisplay());
  bridge->removeVirtualDisplay();
}

// Both capture managers stream the display area they created, each frame
// in its own kind, and their stop removes the area.
TEST(VirtualDisplay, CaptureManagersStreamTheAreaTheyCreate) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
  VirtualDisplayManagerBridge *bridge = VirtualDisplayManagerBridge::instance();
  ScreenShareManager_CoreGraphics displayStream;
  ScreenShareManager_SCKit captureStream;
  for (ScreenShareProtocol *manager : {static_cast<ScreenShareProtocol *>(&displayStream),
                                       static_cast<ScreenShareProtocol *>(&captureStream)}) {
    std::mutex lock;
    std::vector<ScreenFrame> frames;
    manager->setScreenFrameUpdateHandler([&](const ScreenFrame &f) {
      std::lock_guard<std::mutex> guard(lock);
      frames.push_back(f);
    });
    manager->startVirtualDisplay();
    EXPECT_TRUE(bridge->virtualDisplayExists());
    ASSERT_TRUE(vuritest::waitFor([&] {
      std::lock_guard<std::mutex> guard(lock);
      return frames.size() >= 3;
    }));
    manager->stopVirtualDisplay();
    EXPECT_FALSE(bridge->virtualDisplayExists());
    std::lock_guard<std::mutex> guard(lock);
    const size_t stopped = frames.size();
    const ScreenFrame &f = frames.back();
    const bool displayKind = manager == &displayStream;
    EXPECT_EQ(f.type, displayKind ? 0u : 1u);
    const auto &pixels = displayKind ? f.ioSurface : f.sampleBuffer;
    ASSERT_TRUE(pixels);
    EXPECT_FALSE(displayKind ? bool(f.sampleBuffer) : bool(f.ioSurface));
    EXPECT_EQ(pixels->width, 1920);
    EXPECT_EQ(pixels->height, 1080);
    EXPECT_GE(pixels->stride, 1920 * 4);
    EXPECT_GE(pixels->pixels.size(), size_t(pixels->stride) * 1079 + 1920 * 4);
    manager->setScreenFrameUpdateHandler(nullptr);
    EXPECT_EQ(frames.size(), stopped) << "no frame after the stop";
  }
}

TEST(ShareVideo, LowPerformanceBrandRule) {
  EXPECT_TRUE(VideoThread::lowPerformanceBrand("Intel(R) Core(TM) M-5Y10c CPU"));
  EXPECT_FALSE(VideoThread::lowPerformanceBrand("Intel(R) Core(TM) i7-8650U CPU"));
  EXPECT_FALSE(VideoThread::lowPerformanceBrand("m-series"));
}

} // namespace
