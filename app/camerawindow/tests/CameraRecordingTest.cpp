// Recording and snapshots of the camera window over a simulated camera.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vuridevices/sim.h>

#include "IfCodec.h"
#include "UiCamera.h"
#include "ZudAgent.h"
#include "qtwait.h"

namespace {

using vuritest::waitFor;

constexpr int kWaitMs = 120000; // a loaded machine encodes slowly

QString probe(const QString &file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-of", "default=noprint_wrappers=1", "-show_entries",
                      "stream=index,codec_name,width,height,sample_rate", file});
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

class CameraRecording : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    QString error;
    ASSERT_TRUE(vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error)) << error.toStdString();
    new ZudAgent(AgentPorts{0, 0});
  }
  void SetUp() override { IfCodec::setVideoPreset(QStringLiteral("ultrafast")); }

  static std::unique_ptr<UiCamera> makeWindow() {
    auto window = std::make_unique<UiCamera>(nullptr, true);
    waitFor([&] { return window->devices().size() == 2; }, 30000);
    window->setCurrentCamera(0);
    return window;
  }
  // 20 ms of a tone at 48 kHz mono, as an audio input delivers it.
  static void pushSound() {
    static int chunk = 0;
    QByteArray pcm(960 * 2, '\0');
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < 960; ++i)
      s[i] = qint16(6000 * std::sin(2 * M_PI * 300 * (chunk * 960 + i) / 48000.0));
    ++chunk;
    AudioChunkInfo info;
    info.byteLength = pcm.size();
    info.channelCount = 1;
    info.sampleSize = 16;
    info.sampleRate = 48000;
    info.bitsPerFrame = 16;
    UiCamera::recordAudioCallback(nullptr, &info, reinterpret_cast<const unsigned char *>(pcm.constData()));
  }
  // Until the running segment holds encoded pictures and sound (pictures
  // still waiting for the encoder are dropped by a stop).
  static bool recordSome(UiCamera &window, int pictures) {
    return waitFor(
        [&] {
          pushSound();
          return window.encodedPictures() >= pictures &&
                 QFileInfo(window.recordingFile()).size() > 50000;
        },
        kWaitMs);
  }
};

TEST_F(CameraRecording, RecordsSegmentsOfTheCameraWithSoundIntoTheRecordingFolder) {
  auto window = makeWindow();
  // A requested name is reduced to a safe file name in the recording folder.
  QString path = QStringLiteral("../../etc/my talk.mov");
  ASSERT_EQ(window->setRecording(true, &path), 0);
  EXPECT_EQ(path, UiCamera::recordingFolder() + "/my_talk.mov");
  EXPECT_TRUE(window->isRecording());
  UiCamera::recordAudioCallback(nullptr, nullptr, nullptr); // ignored
  ASSERT_TRUE(recordSome(*window, 3));

  window->onRecordTimeout(); // the next segment
  EXPECT_EQ(window->recordingFile(), UiCamera::recordingFolder() + "/my_talk-1.mov");
  ASSERT_TRUE(recordSome(*window, 3));
  EXPECT_EQ(window->setRecording(false, nullptr), 0);
  EXPECT_FALSE(window->isRecording());
  EXPECT_EQ(window->lastRecordingFailure(), -1);

  for (const QString &name : {QStringLiteral("my_talk.mov"), QStringLiteral("my_talk-1.mov")}) {
    SCOPED_TRACE(name.toStdString());
    const QString streams = probe(UiCamera::recordingFolder() + "/" + name);
    const int video = streams.indexOf("index=1");
    ASSERT_GT(video, 0) << streams.toStdString();
    EXPECT_TRUE(streams.left(video).contains("codec_name=pcm_s16le")) << streams.toStdString();
    EXPECT_TRUE(streams.left(video).contains("sample_rate=32000"));
    EXPECT_TRUE(streams.mid(video).contains("codec_name=h264"));
    EXPECT_TRUE(streams.mid(video).contains("width=1280"));
  }

  // A second recording of the same name does not overwrite the first.
  path = QStringLiteral("my talk");
  ASSERT_EQ(window->setRecording(true, &path), 0);
  EXPECT_EQ(path, UiCamera::recordingFolder() + "/my_talk-2.mov");
  ASSERT_TRUE(recordSome(*window, 3));
  window.reset(); // the window's end finishes the recording
  EXPECT_TRUE(probe(UiCamera::recordingFolder() + "/my_talk-2.mov").contains("index=1"));
}

TEST_F(CameraRecording, SnapshotWritesTheLastPictureAsJpegOnlyIntoOurFolders) {
  auto window = makeWindow();
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/snapshot/new";
  // Before any picture: the snapshot returns at once (its wait is a
  // timer's, no nested event loop) and writes the first picture that comes.
  QFile::remove(folder + "/live.jpg");
  window->onCaptureCamera(folder);
  EXPECT_FALSE(QFileInfo::exists(folder + "/live.jpg"));
  ASSERT_EQ(window->setRecording(true, nullptr), 0); // the camera's pictures flow
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(folder + "/live.jpg"); }, kWaitMs));
  ASSERT_TRUE(waitFor([&] { return window->recordedPictures() >= 3; }, kWaitMs));

  window->onCaptureCamera(folder);
  QImage picture(folder + "/live.jpg");
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(640, 360));
  window->onCaptureCamera(folder); // overwritten in place
  EXPECT_FALSE(QImage(folder + "/live.jpg").isNull());

  const QString elsewhere = QDir::homePath() + "/elsewhere";
  window->onCaptureCamera(elsewhere);
  EXPECT_FALSE(QFileInfo::exists(elsewhere));
  window->setRecording(false, nullptr);
}

} // namespace
