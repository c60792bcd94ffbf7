#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>
#include <atomic>

// Workers that read a device off the GUI thread for an IfCamera, which
// creates, owns and stops them. Stop and pause flags are atomic: a stale read
// delays a stop or a pause by at most one pass.

// Polls the talker coordinates of a ZIVU81 speakerphone every 500 ms.
class USBMicHandler : public QThread {
  Q_OBJECT
public:
  explicit USBMicHandler(int deviceIndex, QObject *parent = nullptr);
  ~USBMicHandler() override;

  // Starts the thread when the device answers "ado_coord".
  bool startIfSupported();
  // Starts the thread, which asks "ado_coord" first and reports the outcome
  // through answered(): a device that does not answer, or answers wrong,
  // is waited out on this thread, not the caller's. Without an answer the
  // thread ends there.
  void startAsking();
  // A device option over the custom-command channel; 0 or -1.
  int getOptionCmd(QString *value, const QString &name, int code);

signals:
  void coordinateReceived(QString coordinate);
  void answered(bool supported);

public slots:
  void stop() { stopRequested = true; }
  void pause() { paused = true; }
  void resume() { paused = false; }

protected:
  void run() override;

private:
  bool readTrackingEnabled(int *enabled);

  const int deviceIndex;
  int trackingEnabled = 0;
  bool askFirst = false;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> paused{false};
};

// Polls a few camera values every 2 seconds and reports them as a text of
// numbers separated by blanks.
class GetUSBContinuouslyHandler : public QThread {
  Q_OBJECT
public:
  explicit GetUSBContinuouslyHandler(int deviceIndex, QObject *parent = nullptr);
  ~GetUSBContinuouslyHandler() override;

  // 0 tracking mode, 1 "GetIP" (nothing), 2 smart shoot, 3 auto zoom.
  void setValueType(int type) { valueType = type; }
  // kind "UVC" (standard control) or "UVCX<n>" (one byte of extension n).
  int readValue(const QString &kind, const QString &selector, int *value);

signals:
  void valueReceived(QString value);

public slots:
  void stop() { stopRequested = true; }
  void pause() { paused = true; }
  void resume() { paused = false; }

protected:
  void run() override;

private:
  const int deviceIndex;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> paused{false};
  std::atomic<int> valueType{0};
};

// Polls the camera's detected objects and its tracking target every second;
// ends by itself after ten passes nobody took the results of.
class DetectObjectHandler : public QThread {
  Q_OBJECT
public:
  explicit DetectObjectHandler(int deviceIndex, QObject *parent = nullptr);
  ~DetectObjectHandler() override;

  QList<QRect> takeTargetRects();
  QList<QRect> takeObjectRects();

public slots:
  void stop() { stopRequested = true; }
  int devId() const { return deviceIndex; }

protected:
  void run() override;

private:
  const int deviceIndex;
  std::atomic<bool> stopRequested{false};
  QMutex listMutex;
  QList<QRect> objectRects;
  QList<QRect> targetRects;
  int idleRounds = 0;
};

// Fetches the still images of presets one request after the other; lives on
// the facade's preset-image thread and runs doWork until requestStop.
class GetPresetImageHandler : public QObject {
  Q_OBJECT
public:
  // Buffer id 0 drops queued requests first; 10 only drops them.
  void addRequest(int index, int presetId, const QString &zudSn, int bufferId);
  void clearQueue();
  void requestStop();

  bool fetchPresetImage(int index, int presetId, QByteArray *image);
  // 1 or -1: the image over extension 10, for the professional line.
  int fetchPresetImageByExtension(int index, int presetId);

signals:
  void presetImageReceived(QByteArray image, int presetId, QString zudSn, int bufferId);
  void getPresetImageIdle();

public slots:
  void doWork();

private:
  bool stopping();

  QList<QList<QVariant>> requestQueue;
  QByteArray image;
  QMutex queueMutex;
  QWaitCondition queueCondition;
  bool stopRequested = false;
  std::atomic<bool> stopFlag{false};  // the chunk transfer's view of it
};

// Lets a worker go without waiting: it deletes itself once its run ends.
template <typename Worker> void detachWorker(Worker *&worker) {
  if (!worker)
    return;
  worker->disconnect();
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->stop();
  worker->quit();
  if (!worker->isRunning())
    worker->deleteLater();
  worker = nullptr;
}

// Stops a worker and waits up to `waitMs` for it; one that is still running
// deletes itself once it has finished.
template <typename Worker> void releaseWhenFinished(Worker *&worker, int waitMs) {
  if (!worker)
    return;
  worker->disconnect();
  worker->stop();
  worker->quit();
  if (worker->wait(static_cast<unsigned long>(waitMs)))
    delete worker;
  else
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker = nullptr;
}
