#include "ShareThreads.h"

#include "ShareEncoders.h"
#include "SharedMemoryBlocks.h"
#include "VirtualDisplayManagerBridge.h"

#include <velmo/velmo.h>
#include <vuridevices/audio.h>
#include <vuridevices/backend.h>
#include <vuriscreen/screen.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

// The virtual speaker that the share's sound is routed to, and the virtual
// audio driver's device that gives it back. On Linux the driver hands what
// is played into the speaker over its shared-memory speaker ring.
const char kVirtualSpeaker[] = "Vuri VSpk Device";
const char kCaptureDevice[] = "VuriHALDevice";

// One capture tick: the ring gives at most 960 frames (20 ms at 48 kHz) a tick.
constexpr int kCaptureTickMs = 20;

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
  qDebug() << "audioCheck";
  bool failed = false;
  if (capturing) {
    // Buffers keep coming, and the encoder keeps taking them.
    failed = !bufferSeen.exchange(false) || skippedCount >= 20;
  }
  if (!failed)
    return;
  bufferSeen = true;
  qDebug() << "audio check FAIL";
  qDebug() << "resetAudioThread";
  requestStop();
  wait(5000);
  emit resetAudioThread();
}

void AudioThread::run() {
  constexpr int kChannels = 2;
  // Everything the computer plays goes to the virtual speaker while the
  // share runs; the user's own output comes back when it ends.
  vuridev::AudioSystem &system = vuridev::deviceBackend().audio();
  const vuridev::AudioDeviceId previousOutputDevice = system.defaultDevice(vuridev::AudioScope::Output);
  const vuridev::AudioDeviceId virtualSpeakerDevice = findDeviceByName(system, QString::fromLatin1(kVirtualSpeaker));
  if (virtualSpeakerDevice != vuridev::kNoAudioDevice)
    system.setDefaultDevice(vuridev::AudioScope::Output, virtualSpeakerDevice);
  qDebug() << "Audio thread running...";

  // Without the driver's device nothing is captured; the share goes on
  // without sound and the health check sees the missing buffers.
  PrivateSpeakerReader capture;
  if (capture.EnsureOpen())
    qDebug() << "audio capture device" << kCaptureDevice;
  else
    qWarning() << "audio capture device" << kCaptureDevice << "not found";

  // The encoder takes one buffer at a time on its own thread; a buffer that
  // comes while it is busy is dropped, never queued.
  std::mutex lock;
  std::condition_variable wake;
  std::vector<float> staging;
  uint32_t stagedRate = 0;
  bool pending = false, encoderExit = false;
  std::thread encoderThread([&] {
    AacShareEncoder encoder(kChannels);
    std::vector<float> pcm;
    for (;;) {
      uint32_t rate = 0;
      {
        std::unique_lock<std::mutex> l(lock);
        wake.wait(l, [&] { return pending || encoderExit; });
        if (encoderExit)
          return;
        pcm.swap(staging);
        rate = stagedRate;
        pending = false;
      }
      for (const std::vector<uint8_t> &au : encoder.encodeCaptured(pcm.data(), int(pcm.size() / kChannels), int(rate))) {
        if (ExpVelmoAudioClientSendAudioData(1, AacShareEncoder::kSampleRate, AacShareEncoder::kBitRate,
                                             uint8_t(encoder.channels()), 0, reinterpret_cast<const char *>(au.data()),
                                             uint32_t(au.size())) == -1)
          qDebug() << "ExpVelmoAudioClientSendAudioData failed, retrying...";
      }
      skippedCount = 0;
      encoderIdle = true;
    }
  });

  capturing = true;
  bufferSeen = false;
  encoderIdle = true;
  skippedCount = 0;
  std::vector<float> buffer(size_t(vspkshm::kMaxFramesPerTick) * kChannels);
  bool logged = false;
  QElapsedTimer clock;
  clock.start();
  qint64 nextTickMs = 0;
  while (!stopRequested) {
    const qint64 now = clock.elapsed();
    if (now < nextTickMs) {
      msleep(ulong(nextTickMs - now));
      continue;
    }
    // Ticks keep the capture's pace; after a long stall it starts afresh
    // instead of racing through the backlog.
    nextTickMs = now - nextTickMs > 200 ? now + kCaptureTickMs : nextTickMs + kCaptureTickMs;
    if (!capture.EnsureOpen())
      continue;
    uint32_t rate = 0;
    const size_t frames = capture.ReadStereoFrames(buffer.data(), &rate);
    if (frames == 0)
      continue;
    bufferSeen = true;
    if (!logged) {
      logged = true;
      qDebug() << "got audio SampleBuffer";
    }
    if (!encoderIdle) {
      qDebug() << "process not finish, skip this frame.";
      ++skippedCount;
      continue;
    }
    encoderIdle = false;
    {
      std::lock_guard<std::mutex> l(lock);
      staging.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(frames * kChannels));
      stagedRate = rate;
      pending = true;
    }
    wake.notify_one();
  }
  {
    std::lock_guard<std::mutex> l(lock);
    encoderExit = true;
  }
  wake.notify_one();
  encoderThread.join();
  if (previousOutputDevice != vuridev::kNoAudioDevice &&
      system.defaultDevice(vuridev::AudioScope::Output) != previousOutputDevice)
    system.setDefaultDevice(vuridev::AudioScope::Output, previousOutputDevice);
  capturing = false;
  qDebug() << "stopAudioCapture";
}
