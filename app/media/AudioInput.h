#pragma once

#include <QByteArray>
#include <QObject>

// The capture of the virtual speaker device, whose audio goes to the
// speakerphone over QUIC. There is no virtual speaker device in this build:
// the capture never starts and no audio is delivered.
class AudioInput : public QObject {
  Q_OBJECT
public:
  // name is not read.
  AudioInput(const void *name, QObject *parent);

signals:
  void dataReadyQBAry(QByteArray data, bool last);

public slots:
  void onStartWASAPI(bool start);
};
