// Conversions end to end: raw recording files and live frames to ".mov",
// checked with ffprobe; completion codes and segment names.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "IfCodec.h"
#include "IfConvertAVI.h"
#include "RawFixture.h"
#include "qtwait.h"

namespace {

using vuritest::waitFor;

// Generous: a loaded machine encodes slowly, and the waits end as soon as
// the result is there.
constexpr int kConversionMs = 180000;

QString probe(const QString &file, const QStringList &extra = {}) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"),
          QStringList{"-v", "error", "-of", "default=noprint_wrappers=1"} + extra + QStringList{file});
  if (!p.waitForFinished(120000))
    return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

class Converter : public ::testing::Test {
protected:
  void SetUp() override {
    IfCodec::setVideoPreset(QStringLiteral("ultrafast"));
    ASSERT_TRUE(dir.isValid());
  }
  // Waits for the result code of the conversion.
  static int resultOf(QSignalSpy &spy) {
    if (!waitFor([&] { return !spy.isEmpty(); }, kConversionMs))
      return -1;
    return spy.first().first().value<COMPLETE_CODE>();
  }
  QTemporaryDir dir;
};

TEST_F(Converter, RawRecordingBecomesAMovWithPcmAndH264Streams) {
  const QString raw = dir.filePath("ten.raw");
  ASSERT_TRUE(rawfixture::makeRecording(raw, 10, 320, 240));
  const QString out = dir.filePath("ten.mov");
  IfConvertAVI conv(raw, out, "ten", 0);
  QSignalSpy done(&conv, &IfConvertAVI::receivedComplete);
  QSignalSpy progress(&conv, &IfConvertAVI::sendProgress);
  ASSERT_EQ(resultOf(done), COMPLETE_FINISHED);
  conv.stop();

  const QString streams = probe(out, {"-show_entries",
                                      "stream=index,codec_type,codec_name,sample_rate,channels,width,height,profile,nb_read_frames",
                                      "-count_frames"});
  const QStringList lines = streams.split('\n', Qt::SkipEmptyParts);
  const int video = lines.indexOf("index=1");
  ASSERT_GE(video, 0) << streams.toStdString();
  const QStringList audioPart = lines.mid(0, video), videoPart = lines.mid(video);
  EXPECT_TRUE(audioPart.contains("codec_name=pcm_s16le")) << streams.toStdString();
  EXPECT_TRUE(audioPart.contains("sample_rate=32000"));
  EXPECT_TRUE(audioPart.contains("channels=1"));
  EXPECT_TRUE(videoPart.contains("codec_name=h264")) << streams.toStdString();
  EXPECT_TRUE(videoPart.contains("width=1280"));
  EXPECT_TRUE(videoPart.contains("height=720"));
  EXPECT_TRUE(videoPart.contains("profile=Constrained Baseline") || videoPart.contains("profile=Baseline"));
  // One picture per 40 ms slot of the 10 s.
  EXPECT_TRUE(videoPart.contains("nb_read_frames=250")) << streams.toStdString();
  // 10 s of sound: 320000 samples.
  const QString duration = probe(out, {"-select_streams", "a", "-show_entries", "stream=duration_ts"});
  EXPECT_EQ(duration.trimmed(), "duration_ts=320000");
}

TEST_F(Converter, ReportsMissingInputUnwritableOutputAndFullDisk) {
  const QString raw = dir.filePath("two.raw");
  ASSERT_TRUE(rawfixture::makeRecording(raw, 2, 160, 120));
  ASSERT_TRUE(QFile::link("/dev/full", dir.filePath("full.mov")));
  struct Case {
    QString input, output;
    QVector<int> codes;
  } cases[] = {
      {dir.filePath("none.raw"), dir.filePath("a.mov"), {COMPLETE_NO_INPUT}},
      {raw, dir.filePath("no/such/folder/b.mov"), {COMPLETE_OUTPUT_ERROR}},
      {raw, dir.filePath("full.mov"), {COMPLETE_WRITE_ERROR, COMPLETE_OUTPUT_ERROR}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output.toStdString());
    IfConvertAVI conv(c.input, c.output, "x", 0);
    QSignalSpy done(&conv, &IfConvertAVI::receivedComplete);
    const int code = resultOf(done);
    EXPECT_TRUE(c.codes.contains(code)) << code;
    conv.stop();
  }
}

