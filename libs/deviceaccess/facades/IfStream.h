#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "DeviceInfo.h"
#include "UVCZud.h"

// The live picture and the device list of one device index. Destroying a
// stream releases its index in the registry, so an owner keeps at most one
// stream per index (and the master's for the life of the process).
class IfStream : public QObject {
  Q_OBJECT
public:
  IfStream(VideoFrameCallback callback, int index, int streamTag, QObject *parent = nullptr);
  ~IfStream() override;

  // streamTag -1 keeps the stored tag.
  int startPreview(unsigned int width, unsigned int height, int streamTag = -1);
  void stopPreview();
  // Whether this stream's preview was started and not stopped since, the
  // unique id of the device it was started on and the size it was asked
  // for (0 x 0: the camera's default).
  bool isPreviewRunning() const { return previewRunning; }
  QString previewDevice() const { return previewRunning ? previewUniqueId : QString(); }
  QSize previewSize() const { return previewRequest; }
  int startZEZStream(unsigned int width, unsigned int height);
  void stopZEZStream();
  void setDevice(const QString &device, int index, int streamTag);
  DeviceInfoList getDeviceList();
  QString getCurDeviceSN();

  // The status poll period: 8 s for the RH45 family, 2 s for the others;
  // 0 when nothing is polled (no device at construction).
  int statusInterval() const { return statusTimer.isActive() ? statusTimer.interval() : 0; }

signals:
  void notifyVideoUsed(bool used);
  void deviceAdd();
  void deviceRemove(QString deviceName);
  void deviceChange();

public slots:
  // Asks the stream's camera for its status word; notifyVideoUsed follows
  // once the camera's worker has read it.
  void onCheckNotify();

private:
  QTimer statusTimer;
  VideoFrameCallback callback = nullptr;
  int deviceIndex;
  int streamTag;
  bool previewRunning = false;
  QString previewUniqueId;
  QSize previewRequest;
  // A status-word read has been posted and has not answered yet.
  bool pollOwed = false;
};

// Fetches the wide-view picture of the RH64 and RH66 every 200 ms over the
// HID custom-command channel and hands it to the callback (stream number 1,
// 1280 × 720, the frame's byte count in place of the row stride).
class IfStreamWide : public QThread {
  Q_OBJECT
public:
  explicit IfStreamWide(VideoFrameCallback callback, QObject *parent = nullptr);
  ~IfStreamWide() override;

  // Starts the loop at `index`. A loop told to stop may still wait for its
  // last picture from the device: the new one then starts once it has
  // ended, and the caller does not wait for it.
  void start(int index);
  void stop() {
    stopRequested = true;
    restartPending = false;
  }
  // Whether a model has the wide-view lens this stream reads.
  static bool hasWideView(const QString &model);

protected:
  void run() override;

private:
  int fetchFrame();

  VideoFrameCallback callback = nullptr;
  std::atomic<int> deviceIndex{0};
  std::atomic<bool> stopRequested{false};
  bool restartPending = false; // the application's thread only
  QByteArray frame;
};
