#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>

// The QUIC client of the speakerphone's virtual microphone and virtual
// speaker. The QUIC transport is not part of this build: the thread is
// never started, nothing is sent and no audio arrives.
class vuriQUIC : public QThread {
  Q_OBJECT
public:
  explicit vuriQUIC(QObject *parent = nullptr) : QThread(parent) {}

  // The speakerphone the client would connect to.
  QString host;

  void setWebUIVirtualDeviceRunning(bool running) { webUiDeviceRunning = running; }
  bool isWebUIVirtualDeviceRunning() const { return webUiDeviceRunning; }
  // Logs the sender's new state; there is no sender to run or stop.
  void setClientSenderStatus(bool run);
  // There is no connection to close.
  void shutdownQuic() {}

signals:
  void updateVMicRawData(QByteArray data);
  void retryConn();

public slots:
  // Audio of the virtual speaker to send; dropped, there is no connection.
  void updateClientSenderBuffer(QByteArray, bool) {}

private:
  std::atomic<bool> webUiDeviceRunning{false};
};
