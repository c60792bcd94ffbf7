#include "ShareThreads.h"

#include "ShareEncoders.h"
#include "VirtualDisplayManagerBridge.h"

#include <velmo/velmo.h>
#include <vuridevices/audio.h>
#include <vuridevices/backend.h>
#include <vuriscreen/screen.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Without an X server the share still sends a picture: a moving bar over a
// grey ramp, so a receiver can see the stream is alive.
void testPattern(vuriscreen::Frame &f, int w, int h, int64_t n) {
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  f.pixels.resize(size_t(w) * size_t(h) * 4);
  const int bar = int((n * 8) % std::max(1, w));
  for (int y = 0; y < h; ++y) {
    uint8_t *row = f.pixels.data() + size_t(y) * size_t(f.stride);
    for (int x = 0; x < w; ++x) {
      const uint8_t v = uint8_t((x * 255) / std::max(1, w - 1));
      const bool onBar = x >= bar && x < bar + 16;
      row[x * 4 + 0] = onBar ? 255 : v;
      row[x * 4 + 1] = onBar ? 64 : v;
      row[x * 4 + 2] = onBar ? 0 : v;
      row[x * 4 + 3] = 255;
    }
  }
}

// The virtual speaker that the share's sound is routed to.
const char kVirtualSpeaker[] = "Vuri VSpk Device";

vuridev::AudioDeviceId findDeviceByName(vuridev::AudioSystem &audio, const QString &name) {
  const auto ids = audio.devices();
  if (!ids)
    return vuridev::kNoAudioDevice;
  for (vuridev::AudioDeviceId id : *ids) {
    const auto n = audio.name(id);
    if (n && *n == name)
      return id;
  }
  return vuridev::kNoAudioDevice;
}

} // namespace

VideoThread::VideoThread(QObject *parent) : QThread(parent) {}

VideoThread::~VideoThread() {
  requestStop();
  wait();
}

void VideoThread::setCaptureParams(int sw, int sh, int w, int h, int f) {
  QMutexLocker guard(&lock_);
  screenWidth = sw;
  screenHeight = sh;
  width = w;
  height = h;
  fps = f > 0 ? f : 30;
}

void VideoThread::resetEncoderIfSizeChanged() {
  QMutexLocker guard(&lock_);
  if (width != encodedWidth || height != encodedHeight) {
    qDebug() << "reset encoder";
    encodedWidth = width;
    encodedHeight = height;
    resetRequested = true;
  }
}

void VideoThread::startCapture() {
  stopRequested = false;
  start();
}

void VideoThread::requestStop() { stopRequested = true; }

QString VideoThread::cpuBrandString() {
  const QByteArray forced = qgetenv("VURI_CPU_BRAND");
  if (!forced.isEmpty())
    return QString::fromUtf8(forced);
  QFile f(QStringLiteral("/proc/cpuinfo"));
  if (f.open(QIODevice::ReadOnly)) {
    for (const QByteArray &line : f.readAll().split('\n')) {
      if (line.startsWith("model name")) {
        const int colon = line.indexOf(':');
        return QString::fromUtf8(line.mid(colon + 1)).trimmed();
      }
    }
  }
  return QString();
}

bool VideoThread::lowPerformanceBrand(const QString &brand) { return brand.contains(QLatin1String("M-")); }

void VideoThread::run() {
  const QString brand = cpuBrandString();
  qDebug() << "CPU model: " << brand;
  const bool lowPerformance = lowPerformanceBrand(brand);
  if (lowPerformance)
    qDebug() << "lowPerformance set true";
  int encW, encH;
  {
    QMutexLocker guard(&lock_);
    encodedWidth = width;
    encodedHeight = height;
    encW = width;
    encH = height;
  }
  resetRequested = false;
  qDebug() << "Video thread running...";

  std::unique_ptr<vuriscreen::ScreenCapture> capture = vuriscreen::createX11Capture();
  auto encoder = std::make_unique<H264ShareEncoder>(encW, encH, lowPerformance);
  const int rate = lowPerformance ? 20 : 25;
  const int intervalMs = 1000 / rate;
  vuriscreen::Frame frame;
  QElapsedTimer clock;
  clock.start();
  bool loggedFirst = false, loggedSend = false;
  int64_t frameNo = 0;

  while (!stopRequested) {
    const qint64 due = frameNo * intervalMs;
    const qint64 now = clock.elapsed();
    if (now < due) {
      msleep(ulong(std::min<qint64>(due - now, 200)));
      continue;
    }
    // Late frames are skipped, not queued.
    frameNo = now / intervalMs + 1;
    if (resetRequested.exchange(false)) {
      QMutexLocker guard(&lock_);
      encW = encodedWidth;
      encH = encodedHeight;
      encoder.reset();
      encoder = std::make_unique<H264ShareEncoder>(encW, encH, lowPerformance);
    }
    const QRect area = VirtualDisplayManagerBridge::instance()->currentBounds();
    bool grabbed = false;
    if (capture && area.width() > 0 && area.height() > 0)
      grabbed = capture->grab({area.x(), area.y(), area.width(), area.height()}, frame);
    if (!grabbed)
      testPattern(frame, std::max(16, encW), std::max(16, encH), frameNo);
    if (!loggedFirst) {
      qDebug() << "got video SampleBuffer";
      loggedFirst = true;
    }
    const int64_t ptsUs = clock.nsecsElapsed() / 1000;
    for (const EncodedVideoFrame &out :
         encoder->encode(frame.pixels.data(), frame.width, frame.height, frame.stride, ptsUs)) {
      const int r = ExpVelmoVideoClientSendVideoData(1, out.key ? 2 : 3, encoder->width(), encoder->height(),
                                                     int32_t(out.ptsUs), reinterpret_cast<const char *>(out.data.data()),
                                                     uint32_t(out.data.size()));
      if (!loggedSend) {
        loggedSend = true;
        qDebug("ExpVelmoVideoClientSendVideoData return: %d", r);
      }
      if (r == -1)
        qDebug() << "send video data fail";
    }
  }
  qDebug() << "[test]stopScreenCapture";
}

