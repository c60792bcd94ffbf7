// Requests whose first call of a run does work once (the calibration's
// marker analyser, the central-management list's support questions), each
// made while the sample camera's stream 0 runs on the sample devices with an
// RH64: the stream goes on without a pause, and only the cameras are asked
// camera questions. Each test is the first of its kind in its process.
#include <QJsonArray>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>

#include "MjpegPictures.h"
#include "WebWorld.h"

namespace {

const QByteArray kCamera = CoreWorld::kCameraSerial;

// No picture of a running stream may keep the client waiting this long; the
// faults here held stream 0 for 1.5 s and more.
constexpr qint64 kLongestPauseMs = 1000;

// Stream 0 of the camera as the web starts it, pushed to its MJPEG port: the
// client notes the longest pause between two pictures as they arrive, and
// keeps its page alive as a browser does.
class PacedStream {
public:
  explicit PacedStream(WebWorld &web) : web(web), keepAlive(web) {
    QObject::connect(&client, &QTcpSocket::readyRead, [this] { take(); });
  }
  ~PacedStream() {
    web.get("/video?action=stop&UVCID=" + kCamera);
    client.abort();
  }

  bool start() {
    keepAlive.start();
    return openMainStream(web, client, QString::fromLatin1(kCamera)) && more(30);
  }
  bool more(int count) {
    const int from = pictures;
    return CoreWorld::waitFor([&] { return pictures >= from + count; }, 30000);
  }
  // The pauses counted from now on.
  void measure() {
    longest = 0;
    clock.start();
  }
  qint64 longestPause() const { return longest; }

private:
  void take() {
    static const QByteArray boundary = "--jvframeboundary";
    tail += client.readAll();
    const int found = tail.count(boundary);
    // Enough to find a boundary split between two reads, never a whole one.
    tail = tail.right(boundary.size() - 1);
    if (found == 0)
      return;
    pictures += found;
    if (clock.isValid()) {
      longest = std::max(longest, clock.elapsed());
      clock.restart();
    }
  }

  WebWorld &web;
  WebPageKeepAlive keepAlive;
  QTcpSocket client;
  QByteArray tail;
  int pictures = 0;
  QElapsedTimer clock;
  qint64 longest = 0;
};

class FirstRequests : public ::testing::Test {
protected:
  void SetUp() override {
    WebWorld::get();
    ASSERT_TRUE(CoreWorld::waitFor([] { return CoreWorld::get().camera->devices().size() == 4; }));
    // As the agent sets it when the web stops asking: stream 0 runs alone.
    CoreWorld::get().run(ZudAgent::CMD_SET_CAMERACALIBRATING, QStringLiteral("false"));
  }
  static QJsonObject json(const QByteArray &target) { return WebWorld::json(WebWorld::get().get(target, 60000)); }
};

// Where the marker analyser computed its logo's key points: the line that
// reports them and whether it came from the GUI thread.
QMutex logoLock;
QStringList logoLines;
QtMessageHandler earlierHandler = nullptr;

void noteLogoLine(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (text.startsWith(QLatin1String("ACSync.ACSync() embedded logo loaded"))) {
    QMutexLocker lock(&logoLock);
    logoLines << (QThread::currentThread() == qApp->thread() ? QStringLiteral("GUI thread")
                                                              : QStringLiteral("worker"));
  }
  if (earlierHandler)
    earlierHandler(type, context, text);
}

TEST_F(FirstRequests, TheFirstCalibrationStartLeavesStreamZeroRunning) {
  UiCamera *window = CoreWorld::get().camera;
  ASSERT_FALSE(window->isZivuACRunning());
  PacedStream stream(WebWorld::get());
  ASSERT_TRUE(stream.start());

  earlierHandler = qInstallMessageHandler(noteLogoLine);
  stream.measure();
  EXPECT_EQ(json("/misc?action=startac")["Reason"].toString(), "OK");
  // The web answers without waiting for the core.
  EXPECT_TRUE(CoreWorld::waitFor([&] { return window->isZivuACRunning(); }));
  EXPECT_TRUE(stream.more(30));
  EXPECT_LT(stream.longestPause(), kLongestPauseMs);
  // The analyser's one-time work is done by its own thread.
  EXPECT_TRUE(CoreWorld::waitFor([] {
    QMutexLocker lock(&logoLock);
    return !logoLines.isEmpty();
  }));
  qInstallMessageHandler(earlierHandler);
  {
    QMutexLocker lock(&logoLock);
    EXPECT_EQ(logoLines, QStringList{QStringLiteral("worker")});
  }

  // A second run of the calibration has nothing left to make it wait.
  EXPECT_EQ(json("/misc?action=stopac")["Reason"].toString(), "OK");
  EXPECT_TRUE(CoreWorld::waitFor([&] { return !window->isZivuACRunning(); }));
  stream.measure();
  EXPECT_EQ(json("/misc?action=startac")["Reason"].toString(), "OK");
  EXPECT_TRUE(CoreWorld::waitFor([&] { return window->isZivuACRunning(); }));
  EXPECT_TRUE(stream.more(30));
  EXPECT_LT(stream.longestPause(), kLongestPauseMs);
  json("/misc?action=stopac");
}

TEST_F(FirstRequests, TheFirstCentralManagementListAsksOnlyTheCameras) {
  CoreWorld &w = CoreWorld::get();
  // Nothing has asked the devices yet: this list is the one that does.
  const QList<AgentCameraInfo> before = w.agent->cameraList();
  ASSERT_EQ(before.size(), 4);
  for (const AgentCameraInfo &device : before) {
    ASSERT_EQ(device.SupportReboot, -1) << device.UvcId.toStdString();
    ASSERT_EQ(device.SupportGetLog, -1) << device.UvcId.toStdString();
  }
  PacedStream stream(WebWorld::get());
  ASSERT_TRUE(stream.start());

  w.newTransfers();
  stream.measure();
  const QJsonObject list = json("/list?action=hmgetlist");
  const QStringList transfers = w.newTransfers();
  EXPECT_TRUE(list["List"].isArray());
  EXPECT_TRUE(stream.more(30));
  EXPECT_LT(stream.longestPause(), kLongestPauseMs);

  // The reboot and log questions are camera commands: the speakerphone and
  // the link dongle are not asked and answer neither.
  for (const QString &line : transfers) {
    EXPECT_FALSE(line.contains(QLatin1String("dev=speakerphone"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1String("dev=link-dongle"))) << line.toStdString();
  }
  for (const AgentCameraInfo &device : w.agent->cameraList()) {
    if (device.UvcId == QLatin1String("2311020002") || device.UvcId == QLatin1String("2311030003")) {
      EXPECT_EQ(device.SupportReboot, 0) << device.UvcId.toStdString();
      EXPECT_EQ(device.SupportGetLog, 0) << device.UvcId.toStdString();
    }
  }
}

} // namespace
