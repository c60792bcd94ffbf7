#include "AudioInput.h"

#include <QDebug>

#include "XPCWrapper.h"

WASSpkSrc::WASSpkSrc() {
  XPCWrapperBridge::processBridge().SetAudioBufferCallback([this](const char *bytes, int32_t size) {
    emit dataRawReadyAry(QByteArray(bytes, size), true);
  });
}

void WASSpkSrc::run() { exec(); }

AudioInput::AudioInput(const void *, QObject *parent) : QObject(parent), source(new WASSpkSrc) {
  connect(source, &WASSpkSrc::dataRawReadyAry, this, &AudioInput::readyWASAPIReadAry);
  connect(source, &WASSpkSrc::dataRawReadyByte, this, &AudioInput::readyWASAPIReadByte);
}

AudioInput::~AudioInput() {
  XPCWrapperBridge::processBridge().SetAudioBufferCallback(nullptr);
  source->quit();
  source->wait();
  delete source;
}

void AudioInput::onStartWASAPI(bool start) {
  if (start) {
    qInfo() << "Start WASAPI ... ";
    if (!source->isRunning())
      source->start();
  } else {
    qInfo() << "Stop WASAPI ... ";
    source->requestStop();
  }
}

void AudioInput::readyWASAPIReadAry(QByteArray data, bool withHeader) {
  emit dataReady(data);
  emit dataReadyQBAry(data, withHeader);
}

void AudioInput::readyWASAPIReadByte(BYTE *data) {
  qInfo() << "<---2 slot dataRawReadyAry, emit dataReadyByte--->";
  emit dataReadyByte(data);
}