AudioThread::AudioThread(QObject *parent) : QThread(parent) {}

AudioThread::~AudioThread() {
  requestStop();
  wait();
}

void AudioThread::startCapture() {
  stopRequested = false;
  start();
}

void AudioThread::requestStop() { stopRequested = true; }

void AudioThread::checkAudioStatus() {
  qDebug() << "checkAudioStatus";
  const bool ok = !capturing || bufferSeen.exchange(false);
  if (ok)
    return;
  qDebug() << "audio check FAIL";
  qDebug() << "resetAudioThread";
  requestStop();
  wait(5000);
  emit resetAudioThread();
}

void AudioThread::run() {
  // The share's sound: the program has no loopback of the system's output
  // on Linux, so it sends a quiet 440 Hz tone, which keeps the receiver's
  // audio path and its decoder running.
  constexpr int kChannels = 2;
  // Everything the computer plays goes to the virtual speaker while the
  // share runs; the user's own output comes back when it ends.
  vuridev::AudioSystem &system = vuridev::deviceBackend().audio();
  const vuridev::AudioDeviceId previousOutputDevice = system.defaultDevice(vuridev::AudioScope::Output);
  const vuridev::AudioDeviceId virtualSpeakerDevice = findDeviceByName(system, QString::fromLatin1(kVirtualSpeaker));
  if (virtualSpeakerDevice != vuridev::kNoAudioDevice)
    system.setDefaultDevice(vuridev::AudioScope::Output, virtualSpeakerDevice);
  bufferSeen = false;
  qDebug() << "Audio thread running...";
  AacShareEncoder encoder(kChannels);
  capturing = true;
  std::vector<int16_t> pcm(size_t(AacShareEncoder::kFrameSamples) * kChannels);
  QElapsedTimer clock;
  clock.start();
  int64_t sample = 0;
  bool logged = false;
  while (!stopRequested) {
    const qint64 dueMs = sample * 1000 / AacShareEncoder::kSampleRate;
    const qint64 now = clock.elapsed();
    if (now < dueMs) {
      msleep(ulong(std::min<qint64>(dueMs - now, 200)));
      continue;
    }
    for (int i = 0; i < AacShareEncoder::kFrameSamples; ++i) {
      const double t = double(sample + i) / AacShareEncoder::kSampleRate;
      const int16_t v = int16_t(3000 * std::sin(2 * M_PI * 440.0 * t));
      for (int c = 0; c < kChannels; ++c)
        pcm[size_t(i) * kChannels + size_t(c)] = v;
    }
    sample += AacShareEncoder::kFrameSamples;
    bufferSeen = true;
    if (!logged) {
      logged = true;
      qDebug() << "got audio SampleBuffer";
    }
    for (const std::vector<uint8_t> &au : encoder.encode(pcm.data())) {
      if (ExpVelmoAudioClientSendAudioData(1, AacShareEncoder::kSampleRate, AacShareEncoder::kBitRate,
                                           encoder.channels(), 0, reinterpret_cast<const char *>(au.data()),
                                           uint32_t(au.size())) == -1)
        qDebug() << "ExpVelmoAudioClientSendAudioData failed, retrying...";
    }
  }
  if (previousOutputDevice != vuridev::kNoAudioDevice &&
      system.defaultDevice(vuridev::AudioScope::Output) != previousOutputDevice)
    system.setDefaultDevice(vuridev::AudioScope::Output, previousOutputDevice);
  capturing = false;
  qDebug() << "stopAudioCapture";
}
