#include "RecordAudioInput.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCodec)

RecordAudioInput::RecordAudioInput(RecordAudioCallback callback, void *context, QObject *parent)
    : QObject(parent), callback(callback), context(context) {}

RecordAudioInput::~RecordAudioInput() { stopAudioRecording(); }

bool RecordAudioInput::start(int sampleRate, int channels) {
  stopAudioRecording();
  const QAudioDeviceInfo deviceInfo = QAudioDeviceInfo::defaultInputDevice();
  if (deviceInfo.isNull()) {
    qCInfo(lcCodec) << "no audio input: the recording has no sound";
    return false;
  }
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(channels);
  format.setSampleSize(16);
  format.setSampleType(QAudioFormat::SignedInt);
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setCodec(QStringLiteral("audio/pcm"));
  if (!deviceInfo.isFormatSupported(format))
    format = deviceInfo.nearestFormat(format);
  if (format.sampleSize() != 16 || format.sampleType() != QAudioFormat::SignedInt ||
      format.byteOrder() != QAudioFormat::LittleEndian) {
    qCInfo(lcCodec) << "audio input offers no 16-bit PCM: the recording has no sound";
    return false;
  }
  info.channelCount = static_cast<quint16>(format.channelCount());
  info.sampleSize = 16;
  info.sampleRate = format.sampleRate();
  info.bitsPerFrame = 16 * format.channelCount();
  input = new QAudioInput(deviceInfo, format, this);
  device = input->start();
  if (!device) {
    delete input;
    input = nullptr;
    return false;
  }
  connect(device, &QIODevice::readyRead, this, &RecordAudioInput::onReadyRead);
  return true;
}

void RecordAudioInput::stopAudioRecording() {
  if (input) {
    input->stop();
    delete input;
  }
  input = nullptr;
  device = nullptr;
}

void RecordAudioInput::onReadyRead() {
  if (!device)
    return;
  const QByteArray chunk = device->readAll();
  if (chunk.isEmpty() || !callback)
    return;
  info.byteLength = chunk.size();
  callback(context, &info, reinterpret_cast<const unsigned char *>(chunk.constData()));
}
