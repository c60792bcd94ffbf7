// Converts a generated raw recording (default 60 s of 1280x720 H.264 at 25
// pictures per second with 32 kHz sound) into a ".mov", then has the ffmpeg
// command line encode the same pictures and sound with the same encoder
// settings, and prints both times and their ratio.
//
//   recording_bench [seconds] [preset]     (defaults: 60 veryslow)
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QLoggingCategory>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "IfCodec.h"
#include "IfConvertAVI.h"
#include "RawFixture.h"

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  const QString preset = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("veryslow");
  if (seconds <= 0)
    return 2;
  QLoggingCategory::setFilterRules(QStringLiteral("vuri.media.recording.info=false"));
  av_log_set_level(AV_LOG_ERROR);

  QTemporaryDir dir;
  const QString raw = dir.filePath("in.raw"), h264 = dir.filePath("in.h264"),
                pcm = dir.filePath("in.pcm");
  // The same pictures in both forms: a raw recording, and an Annex-B stream
  // with the PCM beside it for ffmpeg.
  const QVector<QByteArray> pictures = rawfixture::h264Pictures(seconds * 25, 1280, 720, "veryfast");
  rawfixture::Writer w;
  QFile video(h264), sound(pcm);
  if (pictures.size() != seconds * 25 || !video.open(QIODevice::WriteOnly) ||
      !sound.open(QIODevice::WriteOnly))
    return 1;
  w.block(5000, 1700000000);
  for (int i = 0; i < pictures.size(); ++i) {
    const QByteArray tone = rawfixture::tone40ms(i);
    w.audio(5000 + 40 * i, tone);
    w.video(0, 5000 + 40 * i, pictures[i]);
    video.write(pictures[i]);
    sound.write(tone);
  }
  video.close();
  sound.close();
  if (!w.save(raw))
    return 1;
  printf("input: %d s, %d pictures of 1280x720, preset %s\n", seconds, int(pictures.size()),
         qPrintable(preset));

  IfCodec::setVideoPreset(preset);
  QElapsedTimer timer;
  timer.start();
  int code = -1;
  {
    IfConvertAVI conv(raw, dir.filePath("ours.mov"), "ours", 0);
    QObject::connect(&conv, &IfConvertAVI::receivedComplete, &app, [&](COMPLETE_CODE c) {
      code = c;
      app.quit();
    });
    app.exec();
    conv.stop();
  }
  const double ours = timer.elapsed() / 1000.0;
  if (code != COMPLETE_FINISHED) {
    fprintf(stderr, "conversion failed: %d\n", code);
    return 1;
  }

  timer.restart();
  const QString rate = QStringLiteral("4194304");
  const QStringList args = {
      "-v", "error", "-y", "-f", "h264", "-framerate", "25", "-i", h264, "-f", "s16le", "-ar",
      "32000", "-ac", "1", "-i", pcm, "-vf", "scale=1280:720:flags=spline", "-c:v", "libx264",
      "-preset", preset, "-profile:v", "baseline", "-b:v", rate, "-bt", rate, "-maxrate", rate,
      "-minrate", rate, "-bufsize", rate, "-g", "25", "-bf", "0", "-refs", "1", "-qmin", "1",
      "-qmax", "31", "-qdiff", "30", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
      dir.filePath("ffmpeg.mov")};
  const int ffmpegExit = QProcess::execute("ffmpeg", args);
  const double theirs = timer.elapsed() / 1000.0;
  if (ffmpegExit != 0) {
    fprintf(stderr, "ffmpeg failed: %d\n", ffmpegExit);
    return 1;
  }
  printf("recorder: %.1f s (%.1f pictures/s)\n", ours, pictures.size() / ours);
  printf("ffmpeg:   %.1f s (%.1f pictures/s)\n", theirs, pictures.size() / theirs);
  printf("speed ratio recorder/ffmpeg: %.2f\n", theirs / ours);
  return 0;
}
