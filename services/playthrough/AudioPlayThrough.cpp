#include "AudioPlayThrough.h"

#include <QTimer>
#include <QtGlobal>

#include <cmath>

#include "vuridevices/backend.h"

namespace {

// One chunk buffer for the process: the agent runs one engine at a time.
QByteArray &chunkBuffer() {
  static QByteArray buffer;
  return buffer;
}

QString deviceName(vuridev::AudioDeviceId id) {
  if (id == vuridev::kNoAudioDevice)
    return QStringLiteral("(null)");
  return vuridev::deviceBackend().audio().name(id).value_or(QStringLiteral("(null)"));
}

} // namespace

void LinearResampler::Reset(uint32_t newRate) {
  pending.clear();
  position = 0.0;
  rate = newRate;
}

std::vector<int16_t> LinearResampler::Process(const int16_t *samples, size_t count, uint32_t r) {
  std::vector<int16_t> out;
  if (!samples || count == 0)
    return out;
  if (r == 0)
    r = 48000;
  if (r == 48000) {
    Reset(48000);
    out.assign(samples, samples + count);
    return out;
  }
  if (r != rate)
    Reset(r);
  pending.insert(pending.end(), samples, samples + count);
  const double step = double(r) / 48000.0;
  while (double(pending.size()) > position + 1.0) {
    const size_t i = size_t(position);
    const double value =
        pending[i] + (double(pending[i + 1]) - double(pending[i])) * (position - double(i));
    if (value > 32767.0)
      out.push_back(32767);
    else if (value < -32768.0)
      out.push_back(-32768);
    else
      out.push_back(int16_t(value));
    position += step;
  }
  const size_t k = size_t(position);
  if (k >= 1) {
    pending.erase(pending.begin(), pending.begin() + std::min(k, pending.size()));
    position -= double(k);
  }
  return out;
}

AudioPlayThrough::AudioPlayThrough() = default;

AudioPlayThrough::~AudioPlayThrough() {
  Stop();
  speakerReader.Close();
  micWriter.Close();
  audioBufferCallback = nullptr;
}

void AudioPlayThrough::SetAudioBufferCallback(std::function<void(const QByteArray &)> callback) {
  audioBufferCallback = std::move(callback);
}

void AudioPlayThrough::SetForwardToCallback(bool forward) { forwardToCallback = forward; }

void AudioPlayThrough::SetDefaultOutputDevice(vuridev::AudioDeviceId device) {
  defaultOutputDevice = device;
}

void AudioPlayThrough::SetOutputDevice(vuridev::AudioDeviceId device) {
  outputDevice = device;
  Stop();
  qInfo("AudioPlayThrough::%s Output to: %s privateSpeakerCapture=%d", "SetOutputDevice",
        qPrintable(deviceName(device)), 1);
  vuridev::AudioSystem &audio = vuridev::deviceBackend().audio();
  defaultOutput = defaultOutputDevice != vuridev::kNoAudioDevice
                      ? audio.openOutput(defaultOutputDevice)
                      : nullptr;
  deviceOutput = !forwardToCallback && outputDevice != vuridev::kNoAudioDevice
                     ? audio.openOutput(outputDevice)
                     : nullptr;
}

void AudioPlayThrough::CheckMicrophoneWriter() {
  if (micWriter.IsOpenAndValid())
    return;
  micWriter.Close();
  micWriter.EnsureOpen(true, true);
}

void AudioPlayThrough::Start() {
  qInfo("AudioPlayThrough::%s", "Start");
  if (!defaultOutput) {
    qWarning("[VMicPoC][PlayThrough] StartPrivateSpeakerCapture defaultOutput is null");
    return;
  }
  outputsStarted = true;
  delete captureTimer;
  captureTimer = new QTimer(this);
  connect(captureTimer, &QTimer::timeout, this, &AudioPlayThrough::CaptureTick);
  captureTimer->start(5);
}

void AudioPlayThrough::Stop() {
  outputsStarted = false;
  delete captureTimer;
  captureTimer = nullptr;
  resampler.Reset(0);
  chunkBuffer().clear();
  qInfo("AudioPlayThrough::%s ", "Stop");
}

bool AudioPlayThrough::ReceiveMicrophoneData(const QByteArray &samples) {
  return micWriter.WritePcm16Mono(reinterpret_cast<const int16_t *>(samples.constData()),
                                  size_t(samples.size()));
}

void AudioPlayThrough::CaptureTick() {
  QMutexLocker locker(&lock);
  if (!speakerReader.EnsureOpen())
    return;
  int16_t samples[vspkshm::kMaxFramesPerTick];
  uint32_t rate = 48000;
  const size_t n = speakerReader.ReadFrames(samples, &rate);
  if (n == 0)
    return;
  const std::vector<int16_t> out = resampler.Process(samples, n, rate);
  if (out.empty())
    return;
  DeliverSamples(QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size() * 2)));
}

void AudioPlayThrough::DeliverSamples(const QByteArray &data) {
  QByteArray &buffer = chunkBuffer();
  if (data.isEmpty())
    return;
  if (data.size() + buffer.size() > kMaxBufferedBytes) {
    qWarning("Buffer overflow, discarding data...");
    return;
  }
  buffer.append(data);
  while (buffer.size() >= kChunkBytes) {
    const QByteArray chunk = buffer.left(kChunkBytes);
    buffer.remove(0, kChunkBytes);
    if (deviceOutput && outputsStarted && deviceOutput->write(chunk.constData(), kChunkBytes) == -1)
      qWarning("Failed to write to specifyOutputIO");
    if (forwardToCallback) {
      if (audioBufferCallback)
        audioBufferCallback(chunk);
    } else if (defaultOutput && outputsStarted &&
               defaultOutput->write(chunk.constData(), kChunkBytes) == -1) {
      qWarning("Failed to write to defaultOutputIO");
    }
  }
}

int AudioPlayThrough::bufferedBytes() { return chunkBuffer().size(); }
