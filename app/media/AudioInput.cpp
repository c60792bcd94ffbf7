#include "AudioInput.h"

#include <QDebug>

AudioInput::AudioInput(const void *, QObject *parent) : QObject(parent) {}

void AudioInput::onStartWASAPI(bool start) {
  if (start)
    qDebug() << "Start WASAPI ... no virtual speaker device, nothing captured";
  else
    qDebug() << "Stop WASAPI ... ";
}