TEST_F(Converter, UnknownTagEndsTheInputAndTheFileIsFinished) {
  const QVector<QByteArray> pictures = rawfixture::h264Pictures(50, 160, 120);
  ASSERT_EQ(pictures.size(), 50);
  rawfixture::Writer w;
  w.block(1000, 1700000000);
  for (int i = 0; i < 50; ++i) {
    if (i == 40)
      w.raw("JUNK");
    w.video(0, 1000 + 40 * i, pictures[i]);
  }
  const QString raw = dir.filePath("junk.raw"), out = dir.filePath("junk.mov");
  ASSERT_TRUE(w.save(raw));
  IfConvertAVI conv(raw, out, "junk", 0);
  QSignalSpy done(&conv, &IfConvertAVI::receivedComplete);
  ASSERT_EQ(resultOf(done), COMPLETE_FINISHED);
  conv.stop();
  // The pictures queued when the tag was met are not handed on.
  const QString frames = probe(out, {"-select_streams", "v", "-count_frames", "-show_entries",
                                     "stream=nb_read_frames"});
  const int n = frames.trimmed().section('=', 1).toInt();
  EXPECT_GT(n, 0) << frames.toStdString();
  EXPECT_LT(n, 40) << frames.toStdString();
}

TEST_F(Converter, StoppedLiveRecordingIsFinalisedWithCode3) {
  const QString out = dir.filePath("live.mov");
  IfConvertAVI conv(QString(), out, "live", 0);
  QSignalSpy done(&conv, &IfConvertAVI::receivedComplete);
  QSignalSpy progress(&conv, &IfConvertAVI::sendProgress);
  // Pictures and sound pushed as the camera window does, until the file has
  // pictures in it (the live queue hands pictures on 15 behind).
  QByteArray picture(640 * 480 * 2, char(128));
  QByteArray sound = rawfixture::tone40ms(0);
  ConvertFrame video{0, picture.size(), 640, 480, 0, 0,
                     reinterpret_cast<const unsigned char *>(picture.constData())};
  ConvertFrame audio{1, sound.size(), 1, 32000, 0, 1,
                     reinterpret_cast<const unsigned char *>(sound.constData())};
  conv.inputFrame(nullptr); // ignored
  // Until the recording is under way (sound reaches its file) and 60 pictures
  // went in.
  int pushed = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        picture.fill(char(40 + pushed * 3 % 200), 640 * 480); // the luma half
        conv.inputFrame(&video);
        conv.inputFrame(&audio);
        QThread::msleep(20);
        // Pictures still waiting for the encoder are dropped by a stop.
        return ++pushed >= 60 && QFileInfo(out).size() > 100000 && conv.encodedPictures() >= 1;
      },
      kConversionMs));
  ASSERT_TRUE(waitFor([&] { return progress.size() >= 1; }, kConversionMs));
  EXPECT_EQ(progress.first().at(2).toUInt(), IfConvertAVI::NoEstimate);
  conv.stop();
  ASSERT_EQ(resultOf(done), COMPLETE_STOPPED);
  conv.onTimeout();
  EXPECT_EQ(progress.last().at(2).toUInt(), IfConvertAVI::Stopped);
  const QString streams = probe(out, {"-show_entries", "stream=index,codec_name,width"});
  EXPECT_TRUE(streams.contains("codec_name=pcm_s16le")) << streams.toStdString();
  EXPECT_TRUE(streams.contains("codec_name=h264"));
  EXPECT_TRUE(streams.contains("width=1280"));
}

TEST(SegmentNames, CountUpFromTheBaseName) {
  struct Case {
    QString output, base, next;
  } cases[] = {
      {"/a/x.mov", "x", "/a/x-1.mov"},
      {"/a/x-1.mov", "x", "/a/x-2.mov"},
      {"/a/x-9.mov", "x", "/a/x-10.mov"},
      {"/a/x", "x", ""},
      {".mov", "x", ""},
      {"/rec/x-files/x.mov", "x", "/rec/x-files/x-1.mov"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IfConvertAVI::nextSegmentName(c.output, c.base), c.next) << c.output.toStdString();
}

} // namespace
